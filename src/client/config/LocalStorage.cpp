/*
 * Keeps a string map both in memory and in a JSON file that several running copies share. The
 * constructor loads the file once, and later reads come from memory only, so keys that another
 * copy writes show up here only after this copy's next write. Every write goes through writeWith,
 * which takes the update lock, re-reads the file, applies the same change to it and writes the
 * result back owner-only.
 */
#include "config/LocalStorage.h"

#include "config/OwnerOnlyFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <functional>

Q_LOGGING_CATEGORY(lcStorage, "vantu.storage")

namespace vantu::config {

QString LocalStorage::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/local-storage.json");
}

LocalStorage::LocalStorage(QString filePath)
    : m_path(std::move(filePath))
{
    // An unreadable or corrupt file gives an empty map here, and the file itself is not touched.
    m_values = readFile().value_or(QHash<QString, QString>());
}

std::optional<QHash<QString, QString>> LocalStorage::readFile() const
{
    QHash<QString, QString> values;
    QFile file(m_path);
    // A missing file is a normal first start and counts as an empty, readable store, unlike a file
    // that fails to open.
    if (!file.exists())
        return values;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcStorage) << "local storage unreadable";
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcStorage) << "local storage is corrupt";
        return std::nullopt;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Non-string values, such as numbers or nested objects, are skipped, so they drop out of
        // the file at the next write.
        if (it.value().isString())
            values.insert(it.key(), it.value().toString());
    }
    return values;
}

std::optional<QString> LocalStorage::getItem(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

bool LocalStorage::writeWith(const std::function<void(QHash<QString, QString> &)> &change)
{
    // The change runs twice: once on the memory copy, so it holds even if the lock or the write
    // fails, and again on the freshly read file contents.
    change(m_values);
    // Another copy of the program may have written since we read; a damaged file is replaced.
    const FileUpdateLock lock(m_path);
    // If the file cannot be read, the already changed memory map becomes the base; the second
    // change is then a repeat that leaves it unchanged.
    QHash<QString, QString> onDisk = readFile().value_or(m_values);
    change(onDisk);
    // Memory also takes on the keys that other copies wrote since the last read.
    m_values = onDisk;

    QJsonObject object;
    for (auto it = onDisk.cbegin(); it != onDisk.cend(); ++it)
        object.insert(it.key(), it.value());
    // The signed-in user's record is kept here: owner-only, like the secrets.
    if (!writeOwnerOnlyFile(m_path, QJsonDocument(object).toJson(QJsonDocument::Compact))) {
        qCWarning(lcStorage) << "cannot write local storage";
        // The memory map keeps the change although the file does not.
        return false;
    }
    return true;
}

bool LocalStorage::setItem(const QString &key, const QString &value)
{
    return writeWith([&](QHash<QString, QString> &values) { values.insert(key, value); });
}

bool LocalStorage::removeItem(const QString &key)
{
    return removeItems({key});
}

bool LocalStorage::removeItems(const QStringList &keys)
{
    return writeWith([&](QHash<QString, QString> &values) {
        for (const QString &key : keys)
            values.remove(key);
    });
}

} // namespace vantu::config
