/*
 * Puts a downloaded program in place of the running one and puts the old one back if the new one
 * never confirms a start. install writes the bytes to a staging file, keeps the current program
 * under previousPath, renames the staging file over the program and writes a state file with the
 * version and started set to false. At the next launch checkAtLaunch records that launch's pid and
 * start mark; a later launch that finds the state still started, with no live process matching the
 * mark, renames the previous program back. confirmHealthyStart removes the state file, and the
 * state file is the only record shared between launches.
 */
#include "session/UpdateInstaller.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif
#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace vantu::session {

namespace {

Q_LOGGING_CATEGORY(lcInstaller, "vantu.session.update")

std::filesystem::path fsPath(const QString &path)
{
    // Converting through UTF-16 keeps non-ASCII names intact on Windows, where a narrow path would
    // pass through the local code page.
    return std::filesystem::path(path.toStdU16String());
}

QString describe(const std::error_code &code)
{
    return QString::fromLocal8Bit(code.message());
}

// A short write counts as failure. The new file gets the current program's permissions plus owner
// read and execute, so it can run even if those bits were missing.
bool writeProgramFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions,
                      QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
#if defined(Q_OS_UNIX)
    // The swap must never expose a program whose bytes are still on their way to the disk.
    if (::fsync(file.handle()) != 0) {
        *error = QStringLiteral("cannot write %1 to the disk").arg(path);
        return false;
    }
#endif
    file.close();
    if (!QFile::setPermissions(path, permissions | QFileDevice::ExeOwner | QFileDevice::ReadOwner)) {
        *error = QStringLiteral("cannot make %1 executable").arg(path);
        return false;
    }
    return true;
}

} // namespace

// A pid of 0 or less means this process.
UpdateInstaller::UpdateInstaller(QString programPath, qint64 pid)
    : m_program(std::move(programPath))
    , m_pid(pid > 0 ? pid : QCoreApplication::applicationPid())
{
}

// Gives a text that identifies one run of a process: a reused pid gets a new start time, so an
// equal mark shows the same process still running. The result is empty when the process is gone,
// unreadable or a zombie, or on other platforms. On Linux it is the start-time field of
// /proc/<pid>/stat, and on Windows the creation time as one 64-bit number.
QString UpdateInstaller::processStartMark(qint64 pid)
{
    if (pid <= 0)
        return {};
#if defined(Q_OS_LINUX)
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    // "pid (name) state ppid ...": the name may hold anything, so the fields count from its last ')'.
    const QByteArray line = stat.read(4096);
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return {};
    const QList<QByteArray> fields = line.mid(nameEnd + 1).simplified().split(' ');
    constexpr int STATE = 0, START_TIME = 19; // fields 3 and 22 of the whole line
    // Zombie and dead states read as gone, like a missing process.
    if (fields.size() <= START_TIME || fields[STATE] == "Z" || fields[STATE] == "X")
        return {};
    return QString::fromLatin1(fields[START_TIME]);
#elif defined(Q_OS_WIN)
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return {};
    QString mark;
    DWORD exitCode = 0;
    FILETIME created, exited, kernel, user;
    if (GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE &&
        GetProcessTimes(process, &created, &exited, &kernel, &user))
        mark = QString::number((quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime);
    CloseHandle(process);
    return mark;
#else
    return {};
#endif
}

// Returns false only when the file cannot be opened; a file that is not JSON still returns true,
// with an empty version, started false and pid 0.
bool UpdateInstaller::readState(State *state) const
{
    QFile file(statePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject object = QJsonDocument::fromJson(file.read(4096)).object();
    state->version = object.value(QLatin1String("version")).toString();
    state->started = object.value(QLatin1String("started")).toBool();
    state->pid = object.value(QLatin1String("pid")).toInteger();
    state->processStart = object.value(QLatin1String("process_start")).toString();
    return true;
}

// QSaveFile writes to a temporary file and replaces the old one only on commit, so an interrupted
// write leaves the previous state. pid and process_start are written only for a positive pid, so
// the state install writes carries neither.
bool UpdateInstaller::writeState(const State &state, QString *error) const
{
    QSaveFile file(statePath());
    QJsonObject object{{QStringLiteral("version"), state.version}, {QStringLiteral("started"), state.started}};
    if (state.pid > 0) {
        object.insert(QStringLiteral("pid"), state.pid);
        object.insert(QStringLiteral("process_start"), state.processStart);
    }
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(statePath(), file.errorString());
        return false;
    }
    return true;
}

// The previous program is kept before the swap so a failed start always has something to restore.
// On Unix a hard link is tried first and a copy is the fallback; the std::filesystem calls with an
// error code clear it on success, so `code` reflects only the last attempt.
bool UpdateInstaller::install(const QByteArray &program, const QString &version, QString *error)
{
    const QFileInfo current(m_program);
    if (!current.isFile()) {
        *error = QStringLiteral("the program %1 is not a file").arg(m_program);
        return false;
    }
    const QString staging = stagingPath();
    QFile::remove(staging);
    if (!writeProgramFile(staging, program, current.permissions(), error)) {
        QFile::remove(staging);
        return false;
    }

    std::error_code code;
    std::filesystem::remove(fsPath(previousPath()), code);
#if defined(Q_OS_WIN)
    // A running program cannot be replaced on Windows, only moved aside.
    std::filesystem::rename(fsPath(m_program), fsPath(previousPath()), code);
#else
    // A second name for the current program keeps it while the rename below swaps the new one in.
    std::filesystem::create_hard_link(fsPath(m_program), fsPath(previousPath()), code);
    if (code)
        std::filesystem::copy_file(fsPath(m_program), fsPath(previousPath()), code);
#endif
    if (code) {
        *error = QStringLiteral("cannot keep the previous program as %1: %2").arg(previousPath(), describe(code));
        QFile::remove(staging);
        return false;
    }
    std::filesystem::rename(fsPath(staging), fsPath(m_program), code);
    if (code) {
        *error = QStringLiteral("cannot move the new program into place: %1").arg(describe(code));
        QFile::remove(staging);
#if defined(Q_OS_WIN)
        std::filesystem::rename(fsPath(previousPath()), fsPath(m_program), code);
#endif
        return false;
    }
    // The version is recorded with started false and pid 0, so the next launch takes the
    // first-start branch of checkAtLaunch.
    return writeState({version, false}, error);
}

// Example: a first launch with pid 1200 records itself and the state turns started; if it exits
// before confirming, a launch with pid 1300 finds no live process matching the stored mark and
// restores the previous program. If the mark still matches a running 1200, the state is left for
// that launch. `error` may be null.
UpdateInstaller::Launch UpdateInstaller::checkAtLaunch(QString *error)
{
    State state;
    if (!readState(&state))
        return Launch::Ordinary;
    QString writeError;
    if (!state.started) {
        state.started = true;
        state.pid = m_pid;
        state.processStart = processStartMark(m_pid);
        if (writeState(state, &writeError))
            return Launch::FirstStart;
        // Without the mark a failed start could not be told apart later; keep this one as it is.
        qCWarning(lcInstaller).noquote() << "Update state not saved:" << writeError;
        return Launch::Ordinary;
    }
    // Another launch whose first start is still on its way (its window not shown yet) has not failed.
    if (!state.processStart.isEmpty() && state.pid != m_pid && processStartMark(state.pid) == state.processStart)
        return Launch::StartingElsewhere;
    // Started once already and never confirmed: the previous program goes back in place.
    std::error_code code;
    // The state file is removed, so later launches do not try this rollback again.
    if (!std::filesystem::is_regular_file(fsPath(previousPath()), code)) {
        QFile::remove(statePath());
        if (error)
            *error = QStringLiteral("update %1 did not start, and there is no previous program").arg(state.version);
        return Launch::Ordinary;
    }
    std::filesystem::rename(fsPath(previousPath()), fsPath(m_program), code);
    // The state file stays on this failure, so the next launch tries the restore again.
    if (code) {
        if (error)
            *error = QStringLiteral("cannot restore the previous program: %1").arg(describe(code));
        return Launch::Ordinary;
    }
    QFile::remove(statePath());
    qCWarning(lcInstaller).noquote() << "Update" << state.version << "did not start; the previous program is back";
    // The rolled-back version stays on the installer for its caller to read.
    m_rolledBack = state.version;
    return Launch::RolledBack;
}

// Only a started state is removed, so a state that install has just written and not yet launched
// (started false) waits for the next start.
void UpdateInstaller::confirmHealthyStart()
{
    State state;
    if (readState(&state) && state.started)
        QFile::remove(statePath());
}

} // namespace vantu::session
