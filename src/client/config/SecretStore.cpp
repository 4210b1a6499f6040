/*
 * Keeps session secrets as a string map, either in one system keychain entry or in an owner-only
 * JSON file, and records which backend this installation chose in a separate choice file. open
 * picks the backend under the choice file's lock and later follows that record. Reads call reload,
 * which refreshes the memory map from the backend and lays m_pending over it. Writes add to
 * m_pending, and commitLocked re-reads the stored map, applies the pending changes and writes it
 * back, clearing m_pending only on success. For the keychain, each commit renews a generation
 * token in the choice file so that other copies know to read again.
 */
#include "config/SecretStore.h"

#include "config/OwnerOnlyFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

Q_LOGGING_CATEGORY(lcSecrets, "vantu.secrets")

namespace vantu::config {

namespace {
constexpr auto KEYCHAIN_SERVICE = "Vantu Chat";
constexpr auto KEYCHAIN_KEY = "session";
// The longest a caller blocks on any one keychain job.
constexpr int KEYCHAIN_TIMEOUT_MS = 3000;
constexpr auto SECRET_FILE_NAME = "secrets.json";
constexpr auto CHOICE_FILE_NAME = "secret-store.json";
// Written into the keychain entry at first use; its absence later means the keychain forgot.
constexpr auto KEYCHAIN_MARKER_KEY = "vantu_store_marker";
constexpr auto CHOICE_KEYCHAIN = "keychain";
constexpr auto CHOICE_FILE = "file";

QByteArray encode(const QHash<QString, QString> &values)
{
    QJsonObject object;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Non-string values are dropped; nullopt comes only from bytes that are not a JSON object.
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

QString randomToken()
{
    // A 64-bit value from the system generator written in base 36, used both as the marker and as
    // the generation.
    return QString::number(QRandomGenerator::system()->generate64(), 36);
}

// The installation's record of its choice: {"backend", "marker", "generation"}. Not secret.
QJsonObject readChoice(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty object, which open treats as first use.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void writeChoice(const QString &path, const QJsonObject &choice)
{
    if (!writeOwnerOnlyFile(path, QJsonDocument(choice).toJson(QJsonDocument::Compact)))
        qCWarning(lcSecrets) << "cannot record the secret store's choice";
}

// QtKeychain jobs run on their own thread; the caller blocks on a condition, not an event loop.
class SystemKeychain final : public Keychain
{
public:
    // m_context lives on m_thread, so the jobs and their finished handlers run there; it is
    // deleted once the thread finishes.
    SystemKeychain()
    {
        m_thread.setObjectName(QStringLiteral("vantu-keychain"));
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
    }
    ~SystemKeychain() override
    {
        m_thread.quit();
        m_thread.wait();
    }

    ReadResult read() override
    {
        // The Operation is shared with the queued lambda, so a handler that finishes after the
        // caller has timed out still writes into live memory.
        auto op = std::make_shared<Operation>();
        if (!begin())
            return {};
        QMetaObject::invokeMethod(m_context, [this, op] {
            auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(KEYCHAIN_SERVICE), m_context);
            job->setKey(QString::fromLatin1(KEYCHAIN_KEY));
            QObject::connect(job, &QKeychain::Job::finished, m_context, [this, op, job] {
                ReadResult result;
                // Any error other than a missing entry leaves result at its default.
                if (job->error() == QKeychain::NoError)
                    result = {Status::Found, job->binaryData()};
                else if (job->error() == QKeychain::EntryNotFound)
                    result = {Status::NotFound, {}};
                finish(op, result, job->error() == QKeychain::NoError);
            });
            job->start();
        });
        // On timeout the default result is returned while the job keeps running; its later finish
        // still clears m_busy.
        return wait(op) ? op->result : ReadResult{};
    }

    bool write(const QByteArray &data) override
    {
        auto op = std::make_shared<Operation>();
        if (!begin())
            return false;
        QMetaObject::invokeMethod(m_context, [this, op, data] {
            auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(KEYCHAIN_SERVICE), m_context);
            job->setKey(QString::fromLatin1(KEYCHAIN_KEY));
            job->setBinaryData(data);
            QObject::connect(job, &QKeychain::Job::finished, m_context, [this, op, job] {
                if (job->error() != QKeychain::NoError)
                    qCWarning(lcSecrets) << "keychain write failed:" << job->errorString();
                finish(op, {}, job->error() == QKeychain::NoError);
            });
            job->start();
        });
        // True only when the job finished within the wait and reported no error.
        return wait(op) && op->ok;
    }

private:
    struct Operation
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        bool ok = false;
        ReadResult result;
    };

    // One job at a time: while one the keychain never finished is still out, others get no
    // answer at once instead of queueing behind it.
    bool begin()
    {
        bool idle = false;
        // Succeeds only when m_busy was false, and sets it to true in the same atomic step.
        return m_busy.compare_exchange_strong(idle, true);
    }

    void finish(const std::shared_ptr<Operation> &op, const ReadResult &result, bool ok)
    {
        {
            std::lock_guard lock(op->mutex);
            op->result = result;
            op->ok = ok;
            op->done = true;
        }
        // m_busy is cleared by the finishing handler on the keychain thread, not by the waiting
        // caller.
        m_busy = false;
        op->changed.notify_all();
    }

    static bool wait(const std::shared_ptr<Operation> &op)
    {
        std::unique_lock lock(op->mutex);
        // The predicate covers a finish that happened before the wait began, as well as spurious
        // wakeups; false means 3000 ms passed without one.
        return op->changed.wait_for(lock, std::chrono::milliseconds(KEYCHAIN_TIMEOUT_MS), [&] { return op->done; });
    }

    QThread m_thread;
    QObject *m_context = new QObject;
    std::atomic<bool> m_busy = false;
};
} // namespace

std::shared_ptr<Keychain> Keychain::system()
{
    // Each call builds its own SystemKeychain with its own thread.
    return std::make_shared<SystemKeychain>();
}

QString SecretStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') +
           QLatin1String(SECRET_FILE_NAME);
}

SecretStore::SecretStore(Backend backend, QString filePath, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
    , m_filePath(std::move(filePath))
{
}

SecretStore *SecretStore::open(QObject *parent)
{
    // With VANTU_SECRET_STORE set to "file", the keychain and the choice file are skipped
    // entirely.
    if (qEnvironmentVariable("VANTU_SECRET_STORE") == QLatin1String("file"))
        return openFile(defaultFilePath(), parent);
    return open(Keychain::system(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), parent);
}

SecretStore *SecretStore::open(std::shared_ptr<Keychain> keychain, const QString &folder, QObject *parent)
{
    // In keychain mode the store's m_filePath is this choice file: reload and commitLocked read
    // its generation, and FileUpdateLock locks it.
    const QString choicePath = folder + QLatin1Char('/') + QLatin1String(CHOICE_FILE_NAME);
    const QString filePath = folder + QLatin1Char('/') + QLatin1String(SECRET_FILE_NAME);
    auto keychainStore = [&](const QHash<QString, QString> &values, const QString &generation, bool loaded) {
        auto *store = new SecretStore(Backend::Keychain, choicePath, parent);
        store->m_keychain = std::move(keychain);
        store->m_values = values;
        store->m_seenGeneration = generation;
        store->m_keychainLoaded = loaded;
        return store;
    };
    // Two copies starting together must not both make the first choice.
    const FileUpdateLock lock(choicePath);
    const QJsonObject choice = readChoice(choicePath);
    const QString chosen = choice.value(QLatin1String("backend")).toString();
    // A recorded file choice is final, and the keychain is not asked.
    if (chosen == QLatin1String(CHOICE_FILE))
        return openFile(filePath, parent);

    if (chosen == QLatin1String(CHOICE_KEYCHAIN)) {
        const Keychain::ReadResult read = keychain->read();
        if (read.status == Keychain::Status::NoAnswer) {
            // Never a switch for one slow answer: the file would hold other tokens than the keychain.
            qCInfo(lcSecrets) << "the keychain did not answer; it is asked again when a secret is needed";
            // The store opens empty and not loaded, so its first reload asks the keychain again.
            return keychainStore({}, {}, false);
        }
        // A missing entry or undecodable data gives an empty map, which then lacks the marker.
        const QHash<QString, QString> values = decode(read.data).value_or(QHash<QString, QString>());
        const QString marker = choice.value(QLatin1String("marker")).toString();
        // The marker inside the keychain entry must equal the one in the choice file. If the
        // keychain came back empty, the check fails and the installation moves to the file from
        // then on.
        if (marker.isEmpty() || values.value(QLatin1String(KEYCHAIN_MARKER_KEY)) != marker) {
            qCWarning(lcSecrets) << "the keychain lost what was stored in it (a keyring kept only in memory?); "
                                    "secrets are kept in an owner-only file from now on";
            writeChoice(choicePath, {{QStringLiteral("backend"), QLatin1String(CHOICE_FILE)}});
            return openFile(filePath, parent);
        }
        // The recorded generation counts as seen, because the values were just read.
        return keychainStore(values, choice.value(QLatin1String("generation")).toString(), true);
    }

    // First use of this installation. Secrets already in the file stay where they are.
    if (!QFile::exists(filePath)) {
        const Keychain::ReadResult read = keychain->read();
        // Found and NotFound both count as an answering keychain. Any existing keychain content is
        // kept, and the marker is added to it.
        if (read.status != Keychain::Status::NoAnswer) {
            QHash<QString, QString> values = decode(read.data).value_or(QHash<QString, QString>());
            const QString marker = randomToken();
            values.insert(QLatin1String(KEYCHAIN_MARKER_KEY), marker);
            // If the write fails, control falls through to the file choice.
            if (keychain->write(encode(values))) {
                const QString generation = randomToken();
                writeChoice(choicePath, {{QStringLiteral("backend"), QLatin1String(CHOICE_KEYCHAIN)},
                                         {QStringLiteral("marker"), marker},
                                         {QStringLiteral("generation"), generation}});
                return keychainStore(values, generation, true);
            }
        }
        qCInfo(lcSecrets) << "no system keychain answered; secrets are kept in an owner-only file";
    }
    // Reached when the secrets file already exists, the keychain gave no answer, or its write
    // failed.
    writeChoice(choicePath, {{QStringLiteral("backend"), QLatin1String(CHOICE_FILE)}});
    return openFile(filePath, parent);
}

SecretStore *SecretStore::openFile(const QString &filePath, QObject *parent)
{
    auto *store = new SecretStore(Backend::File, filePath, parent);
    bool answered = true;
    // An unreadable or corrupt file starts empty; the file stays until the next commit overwrites
    // it.
    if (auto values = store->readStored(&answered))
        store->m_values = *values;
    else
        qCWarning(lcSecrets) << "secret file is unreadable; starting signed out";
    return store;
}

std::optional<QHash<QString, QString>> SecretStore::readStored(bool *answered) const
{
    *answered = true;
    if (m_backend == Backend::Keychain) {
        const Keychain::ReadResult read = m_keychain->read();
        if (read.status == Keychain::Status::NoAnswer) {
            *answered = false;
            return std::nullopt;
        }
        // Data that does not decode becomes an empty map, not a failure.
        return decode(read.data).value_or(QHash<QString, QString>());
    }
    QFile file(m_filePath);
    // A missing file is an empty store, while a file that exists but cannot be opened or parsed
    // gives nullopt.
    if (!file.exists())
        return QHash<QString, QString>();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decode(file.readAll());
}

void SecretStore::reload() const
{
    bool answered = true;
    if (m_backend == Backend::Keychain) {
        // Copies announce each keychain write in the choice record; unchanged means nothing to read.
        const QString generation = readChoice(m_filePath).value(QLatin1String("generation")).toString();
        // The keychain call is skipped once this copy has loaded and no commit has renewed the
        // generation since; if "k3" was seen and the record still says "k3", nothing is read.
        if (m_keychainLoaded && generation == m_seenGeneration)
            return;
        // If the keychain does not answer, m_values and m_seenGeneration stay as they were, so the
        // next reload tries again.
        if (const auto stored = readStored(&answered)) {
            m_keychainLoaded = true;
            m_seenGeneration = generation;
            m_values = *stored;
        }
    } else if (const auto stored = readStored(&answered)) {
        m_values = *stored;
    } // else a damaged file: keep what was last read; the next write replaces it
    // Unwritten pending changes are laid over the stored values, so this copy sees its own writes
    // before they reach the backend.
    applyPending(m_values);
}

void SecretStore::applyPending(QHash<QString, QString> &values) const
{
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        // An empty optional marks a removal.
        if (*it)
            values.insert(it.key(), **it);
        else
            values.remove(it.key());
    }
}

QString SecretStore::value(const QString &key) const
{
    reload();
    return m_values.value(key);
}

QHash<QString, QString> SecretStore::snapshot() const
{
    reload();
    return m_values;
}

bool SecretStore::contains(const QString &key) const
{
    reload();
    return m_values.contains(key);
}

void SecretStore::setValue(const QString &key, const QString &value)
{
    update({{key, value}});
}

void SecretStore::remove(const QStringList &keys)
{
    QHash<QString, std::optional<QString>> changes;
    for (const QString &key : keys)
        changes.insert(key, std::nullopt);
    update(changes);
}

void SecretStore::update(const QHash<QString, std::optional<QString>> &changes)
{
    reload();
    bool changed = false;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        // A set counts as a change when the key is absent or holds another value, so setting an
        // absent key to an empty string still writes; a removal counts only when the key exists.
        const bool differs =
            *it ? m_values.value(it.key()) != **it || !m_values.contains(it.key()) : m_values.contains(it.key());
        if (differs) {
            m_pending.insert(it.key(), *it);
            changed = true;
        }
    }
    // Nothing is written when every change already matches the current values.
    if (changed)
        commit();
}

bool SecretStore::removeIfStill(const QStringList &keys, const QString &guardKey, const QString &expected)
{
    QHash<QString, std::optional<QString>> changes;
    for (const QString &key : keys)
        changes.insert(key, std::nullopt);
    // Keys are removed only if guardKey still maps to expected in the freshly read store. If
    // guardKey holds "b" and expected is "a", every key stays and the result is false.
    return updateIf(changes, [&](const QHash<QString, QString> &stored) { return stored.value(guardKey) == expected; });
}

bool SecretStore::updateIf(const QHash<QString, std::optional<QString>> &changes,
                           const std::function<bool(const QHash<QString, QString> &stored)> &holds)
{
    // The lock covers the read, the check and the write, so another copy that takes the same lock
    // cannot change the guard in between.
    const FileUpdateLock lock(m_filePath);
    bool answered = true;
    // If nothing can be read, the check runs against the memory copy as it stands.
    if (auto stored = readStored(&answered)) {
        applyPending(*stored);
        m_values = *stored;
    }
    // On a failed check m_values has been refreshed, but nothing is pending or written.
    if (!holds(m_values))
        return false;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        m_pending.insert(it.key(), *it);
    // commitLocked, not commit, so the lock is not taken a second time.
    commitLocked();
    return true;
}

void SecretStore::commit()
{
    const FileUpdateLock lock(m_filePath);
    commitLocked();
}

void SecretStore::commitLocked()
{
    bool answered = true;
    // Start from what is stored now: another copy may have written since this one read.
    QHash<QString, QString> values = readStored(&answered).value_or(QHash<QString, QString>());
    // Without an answer nothing is written. The pending changes stay and are laid over the memory
    // map, to be tried again by the next commit or flush.
    if (!answered) {
        qCWarning(lcSecrets) << "the keychain did not answer; the change is kept in memory and written later";
        applyPending(m_values);
        return;
    }
    applyPending(values);
    const QByteArray bytes = encode(values);
    // With the file backend, an unreadable file gives an empty base here, so the file is replaced
    // by just the pending changes.
    const bool written = m_backend == Backend::File ? writeOwnerOnlyFile(m_filePath, bytes) : m_keychain->write(bytes);
    // m_values takes the new map even when the write fails, and m_pending is kept so that the next
    // commit retries it.
    m_values = values;
    if (!written) {
        qCWarning(lcSecrets) << (m_backend == Backend::File
                                     ? "cannot write the secret file"
                                     : "cannot write the keychain; the change is kept in memory");
        return;
    }
    m_pending.clear();
    // A new generation makes other copies' reload read the keychain again; this copy marks it as
    // seen, since its m_values is current.
    if (m_backend == Backend::Keychain) {
        QJsonObject choice = readChoice(m_filePath);
        m_seenGeneration = randomToken();
        m_keychainLoaded = true;
        choice.insert(QStringLiteral("generation"), m_seenGeneration);
        writeChoice(m_filePath, choice);
    }
}

void SecretStore::flush()
{
    // Writes only while some change is still pending, for example after a keychain that did not
    // answer.
    if (!m_pending.isEmpty())
        commit();
}

} // namespace vantu::config
