#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace vantu::config {

// Tokens and the refresh cookie jar. Held in the system keychain when one answers; otherwise in a
// file only the owner can read (0600). All secrets are kept in memory after one read at start, so
// readers never wait; writes go out in the background, the latest state winning.
class SecretStore : public QObject
{
    Q_OBJECT
public:
    enum class Backend { Keychain, File };

    // Keychain unless VANTU_SECRET_STORE=file; falls back to the file when the keychain fails.
    static SecretStore *open(QObject *parent = nullptr);
    // A file-backed store at the given path (tests, and the fallback).
    static SecretStore *openFile(const QString &filePath, QObject *parent = nullptr);
    static QString defaultFilePath();

    Backend backend() const { return m_backend; }
    QString value(const QString &key) const { return m_values.value(key); }
    bool contains(const QString &key) const { return m_values.contains(key); }
    void setValue(const QString &key, const QString &value);
    void remove(const QStringList &keys);

    // Waits for outstanding keychain writes (used at exit so a token is not lost).
    void flush();

private:
    SecretStore(Backend backend, QString filePath, QObject *parent);
    void persist();
    bool writeFile() const;
    bool readFile();
    void startKeychainWrite();

    Backend m_backend;
    QString m_filePath;
    QHash<QString, QString> m_values;
    bool m_writing = false;
    bool m_dirty = false;
};

} // namespace vantu::config
