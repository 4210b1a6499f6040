/*
 * Registers the program to start at login as two values under ENTRY_NAME, reached through a Store:
 * the Run value holding the quoted program path, and a binary approval record. isEnabled, enable
 * and disable do nothing but read, write or remove through the Store, so tests can substitute an
 * in-memory one. On Windows, UserRegistry implements Store against HKEY_CURRENT_USER and reports
 * failures with the numeric status.
 */
#include "session/StartupRegistry.h"

#include <QCoreApplication>
#include <QDir>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace vantu::session {

namespace {
// Both values use this same name, rebuilt from ENTRY_NAME on each call.
QString entryName()
{
    return QString::fromLatin1(StartupRegistry::ENTRY_NAME);
}
} // namespace

StartupRegistry::StartupRegistry(std::unique_ptr<Store> store, QString executable)
    : m_store(std::move(store))
    , m_executable(std::move(executable))
{
}

StartupRegistry::~StartupRegistry() = default;

QString StartupRegistry::runValue(const QString &executable)
{
    // On Windows, "C:/Program Files/Vantu/v.exe" becomes "\"C:\\Program Files\\Vantu\\v.exe\"".
    // The quotes keep a path with spaces as one program.
    return QLatin1Char('"') + QDir::toNativeSeparators(executable) + QLatin1Char('"');
}

bool StartupRegistry::isEnabled() const
{
    const std::optional<QByteArray> run = m_store->read(Store::Key::Run, entryName());
    // With no Run value the program is not registered, whatever the approval record says.
    if (!run || run->isEmpty())
        return false;
    // No approval record: nobody switched it off.
    const std::optional<QByteArray> approval = m_store->read(Store::Key::Approved, entryName());
    // Only the low bit of the first byte is tested: 0x02 is allowed and 0x03 is switched off.
    return !approval || approval->isEmpty() || (approval->at(0) & 1) == 0;
}

bool StartupRegistry::enable(QString *error)
{
    // The low bit of the first byte is clear, so this record also undoes a switch-off the user
    // made earlier.
    QByteArray approval(APPROVAL_BYTES, '\0');
    approval[0] = APPROVED;
    // The && stops at the first failure. A failed Run write leaves the approval record untouched,
    // while a failed approval write leaves Run written and returns false.
    return m_store->write(Store::Key::Run, entryName(), runValue(m_executable).toUtf8(), false, error) &&
           m_store->write(Store::Key::Approved, entryName(), approval, true, error);
}

bool StartupRegistry::disable(QString *error)
{
    // The approval record stays when removing Run fails.
    return m_store->remove(Store::Key::Run, entryName(), error) &&
           m_store->remove(Store::Key::Approved, entryName(), error);
}

#ifdef Q_OS_WIN
namespace {

class UserRegistry : public StartupRegistry::Store
{
public:
    std::optional<QByteArray> read(Key key, const QString &name) const override
    {
        HKEY handle = nullptr;
        // A key that cannot be opened reads as absent, just like a missing value.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path(key), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD type = 0;
        DWORD size = 0;
        const std::wstring value = name.toStdWString();
        std::optional<QByteArray> result;
        // The first query only reports the size; the second fills the buffer and updates `size`,
        // which the resize then uses.
        if (RegQueryValueExW(handle, value.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            QByteArray data(qsizetype(size), '\0');
            if (RegQueryValueExW(handle, value.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size) ==
                ERROR_SUCCESS) {
                data.resize(qsizetype(size));
                // String values arrive as UTF-16 with a terminator, so they are converted to UTF-8
                // and cut at the first NUL. Any other type is returned raw.
                if (type == REG_SZ || type == REG_EXPAND_SZ)
                    data = QString::fromWCharArray(reinterpret_cast<const wchar_t *>(data.constData()),
                                                   data.size() / qsizetype(sizeof(wchar_t)))
                               .section(QChar(u'\0'), 0, 0)
                               .toUtf8();
                result = data;
            }
        }
        RegCloseKey(handle);
        return result;
    }

    bool write(Key key, const QString &name, const QByteArray &value, bool binary, QString *error) override
    {
        HKEY handle = nullptr;
        // This opens the key or creates it, so writing also works when the Run key does not exist
        // yet.
        LSTATUS status =
            RegCreateKeyExW(HKEY_CURRENT_USER, path(key), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr);
        if (status == ERROR_SUCCESS) {
            const std::wstring valueName = name.toStdWString();
            if (binary) {
                status = RegSetValueExW(handle, valueName.c_str(), 0, REG_BINARY,
                                        reinterpret_cast<const BYTE *>(value.constData()), DWORD(value.size()));
            } else {
                const std::wstring text = QString::fromUtf8(value).toStdWString();
                status =
                    RegSetValueExW(handle, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                                   DWORD((text.size() + 1) * sizeof(wchar_t)));
            }
            RegCloseKey(handle);
        }
        return report(status, error);
    }

    bool remove(Key key, const QString &name, QString *error) override
    {
        HKEY handle = nullptr;
        LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, path(key), 0, KEY_SET_VALUE, &handle);
        // A missing key means there is nothing to remove, so it counts as success, as does a
        // missing value below.
        if (status == ERROR_FILE_NOT_FOUND)
            return true;
        if (status == ERROR_SUCCESS) {
            const std::wstring valueName = name.toStdWString();
            status = RegDeleteValueW(handle, valueName.c_str());
            RegCloseKey(handle);
            if (status == ERROR_FILE_NOT_FOUND)
                status = ERROR_SUCCESS;
        }
        return report(status, error);
    }

private:
    static const wchar_t *path(Key key)
    {
        return key == Key::Run ? L"Software\\Microsoft\\Windows\\CurrentVersion\\Run"
                               : L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
    }

    static bool report(LSTATUS status, QString *error)
    {
        if (status == ERROR_SUCCESS)
            return true;
        if (error)
            *error =
                QCoreApplication::translate("StartAtLogin", "Couldn't change the start-up registration (error %1).")
                    .arg(status);
        return false;
    }
};

} // namespace

// Each call returns a new, stateless store.
std::unique_ptr<StartupRegistry::Store> StartupRegistry::userRegistry()
{
    return std::make_unique<UserRegistry>();
}
#endif

} // namespace vantu::session
