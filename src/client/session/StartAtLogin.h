// Start at login through the desktop's autostart folder: an entry "vantu-chat.desktop" in
// $XDG_CONFIG_HOME/autostart that starts the program with no arguments. The program counts as
// starting at login while the entry is there and not hidden or switched off.
#pragma once

#include <QString>

#include <optional>

namespace vantu::session {

class StartAtLogin
{
public:
    // `configHome`: the user's configuration folder; `executable`: the program to start.
    StartAtLogin(QString configHome, QString executable);

    // $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
    static QString defaultConfigHome();

    QString entryPath() const;

    // Whether the entry starts the program; none with `error` set when the entry cannot be read.
    std::optional<bool> isEnabled(QString *error = nullptr) const;
    // Writes the entry (replacing one the user switched off); false with `error` set on failure.
    bool enable(QString *error = nullptr) const;
    // Removes the entry; one that is not there is already disabled.
    bool disable(QString *error = nullptr) const;

    // The entry's Exec value for `executable`: quoted and escaped as desktop entries require.
    static QString execValue(const QString &executable);

private:
    QString m_configHome;
    QString m_executable;
};

} // namespace vantu::session
