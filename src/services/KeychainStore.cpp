/*
 * Stores texts under a key in the system's keychain, with a memory in front that answers first. A
 * load asks the memory, then the keychain under the process's own service name, and for one key
 * also under the stable name. Saves and deletes change the memory first and the keychain after, so
 * the memory holds the newest state even when the keychain refuses. The first keychain failure
 * blocks later keychain calls for the rest of the run, leaving only the memory. Calls reach all
 * this through current(), which picks a test's State or the process-wide one.
 */
#include "services/KeychainStore.h"

#include "platform/linux/KeychainBackend.h"
#include "platform/linux/SecretServiceKeychainBackend.h"
#include "support/log/Logger.h"
#include "support/settings/BundleInfo.h"
#include "support/text/Trim.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <atomic>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace {

const cvl::Logger& keychainLog()
{
    static const cvl::Logger log(u"Keychain"_s);
    return log;
}

QString blockedMessageText()
{
    return u"Corvalune could not access secure session storage on this computer. Close older Corvalune builds, "
           u"remove stale Corvalune keyring items, relaunch, and sign in again."_s;
}

// Only this key may be read from the stable service; a build with a service name of its own does
// not pick up any other item kept there.
bool isFallbackAllowed(const QString& key)
{
    return key == KeychainStore::pcoSecretAccount();
}

// Stored bytes as text: valid UTF-8 that is not empty, else nothing (neither is a failure).
std::optional<QString> decodeValue(const QByteArray& data)
{
    // An initial byte order mark is kept as a character, so a text comes back exactly as it was
    // saved.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(data);
    if (decoder.hasError() || text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

// The mutex guards the fields declared after it; the backend and the service names are set before
// the State is shared and are read without it. It is released around keychain calls, so a slow
// keychain does not hold up answers from memory.
struct KeychainStore::State {
    std::shared_ptr<cvl::KeychainBackend> backend;
    QString stableService;
    QString service;

    std::mutex mutex;
    QHash<QString, QString> cache;
    // Keys deleted in this run. They answer nothing without a look at the keychain, which matters
    // when the delete there failed or when the stable service still holds an item that the delete
    // did not touch.
    QSet<QString> deletedKeys;
    // Bumped by every save and delete of a key, so that a read can tell whether the key changed
    // while it was asking the keychain.
    QHash<QString, quint64> revisions;
    std::optional<QString> blockedMessage;
    // One per key, held from a save's or delete's memory update until its keychain call returns,
    // so the keychain sees the writes of a key in the order memory did: a sign-out's delete can
    // never be overtaken by the save it followed. Never taken while `mutex` is held.
    QHash<QString, std::shared_ptr<std::mutex>> writeLocks;

    enum class ReadOutcome { found, absent, failed };
    struct Read {
        ReadOutcome outcome;
        QString value;
    };

    // The caller must hold the mutex.
    std::optional<QString> cachedLocked(const QString& key) const
    {
        const auto it = cache.constFind(key);
        if (it != cache.constEnd() && !it->isEmpty()) {
            return *it;
        }
        return std::nullopt;
    }

    // Handed out as a shared pointer because the hash may move its entries while a thread waits on
    // the lock. The mutex is released on return, so the caller can take the key's lock without
    // holding both.
    std::shared_ptr<std::mutex> writeLockFor(const QString& key)
    {
        std::lock_guard lock(mutex);
        auto& slot = writeLocks[key];
        if (!slot) {
            slot = std::make_shared<std::mutex>();
        }
        return slot;
    }

    std::optional<QString> answerFromCache(const QString& key)
    {
        std::lock_guard lock(mutex);
        return cachedLocked(key);
    }

    // Keeps what a read found, unless the key was saved or deleted after the read began; then the
    // newer state answers.
    std::optional<QString> storeRead(const QString& key, const QString& value, quint64 revisionAtStart)
    {
        std::lock_guard lock(mutex);
        // A load that began at revision 3 and finds 4 here was passed by a save or delete: its
        // value is dropped, and the cache answers with the saved text, or with nothing after a
        // delete.
        if (revisions.value(key) != revisionAtStart) {
            return cachedLocked(key);
        }
        cache.insert(key, value);
        deletedKeys.remove(key);
        return value;
    }

    void recordFailure(const cvl::KeychainResult& result, const QString& operation, const QString& key)
    {
        {
            std::lock_guard lock(mutex);
            if (!blockedMessage) {
                blockedMessage = blockedMessageText();
            }
        }
        const QString errorText
            = !result.errorMessage.isEmpty() ? result.errorMessage : u"status "_s + QString::number(result.errorCode);
        keychainLog()
            .error(u"Keychain %1 failed for %2"_s.arg(operation, cvl::Logger::quoteValue(key)))
            .field(u"service"_s, service)
            .field(u"error"_s, errorText);
    }

    Read readItem(const QString& itemService, const QString& key)
    {
        const cvl::KeychainResult result = backend->read(itemService, key);
        switch (result.status) {
        case cvl::KeychainStatus::success:
            if (auto text = decodeValue(result.data)) {
                return { ReadOutcome::found, *text };
            }
            // An item that is empty or not valid UTF-8 counts as absent, so it does not block the
            // keychain.
            return { ReadOutcome::absent, {} };
        case cvl::KeychainStatus::itemNotFound:
            return { ReadOutcome::absent, {} };
        case cvl::KeychainStatus::failure:
            break;
        }
        recordFailure(result, u"load"_s, key);
        return { ReadOutcome::failed, {} };
    }

    std::optional<QString> load(const QString& key)
    {
        quint64 revisionAtStart = 0;
        {
            std::lock_guard lock(mutex);
            // Asked before the blocked test, so values already in memory still answer once the
            // keychain is blocked.
            if (auto cached = cachedLocked(key)) {
                return cached;
            }
            if (deletedKeys.contains(key) || blockedMessage) {
                return std::nullopt;
            }
            // Taken under the same lock as the cache miss; taken later, it could already count a
            // save that the read then overwrites with older data.
            revisionAtStart = revisions.value(key);
        }
        const Read primary = readItem(service, key);
        if (primary.outcome == ReadOutcome::found) {
            return storeRead(key, primary.value, revisionAtStart);
        }
        if (primary.outcome == ReadOutcome::failed) {
            // Another thread may have saved the key during the read, so the cache is asked again
            // before giving up.
            return answerFromCache(key);
        }
        if (isFallbackAllowed(key) && service != stableService) {
            const Read fallback = readItem(stableService, key);
            if (fallback.outcome == ReadOutcome::found) {
                keychainLog()
                    .info(u"Keychain stable fallback used for"_s)
                    .field(u"key"_s, key)
                    .field(u"primaryService"_s, service)
                    .field(u"fallbackService"_s, stableService);
                return storeRead(key, fallback.value, revisionAtStart);
            }
            if (fallback.outcome == ReadOutcome::absent) {
                keychainLog()
                    .info(u"Keychain stable fallback empty for"_s)
                    .field(u"key"_s, key)
                    .field(u"primaryPresent"_s, false)
                    .field(u"fallbackService"_s, stableService);
            }
            return answerFromCache(key);
        }
        keychainLog().debug(
            u"Keychain primary missing key=%1 service=%2 (no stable fallback for this key/service)"_s.arg(
                cvl::Logger::quoteValue(key), cvl::Logger::quoteValue(service)));
        return answerFromCache(key);
    }

    bool save(const QString& key, const QString& value)
    {
        const QByteArray bytes = value.toUtf8();
        // An empty text is refused before anything changes: it would read back as no value, and an
        // earlier one stays in place.
        if (bytes.isEmpty()) {
            return false;
        }
        const auto keyLock = writeLockFor(key);
        std::lock_guard writeOrder(*keyLock);
        bool blocked = false;
        {
            std::lock_guard lock(mutex);
            cache.insert(key, value);
            deletedKeys.remove(key);
            ++revisions[key];
            blocked = blockedMessage.has_value();
        }
        if (blocked) {
            keychainLog().debug(u"Skipping keychain save for %1 because storage is blocked for this run."_s.arg(
                cvl::Logger::quoteValue(key)));
            // False says the keychain was not given the value; this process still reads it from
            // memory.
            return false;
        }
        const cvl::KeychainResult result = backend->write(service, key, bytes);
        if (result.status == cvl::KeychainStatus::success) {
            return true;
        }
        recordFailure(result, u"save"_s, key);
        return false;
    }

    bool remove(const QString& key)
    {
        const auto keyLock = writeLockFor(key);
        std::lock_guard writeOrder(*keyLock);
        bool blocked = false;
        {
            std::lock_guard lock(mutex);
            cache.remove(key);
            // Recorded even when the keychain is blocked or refuses, so the key stays deleted for
            // this process until it is saved again.
            deletedKeys.insert(key);
            ++revisions[key];
            blocked = blockedMessage.has_value();
        }
        if (blocked) {
            keychainLog().debug(u"Skipping keychain delete for %1 because storage is blocked for this run."_s.arg(
                cvl::Logger::quoteValue(key)));
            return false;
        }
        const cvl::KeychainResult result = backend->remove(service, key);
        // An item that was not there counts as deleted.
        if (result.status != cvl::KeychainStatus::failure) {
            return true;
        }
        recordFailure(result, u"delete"_s, key);
        return false;
    }
};

namespace {

std::mutex currentStateMutex;
std::shared_ptr<KeychainStore::State>& testStateSlot()
{
    static std::shared_ptr<KeychainStore::State> slot;
    return slot;
}

// Moved on by every test scope's start and end.
std::atomic<quint64> memoriesStarted { 0 };

} // namespace

quint64 KeychainStore::memoryGeneration()
{
    // The count is 0 at the start, 1 after a first test scope begins and 2 after it ends; a
    // changed number tells a caller that the State behind the store was switched.
    return memoriesStarted.load(std::memory_order_acquire);
}

// The caller gets shared ownership, so a call under way keeps its State alive when a test scope
// ends. The process-wide State is built at the first call made outside a test scope, once even
// with several threads.
std::shared_ptr<KeychainStore::State> KeychainStore::current()
{
    {
        std::lock_guard lock(currentStateMutex);
        if (testStateSlot()) {
            return testStateSlot();
        }
    }
    // Both service names are fixed for the life of the process; the hash is computed once.
    static const std::shared_ptr<State> production = [] {
        auto made = std::make_shared<State>();
        made->backend = std::make_shared<cvl::SecretServiceKeychainBackend>();
        made->stableService = makeStableServiceName(cvl::BundleInfo::bundleIdentifier());
        // Any installed copy is the user's app; only build trees keep secrets apart by path.
        made->service = cvl::BundleInfo::isInstalled()
            ? made->stableService
            : makeServiceName(
                made->stableService, cvl::BundleInfo::bundlePath(), QStringLiteral(CORVALUNE_INSTALL_PREFIX));
        return made;
    }();
    return production;
}

QString KeychainStore::authSessionAccount()
{
    return u"Corvalune.authSession"_s;
}

QString KeychainStore::pcoSecretAccount()
{
    return u"planning_center.oauth_secret"_s;
}

std::optional<QString> KeychainStore::load(const QString& key)
{
    return current()->load(key);
}

bool KeychainStore::save(const QString& key, const QString& value)
{
    return current()->save(key, value);
}

bool KeychainStore::remove(const QString& key)
{
    return current()->remove(key);
}

std::optional<QString> KeychainStore::storageBlockedMessage()
{
    const auto state = current();
    std::lock_guard lock(state->mutex);
    return state->blockedMessage;
}

QString KeychainStore::stableServiceName()
{
    return current()->stableService;
}

QString KeychainStore::serviceName()
{
    return current()->service;
}

QString KeychainStore::makeStableServiceName(const QString& bundleIdentifier)
{
    const QString trimmed = cvl::text::trimmed(bundleIdentifier);
    return trimmed.isEmpty() ? u"com.corvaluneapp.Corvalune"_s : trimmed;
}

QString KeychainStore::makeServiceName(
    const QString& stableServiceName, const QString& bundlePath, const QString& installedAppDirectory)
{
    QString installedPrefix = installedAppDirectory;
    // With the slash, /opt/app covers /opt/app/bin but not /opt/app-old.
    if (!installedPrefix.endsWith(u'/')) {
        installedPrefix += u'/';
    }
    // An empty directory has become "/" above and would match every absolute path, hence the test
    // on the original.
    if (!installedAppDirectory.isEmpty() && bundlePath.startsWith(installedPrefix)) {
        return stableServiceName;
    }
    // Six bytes give twelve hex digits; the same path gives the same name on every run, so a build
    // tree finds its items again.
    const QByteArray digest = QCryptographicHash::hash(bundlePath.toUtf8(), QCryptographicHash::Sha256);
    return stableServiceName + u".dev."_s + QString::fromLatin1(digest.left(6).toHex());
}

KeychainStore::TestScope::TestScope(
    std::shared_ptr<cvl::KeychainBackend> backend, QString stableServiceName, QString serviceName)
{
    auto state = std::make_shared<State>();
    state->backend = std::move(backend);
    state->stableService = std::move(stableServiceName);
    state->service = std::move(serviceName);
    // Scopes must not overlap: there is one slot, a new scope replaces its content, and the end of
    // either empties it.
    std::lock_guard lock(currentStateMutex);
    testStateSlot() = std::move(state);
    memoriesStarted.fetch_add(1, std::memory_order_acq_rel);
}

KeychainStore::TestScope::~TestScope()
{
    std::lock_guard lock(currentStateMutex);
    testStateSlot().reset();
    memoriesStarted.fetch_add(1, std::memory_order_acq_rel);
}
