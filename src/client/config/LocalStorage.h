#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace vantu::config {

// String keys and values in one JSON file in the per-user data folder, readable by its owner only.
// Writes are atomic (write a sibling file, then rename). A corrupt or unreadable file reads as empty and is left
// alone until the next write. Each write re-reads the file first, so several running copies
// of the program do not undo each other's keys.
class LocalStorage
{
public:
    // The file "local-storage.json" in QStandardPaths::AppDataLocation.
    static QString defaultPath();

    explicit LocalStorage(QString filePath = defaultPath());

    std::optional<QString> getItem(const QString &key) const;
    QString value(const QString &key) const { return getItem(key).value_or(QString()); }
    // Returns false when the file could not be written (the in-memory value changes anyway).
    bool setItem(const QString &key, const QString &value);
    bool removeItem(const QString &key);
    bool removeItems(const QStringList &keys);

    const QString &filePath() const { return m_path; }

private:
    // nullopt when the file exists but cannot be read or parsed.
    std::optional<QHash<QString, QString>> readFile() const;
    bool writeWith(const std::function<void(QHash<QString, QString> &)> &change);

    QString m_path;
    QHash<QString, QString> m_values;
};

} // namespace vantu::config
