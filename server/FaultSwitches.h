#pragma once

#include <QByteArray>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <optional>
#include <vector>

namespace vantu::server {

// Test-only misbehaviour, set through the development endpoints: slow replies, forced statuses
// for matching paths, and dropped or refused chat sockets. Everything is off until asked for.
class FaultSwitches : public QObject
{
    Q_OBJECT
public:
    struct StatusRule
    {
        QByteArray method; // empty: any method
        QRegularExpression pathPattern;
        int status;
    };

    using QObject::QObject;

    void setDelay(int ms, const QRegularExpression &pattern)
    {
        m_delayMs = ms;
        m_delayPattern = pattern;
    }
    void addStatusRule(StatusRule rule) { m_rules.push_back(std::move(rule)); }
    void setRefuseSockets(bool refuse) { m_refuseSockets = refuse; }
    void clear();

    int delayFor(const QString &path) const;
    std::optional<int> statusFor(const QByteArray &method, const QString &path) const;
    bool refuseSockets() const { return m_refuseSockets; }

    void dropSockets() { emit dropSocketsRequested(); }

signals:
    void dropSocketsRequested();

private:
    int m_delayMs = 0;
    QRegularExpression m_delayPattern;
    std::vector<StatusRule> m_rules;
    bool m_refuseSockets = false;
};

} // namespace vantu::server
