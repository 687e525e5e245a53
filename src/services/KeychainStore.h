#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace cvl {
class KeychainBackend;
}

// Short secrets (the stored sign-in session, the Planning Center secret) as generic password
// items of the platform keychain, under a keychain service of this copy of the app.
//
// - A copy that does not run from the installed app directory uses a service of its own,
//   "<stable>.dev.<12 hex digits of the bundle path's SHA-256>", so development and test copies
//   never overwrite the installed app's items. Only the Planning Center secret may be read from
//   the installed app's (stable) service by such a copy; it is never written or deleted there.
// - Every value saved or read during the run is also kept in memory, so the run goes on working
//   when the keychain refuses.
// - The first keychain failure blocks storage for the rest of the run: no further keychain
//   call is made, answers come from memory, and `storageBlockedMessage` tells the user.
// - The keychain receives the saves and deletes of one key in the order they changed memory, so
//   a delete that follows a save on another thread also ends last in the keychain.
// - A read that was under way while the same key was saved or deleted never puts its older value
//   into memory: a session deleted at sign-out cannot come back from a read that raced it.
//
// All operations are static, synchronous, never throw and may be called from any thread.
class KeychainStore {
public:
    // Accounts the application stores.
    static QString authSessionAccount(); // "Corvalune.authSession"
    static QString pcoSecretAccount(); // "planning_center.oauth_secret"

    // The value for the key, or nothing.
    [[nodiscard]] static std::optional<QString> load(const QString& key);
    // True when the keychain accepted the value. An empty value is refused and changes nothing.
    static bool save(const QString& key, const QString& value);
    // True when no item for the key is left in this copy's service. (Called `remove` because
    // `delete` is reserved in C++.)
    static bool remove(const QString& key);
    // The user message once storage is blocked for this run.
    [[nodiscard]] static std::optional<QString> storageBlockedMessage();
    // Moves on when the store starts over on another memory (a test's scope begins or ends): what
    // was derived from its answers no longer holds.
    [[nodiscard]] static quint64 memoryGeneration();

    // The installed app's service and this copy's service.
    [[nodiscard]] static QString stableServiceName();
    [[nodiscard]] static QString serviceName();

    // The naming rules, for a given bundle identifier, bundle path and installed app directory.
    [[nodiscard]] static QString makeStableServiceName(const QString& bundleIdentifier);
    [[nodiscard]] static QString makeServiceName(
        const QString& stableServiceName, const QString& bundlePath, const QString& installedAppDirectory);

    // Tests: while a scope lives, the store runs on a fresh state (empty memory, storage not
    // blocked) over `backend` with the given service names. Scopes do not nest.
    class TestScope {
    public:
        TestScope(std::shared_ptr<cvl::KeychainBackend> backend, QString stableServiceName, QString serviceName);
        ~TestScope();
        TestScope(const TestScope&) = delete;
        TestScope& operator=(const TestScope&) = delete;
    };

    // Internal: the process-wide memory of the store.
    struct State;

private:
    static std::shared_ptr<State> current();
};
