/*
 * Prints each mail to stderr and keeps it in a bounded in-memory list, stamped with the clock's
 * time. messagesFor returns one recipient's mails from that list as JSON, oldest first.
 */
#include "Mailbox.h"

#include "Clock.h"

#include <QJsonObject>
#include <cstdio>

namespace vantu::server {

namespace {
constexpr size_t MAILBOX_KEEP = 500;
}

void Mailbox::deliver(const QString &to, const QString &subject, const QString &text, const QString &code)
{
    const QString line = QStringLiteral("mailbox: to %1: %2: %3\n").arg(to, subject, text);
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
    m_mails.push_back(Mail{to, subject, text, code, m_clock.nowIso()});
    // Only the newest 500 mails are kept; the oldest is dropped first.
    if (m_mails.size() > MAILBOX_KEEP)
        m_mails.erase(m_mails.begin());
}

QJsonArray Mailbox::messagesFor(const QString &to) const
{
    QJsonArray list;
    for (const Mail &mail : m_mails) {
        // Recipients match case-insensitively.
        if (mail.to.compare(to, Qt::CaseInsensitive) != 0)
            continue;
        list.append(QJsonObject{{QStringLiteral("to"), mail.to},
                                {QStringLiteral("subject"), mail.subject},
                                {QStringLiteral("body"), mail.text},
                                {QStringLiteral("code"), mail.code},
                                {QStringLiteral("sent_at"), mail.sentAt}});
    }
    return list;
}

} // namespace vantu::server
