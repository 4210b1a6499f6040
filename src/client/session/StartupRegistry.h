// Start at login on Windows: the per-user Run key names the program, and the shell's list of
// approved start-up entries says whether the user let it start. The program starts at login only
// while it is registered and not switched off in that list.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace vantu::session {

class StartupRegistry
{
public:
    static constexpr const char *ENTRY_NAME = "Vantu Chat";
    // An approval record is 12 bytes; an even first byte means allowed, an odd one switched off.
    static constexpr int APPROVAL_BYTES = 12;
    static constexpr char APPROVED = 0x02;

    // The two registry values this needs; the Windows one talks to the registry, tests use memory.
    class Store
    {
    public:
        enum class Key { Run, Approved };
        virtual ~Store() = default;
        virtual std::optional<QByteArray> read(Key key, const QString &name) const = 0;
        // `binary`: a raw value; otherwise text.
        virtual bool write(Key key, const QString &name, const QByteArray &value, bool binary, QString *error) = 0;
        // A value that is not there counts as removed.
        virtual bool remove(Key key, const QString &name, QString *error) = 0;
    };

    StartupRegistry(std::unique_ptr<Store> store, QString executable);
    ~StartupRegistry();

#ifdef Q_OS_WIN
    // The current user's registry.
    static std::unique_ptr<Store> userRegistry();
#endif

    bool isEnabled() const;
    bool enable(QString *error = nullptr);
    bool disable(QString *error = nullptr);

    // The Run value for `executable`: the native path in quotes, no arguments.
    static QString runValue(const QString &executable);

private:
    std::unique_ptr<Store> m_store;
    QString m_executable;
};

} // namespace vantu::session
