#pragma once

#include <QDateTime>
#include <QString>

namespace vantu::server {

// The server's time. Development runs can move it forward, so that expiry rules
// (codes, tokens) are testable without waiting.
class Clock
{
public:
    qint64 nowMs() const { return QDateTime::currentMSecsSinceEpoch() + m_offsetMs; }
    QString nowIso() const { return isoFromMs(nowMs()); }
    void advance(qint64 ms) { m_offsetMs += ms; }

    // ISO 8601 UTC with milliseconds and "Z", the one time format of every record.
    static QString isoFromMs(qint64 ms)
    {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
    }

private:
    qint64 m_offsetMs = 0;
};

} // namespace vantu::server
