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
    // Memory first: whatever the keychain does, the rest of the run uses this session.
    remember(normalized);
    const QString text = QString::fromUtf8(QJsonDocument(normalized.toJson()).toJson(QJsonDocument::Compact));
    if (!KeychainStore::save(KeychainStore::authSessionAccount(), text)) {
        cvl::account::authLog().error(
            u"Secure session storage is unavailable; keeping session in memory for this run only."_s);
    }
}

void AuthClient::clearStoredSession()
{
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
