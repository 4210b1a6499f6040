/*
 * Keeps one autostart entry file under the configuration folder given at construction: isEnabled
 * scans it line by line, enable rewrites it whole, and disable deletes it. The file on disk is the
 * only state shared between calls, so they can run in any order and any number of times. A missing
 * file reads as disabled and removes as a success. Failures go to the optional error string
 * through setError, and each translated message names the file.
 */
#include "session/StartAtLogin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vantu::session {

namespace {

const QString ENTRY_NAME = QStringLiteral("vantu-chat.desktop");

// Every public method takes `error` with a nullptr default, so the write only happens when a
// caller asked for the message.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The value is trimmed before comparing and case is ignored, so "Hidden= TRUE " still switches the
// entry off.
bool isFalse(const QString &value)
{
    return value.trimmed().compare(QLatin1StringView("false"), Qt::CaseInsensitive) == 0;
}

bool isTrue(const QString &value)
{
    return value.trimmed().compare(QLatin1StringView("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

StartAtLogin::StartAtLogin(QString configHome, QString executable)
    : m_configHome(std::move(configHome))
    , m_executable(std::move(executable))
{
}

QString StartAtLogin::defaultConfigHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty or relative value is ignored, so XDG_CONFIG_HOME=conf falls back to the home folder
    // plus "/.config".
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString StartAtLogin::entryPath() const
{
    return m_configHome + QStringLiteral("/autostart/") + ENTRY_NAME;
}

std::optional<bool> StartAtLogin::isEnabled(QString *error) const
{
    QFile file(entryPath());
    // A missing entry is a plain false with no error; nullopt is kept for an entry that exists but
    // cannot be opened.
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        setError(error, QCoreApplication::translate("StartAtLogin", "Couldn't read %1: %2")
                            .arg(file.fileName(), file.errorString()));
        return std::nullopt;
    }
    // Only the main group counts; desktops switch an entry off with Hidden=true, some with their
    // own key.
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each group header resets the flag, so a key under a later group such as an action
            // group never counts.
            inMainGroup = line == QLatin1StringView("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Blank lines and lines without '=' are skipped.
        if (!inMainGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1);
        if (key == QLatin1StringView("Hidden") && isTrue(value))
            return false;
        if (key == QLatin1StringView("X-GNOME-Autostart-enabled") && isFalse(value))
            return false;
    }
    // Reaching the end means no disabling key was found, and that includes an empty file.
    return true;
}

QString StartAtLogin::execValue(const QString &executable)
{
    // Inside the quotes ", `, $ and \ take a backslash; the value as a whole then doubles every
    // backslash, and % is written %% so it is not read as a field code.
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The doubling runs after the inner escaping so both layers apply: `/a"b%` becomes `/a\"b%`,
    // then `/a\\"b%`, then `/a\\"b%%`, returned inside quotes.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool StartAtLogin::enable(QString *error) const
{
    // A line break in the path would end the Exec line and start a new key, so such a path is
    // refused before anything on disk is touched.
    if (m_executable.isEmpty() || m_executable.contains(QLatin1Char('\n')) ||
        m_executable.contains(QLatin1Char('\r'))) {
        setError(error,
                 QCoreApplication::translate(
                     "StartAtLogin", "Couldn't register the program: its path cannot be started from an entry."));
        return false;
    }
    const QString folder = QFileInfo(entryPath()).absolutePath();
    if (!QDir().mkpath(folder)) {
        setError(error, QCoreApplication::translate("StartAtLogin", "Couldn't create %1.").arg(folder));
        return false;
    }
    // QSaveFile writes to a temporary file and only replaces the entry on commit, so a failed
    // write keeps the previous entry. Any Hidden=true line in the old entry is dropped with it.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        setError(error, QCoreApplication::translate("StartAtLogin", "Couldn't write %1: %2")
                            .arg(file.fileName(), file.errorString()));
        return false;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Vantu Chat\n"
                                         "Exec=%1\n"
                                         "Icon=vantu-chat\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execValue(m_executable));
    // The result of write is not checked here; a failed write makes commit return false.
    file.write(entry.toUtf8());
    if (!file.commit()) {
        setError(error, QCoreApplication::translate("StartAtLogin", "Couldn't write %1: %2")
                            .arg(file.fileName(), file.errorString()));
        return false;
    }
    return true;
}

bool StartAtLogin::disable(QString *error) const
{
    QFile file(entryPath());
    if (!file.exists())
        return true;
    if (!file.remove()) {
        setError(error, QCoreApplication::translate("StartAtLogin", "Couldn't remove %1: %2")
                            .arg(file.fileName(), file.errorString()));
        return false;
    }
    return true;
}

} // namespace vantu::session
