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
// the previous one at the next launch.
class UpdateInstaller
{
public:
    enum class Launch {
        Ordinary,   // nothing pending
        FirstStart, // the first start of a freshly installed program; it must confirm
        RolledBack, // the installed program never confirmed: the previous one is back in place
    };

    explicit UpdateInstaller(QString programPath);

    // Writes `program` beside the current one, keeps the current one as the previous program and
    // swaps the new one in with one rename. Nothing in place changes when it fails.
    bool install(const QByteArray &program, const QString &version, QString *error);

    Launch checkAtLaunch(QString *error = nullptr);
    void confirmHealthyStart();

    QString programPath() const { return m_program; }
    QString previousPath() const { return m_program + QStringLiteral(".previous"); }
    QString stagingPath() const { return m_program + QStringLiteral(".new"); }
    QString statePath() const { return m_program + QStringLiteral(".update-state"); }

private:
    struct State
    {
        QString version;
        bool started = false;
    };
    bool readState(State *state) const;
    bool writeState(const State &state, QString *error) const;

    QString m_program;
};

} // namespace vantu::session
