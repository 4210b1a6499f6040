#pragma once

#include <QJsonArray>
#include <QString>
#include <vector>

namespace vantu::server {

class Clock;

// The development mailbox: mail the server would send (sign-in codes, invitations) is printed
// to stderr as one line and kept in memory for the development endpoint.
class Mailbox
{
public:
    explicit Mailbox(const Clock &clock)
        : m_clock(clock)
    {
    }

    // code: the one-time code or invitation token the mail carries, for tests to read.
    void deliver(const QString &to, const QString &subject, const QString &text, const QString &code);
    QJsonArray messagesFor(const QString &to) const;

private:
    struct Mail
    {
        QString to, subject, text, code, sentAt;
    };
    const Clock &m_clock;
    std::vector<Mail> m_mails;
};

} // namespace vantu::server
