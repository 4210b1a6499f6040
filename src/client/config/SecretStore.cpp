#include "config/SecretStore.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <qt6keychain/keychain.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcSecrets, "vantu.secrets")

namespace vantu::config {

namespace {
constexpr auto KEYCHAIN_SERVICE = "Vantu Chat";
constexpr auto KEYCHAIN_KEY = "session";
constexpr int KEYCHAIN_READ_TIMEOUT_MS = 3000;

QByteArray encode(const QHash<QString, QString> &values)
{
    QJsonObject object;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QHash<QString, QString>> decode(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    QHash<QString, QString> values;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            values.insert(it.key(), it.value().toString());
    }
    return values;
}

// Result of the one blocking keychain read at start: values, or nullopt when no keychain answered.
std::optional<QHash<QString, QString>> readKeychain()
{
    QKeychain::ReadPasswordJob job(QString::fromLatin1(KEYCHAIN_SERVICE));
    job.setAutoDelete(false);
    job.setKey(QString::fromLatin1(KEYCHAIN_KEY));
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(KEYCHAIN_READ_TIMEOUT_MS, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    if (!finished)
        return std::nullopt;
    if (job.error() == QKeychain::EntryNotFound)
        return QHash<QString, QString>();
    if (job.error() != QKeychain::NoError)
        return std::nullopt;
    return decode(job.binaryData()).value_or(QHash<QString, QString>());
}
} // namespace

QString SecretStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/secrets.json");
}

SecretStore::SecretStore(Backend backend, QString filePath, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
    , m_filePath(std::move(filePath))
{
}

SecretStore *SecretStore::open(QObject *parent)
{
    if (qEnvironmentVariable("VANTU_SECRET_STORE") != QLatin1String("file")) {
        if (auto values = readKeychain()) {
            auto *store = new SecretStore(Backend::Keychain, QString(), parent);
            store->m_values = *values;
            return store;
        }
    }
    qCInfo(lcSecrets) << "no system keychain answered; secrets are kept in an owner-only file";
    return openFile(defaultFilePath(), parent);
}

SecretStore *SecretStore::openFile(const QString &filePath, QObject *parent)
{
    auto *store = new SecretStore(Backend::File, filePath, parent);
    store->readFile();
    return store;
}

bool SecretStore::readFile()
{
    QFile file(m_filePath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    if (auto values = decode(file.readAll())) {
        m_values = *values;
        return true;
    }
    qCWarning(lcSecrets) << "secret file is unreadable; starting signed out";
    return false;
}

void SecretStore::setValue(const QString &key, const QString &value)
{
    if (m_values.value(key) == value && m_values.contains(key))
        return;
    m_values.insert(key, value);
    persist();
}

void SecretStore::remove(const QStringList &keys)
{
    bool changed = false;
    for (const QString &key : keys)
        changed = m_values.remove(key) > 0 || changed;
    if (changed)
        persist();
}

void SecretStore::persist()
{
    if (m_backend == Backend::File) {
        if (!writeFile())
            qCWarning(lcSecrets) << "cannot write the secret file";
        return;
    }
    m_dirty = true;
    if (!m_writing)
        startKeychainWrite();
}

void SecretStore::startKeychainWrite()
{
    m_dirty = false;
    m_writing = true;
    auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(KEYCHAIN_SERVICE), this);
    job->setKey(QString::fromLatin1(KEYCHAIN_KEY));
    job->setBinaryData(encode(m_values));
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job *done) {
        if (done->error() != QKeychain::NoError)
            qCWarning(lcSecrets) << "keychain write failed:" << done->errorString();
        m_writing = false;
        if (m_dirty)
            startKeychainWrite();
    });
    job->start();
}

void SecretStore::flush()
{
    if (m_backend != Backend::Keychain)
        return;
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!m_writing && !m_dirty)
            loop.quit();
    });
    QTimer::singleShot(KEYCHAIN_READ_TIMEOUT_MS, &loop, &QEventLoop::quit);
    poll.start(10);
    if (m_writing || m_dirty)
        loop.exec();
}

bool SecretStore::writeFile() const
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    const QByteArray bytes = encode(m_values);
#ifdef Q_OS_UNIX
    // Created 0600 from the first byte: no moment where another user could read it.
    const QByteArray tmp = QFile::encodeName(m_filePath + QStringLiteral(".tmp"));
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.constData());
            return false;
        }
        written += n;
    }
    ::fsync(fd);
    ::close(fd);
    return ::rename(tmp.constData(), QFile::encodeName(m_filePath).constData()) == 0;
#else
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
#endif
}

} // namespace vantu::config
