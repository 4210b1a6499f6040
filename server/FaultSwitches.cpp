/*
 * Holds the fault settings and answers per request. delayFor gives the delay only when it is
 * positive and its pattern is empty or found in the path. statusFor returns the first rule, in
 * insertion order, that fits both method and path.
 */
#include "FaultSwitches.h"

namespace vantu::server {

void FaultSwitches::clear()
{
    m_delayMs = 0;
    m_delayPattern = QRegularExpression();
    m_rules.clear();
    m_refuseSockets = false;
}

int FaultSwitches::delayFor(const QString &path) const
{
    if (m_delayMs <= 0)
        return 0;
    if (!m_delayPattern.pattern().isEmpty() && !m_delayPattern.match(path).hasMatch())
        return 0;
    return m_delayMs;
}

std::optional<int> FaultSwitches::statusFor(const QByteArray &method, const QString &path) const
{
    for (const StatusRule &rule : m_rules) {
        if (!rule.method.isEmpty() && rule.method != method)
            continue;
        if (rule.pathPattern.match(path).hasMatch())
            return rule.status;
    }
    return std::nullopt;
}

} // namespace vantu::server
