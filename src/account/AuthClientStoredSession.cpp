// The stored sign-in session: one keychain item, and a process-wide copy in memory that answers
// every read after the first and keeps the user signed in for the run when the keychain refuses.
#include "account/AuthClientCore.h"

#include "services/KeychainStore.h"
#include "analytics/EventRedactor.h"
#include "support/json/DecodingError.h"
#include "support/json/JsonDecoder.h"
#include "support/log/Logger.h"

#include <QJsonDocument>

#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace {

struct StoredSessionMemory {
    std::mutex lock;
    // Once true, the copy is the truth for the rest of the run and the keychain is not read again.
    bool loaded = false;
    std::optional<StoredAuthSession> copy;
};

StoredSessionMemory& memory()
{
    static StoredSessionMemory state;
    return state;
}

// Held across each whole write (memory and keychain), so that a sign-out and a late refresh
// cannot interleave and leave the keychain holding what memory has already dropped.
std::mutex& writeLock()
{
    static std::mutex lock;
    return lock;
}

// Whether two sessions are the same sign-in at the same point: the same user holding the same
// refresh token (the access token stands in when there is no refresh token).
bool sameSignIn(const StoredAuthSession& a, const StoredAuthSession& b)
{
    if (a.userID != b.userID || a.refreshToken != b.refreshToken) {
        return false;
    }
    return a.refreshToken.has_value() || a.accessToken == b.accessToken;
}

void writeToKeychain(const StoredAuthSession& normalized)
{
    const QString text = QString::fromUtf8(QJsonDocument(normalized.toJson()).toJson(QJsonDocument::Compact));
    if (!KeychainStore::save(KeychainStore::authSessionAccount(), text)) {
        cvl::account::authLog().error(
            u"Secure session storage is unavailable; keeping session in memory for this run only."_s);
    }
}

void remember(std::optional<StoredAuthSession> session)
{
    StoredSessionMemory& state = memory();
    std::lock_guard guard(state.lock);
    state.copy = std::move(session);
    state.loaded = true;
}

// The decoder's description of what was wrong, with anything private scrubbed out.
QString scrubbedDescription(const cvl::json::DecodingError& error)
{
    return EventRedactor::scrub(error.message());
}

} // namespace

StoredAuthSession AuthClient::normalizedStoredSession(StoredAuthSession session)
{
    session.refreshToken = cvl::account::trimmedNonEmpty(session.refreshToken);
    session.displayName = cvl::account::trimmedNonEmpty(session.displayName);
    return session;
}

std::optional<StoredAuthSession> AuthClient::loadStoredSession()
{
    {
        StoredSessionMemory& state = memory();
        std::lock_guard guard(state.lock);
        if (state.loaded) {
            return state.copy;
        }
    }
    const std::optional<QString> text = KeychainStore::load(KeychainStore::authSessionAccount());
    if (!text) {
        remember(std::nullopt);
        return std::nullopt;
    }
    // Text read from the keychain is always valid UTF-8 once it is a QString, so only the JSON
    // can be wrong.
    try {
        StoredAuthSession session
            = normalizedStoredSession(StoredAuthSession::fromJson(cvl::json::Value::parse(text->toUtf8())));
        remember(session);
        return session;
    } catch (const cvl::json::DecodingError& error) {
        cvl::account::authLog()
            .error(u"Stored auth session decode failed"_s)
            .privateField(u"error"_s, scrubbedDescription(error));
    }
    KeychainStore::remove(KeychainStore::authSessionAccount());
    remember(std::nullopt);
    return std::nullopt;
}

void AuthClient::saveStoredSession(const StoredAuthSession& session)
{
    const StoredAuthSession normalized = normalizedStoredSession(session);
    std::lock_guard guard(writeLock());
    // Memory first: whatever the keychain does, the rest of the run uses this session.
    remember(normalized);
    writeToKeychain(normalized);
}

bool AuthClient::replaceStoredSession(const StoredAuthSession& replaced, const StoredAuthSession& session)
{
    const StoredAuthSession expected = normalizedStoredSession(replaced);
    const StoredAuthSession normalized = normalizedStoredSession(session);
    std::lock_guard guard(writeLock());
    const std::optional<StoredAuthSession> current = loadStoredSession();
    if (current && sameSignIn(*current, expected)) {
        remember(normalized);
        writeToKeychain(normalized);
        return true;
    }
    if (current && sameSignIn(*current, normalized)) {
        // Another holder of the same shared refresh stored its outcome first.
        return true;
    }
    cvl::account::authLog().info(current ? u"Dropped a session update for a sign-in that another sign-in replaced"_s
                                         : u"Dropped a session update for a sign-in that has ended"_s);
    return false;
}

void AuthClient::clearStoredSession()
{
    std::lock_guard guard(writeLock());
    remember(std::nullopt);
    KeychainStore::remove(KeychainStore::authSessionAccount());
}

std::optional<QString> AuthClient::currentAccessToken()
{
    const std::optional<StoredAuthSession> session = loadStoredSession();
    if (!session) {
        return std::nullopt;
    }
    return cvl::account::trimmedNonEmpty(session->accessToken);
}

namespace {

void forgetStoredSession()
{
    StoredSessionMemory& state = memory();
    std::lock_guard guard(state.lock);
    state.loaded = false;
    state.copy.reset();
}

} // namespace

AuthClient::StoredSessionTestScope::StoredSessionTestScope()
{
    forgetStoredSession();
}

AuthClient::StoredSessionTestScope::~StoredSessionTestScope()
{
    forgetStoredSession();
}
