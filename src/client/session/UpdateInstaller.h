#pragma once

#include <QByteArray>
#include <QString>

namespace vantu::session {

// Puts a verified program in place of the running one and undoes it when the new program never
// confirms a healthy start. Beside the program it keeps "<program>.previous" (the replaced
// program) and, until the new program confirms, "<program>.update-state".
//
// Launch sequence: checkAtLaunch() first thing in main(); confirmHealthyStart() once the window
// has shown. A program that was started once after an install and did not confirm is replaced by
// the previous one at the next launch. The first start records its process (id and start time),
// so a second launch while that process is still starting leaves the update alone.
class UpdateInstaller
{
public:
    enum class Launch {
        Ordinary,          // nothing pending
        FirstStart,        // the first start of a freshly installed program; it must confirm
        RolledBack,        // the installed program never confirmed: the previous one is back in place
        StartingElsewhere, // the first start is still running and has not confirmed yet
    };

    // `pid` is the process that launches (this one unless a test says otherwise).
    explicit UpdateInstaller(QString programPath, qint64 pid = -1);

    // Writes `program` beside the current one, keeps the current one as the previous program and
    // swaps the new one in with one rename. Nothing in place changes when it fails.
    bool install(const QByteArray &program, const QString &version, QString *error);

    Launch checkAtLaunch(QString *error = nullptr);
    void confirmHealthyStart();
    // The version checkAtLaunch() rolled back; empty otherwise.
    QString rolledBackVersion() const { return m_rolledBack; }

    // When the running process `pid` started, as the system counts it; empty when no such process
    // runs (or the system cannot say). With the id it tells a live process from a reused id.
    static QString processStartMark(qint64 pid);

    QString programPath() const { return m_program; }
    QString previousPath() const { return m_program + QStringLiteral(".previous"); }
    QString stagingPath() const { return m_program + QStringLiteral(".new"); }
    QString statePath() const { return m_program + QStringLiteral(".update-state"); }

private:
    struct State
    {
        QString version;
        bool started = false;
        qint64 pid = 0;       // the process of the first start
        QString processStart; // its start mark; empty in states written before it was recorded
    };
    bool readState(State *state) const;
    bool writeState(const State &state, QString *error) const;

    QString m_program;
    qint64 m_pid;
    QString m_rolledBack;
};

} // namespace vantu::session
