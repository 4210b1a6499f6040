#include "session/UpdateInstaller.h"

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

namespace vantu::session {

namespace {

Q_LOGGING_CATEGORY(lcInstaller, "vantu.session.update")

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

QString describe(const std::error_code &code)
{
    return QString::fromLocal8Bit(code.message());
}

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

UpdateInstaller::UpdateInstaller(QString programPath)
    : m_program(std::move(programPath))
{
}

bool UpdateInstaller::readState(State *state) const
{
    QFile file(statePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject object = QJsonDocument::fromJson(file.read(4096)).object();
    state->version = object.value(QLatin1String("version")).toString();
    state->started = object.value(QLatin1String("started")).toBool();
    return true;
}

bool UpdateInstaller::writeState(const State &state, QString *error) const
{
    QSaveFile file(statePath());
    const QJsonObject object{{QStringLiteral("version"), state.version}, {QStringLiteral("started"), state.started}};
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(statePath(), file.errorString());
        return false;
    }
    return true;
}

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
    return writeState({version, false}, error);
}

UpdateInstaller::Launch UpdateInstaller::checkAtLaunch(QString *error)
{
    State state;
    if (!readState(&state))
        return Launch::Ordinary;
    QString writeError;
    if (!state.started) {
        state.started = true;
        if (writeState(state, &writeError))
            return Launch::FirstStart;
        // Without the mark a failed start could not be told apart later; keep this one as it is.
        qCWarning(lcInstaller).noquote() << "Update state not saved:" << writeError;
        return Launch::Ordinary;
    }
    // Started once already and never confirmed: the previous program goes back in place.
    std::error_code code;
    if (!std::filesystem::is_regular_file(fsPath(previousPath()), code)) {
        QFile::remove(statePath());
        if (error)
            *error = QStringLiteral("update %1 did not start, and there is no previous program").arg(state.version);
        return Launch::Ordinary;
    }
    std::filesystem::rename(fsPath(previousPath()), fsPath(m_program), code);
    if (code) {
        if (error)
            *error = QStringLiteral("cannot restore the previous program: %1").arg(describe(code));
        return Launch::Ordinary;
    }
    QFile::remove(statePath());
    qCWarning(lcInstaller).noquote() << "Update" << state.version << "did not start; the previous program is back";
    return Launch::RolledBack;
}

void UpdateInstaller::confirmHealthyStart()
{
    State state;
    if (readState(&state) && state.started)
        QFile::remove(statePath());
}

} // namespace vantu::session
