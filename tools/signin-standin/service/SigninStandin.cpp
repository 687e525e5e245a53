/*
 * Emulates a token-based sign-in service and a small profile interface over HTTP, with users,
 * sessions, tokens and e-mail links held in one State object under one mutex. Each request runs
 * through the wrapper built in registerRoutes, which records it, lets scenarios replace the
 * answer, checks the client key where needed, calls the route's handler and saves changed state.
 * Handlers run with the mutex already held and must not lock it again. The public methods take the
 * same mutex to inspect or steer the service while it runs. Delayed and held replies wait on one
 * condition variable, which shutdown also wakes.
 */
#include "signin-standin/service/SigninStandin.h"
#include "standin-common/StandinHttp.h"

#include <httplib.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <random>
#include <set>
#include <sstream>

namespace cvl::standin {

namespace {

using Clock = std::chrono::system_clock;

// JSON text of a string value, escaped by hand.
std::string quoted(const std::string& text)
{
    return "\"" + jsonEscaped(text) + "\"";
}

// Keeps a missing value apart from an empty one: nullopt becomes the bare word null, while an
// empty string becomes a pair of quotes.
std::string optionalQuoted(const std::optional<std::string>& text)
{
    return text ? quoted(*text) : std::string("null");
}

std::string lowerCased(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // the bytes of a non-ASCII address would be as plain char on many platforms.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Encodes without "=" padding, as the parts of a JWT require. Bits collect in buffer and leave six
// at a time from the top. For the single byte "M" (0x4D) the loop emits 19, "T", and keeps two
// bits; the tail step shifts those to 16, "Q", giving "TQ".
std::string base64Url(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const unsigned char c : bytes) {
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            // Bits already emitted stay in buffer above the current ones; the mask with 0x3F hides
            // them, and they finally fall off the top of the 32-bit value.
            out += alphabet[(buffer >> bits) & 0x3F];
        }
    }
    // Two or four bits are left when the length is not a multiple of three. They are filled up
    // with zero bits on the right to make a last letter.
    if (bits > 0) {
        out += alphabet[(buffer << (6 - bits)) & 0x3F];
    }
    return out;
}

// "application/x-www-form-urlencoded" value: what a service writes into a redirect.
std::string formEncoded(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        // Letters, digits and four marks stay as they are, a space becomes "+", and other bytes
        // become a percent sign with two hex digits, so "a b/c" turns into "a+b%2Fc". Working on
        // bytes, it encodes a multi-byte UTF-8 character as several groups.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            // Exactly large enough for the percent sign, two digits and the terminating zero. The
            // loop's unsigned char matters here: a negative value would print as more than two
            // digits.
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

// Formats in UTC to the whole second, so one second after the epoch reads "1970-01-01T00:00:01Z".
// gmtime_r fills a local struct, where gmtime would share a static one between threads.
std::string isoTime(Clock::time_point at)
{
    const std::time_t seconds = Clock::to_time_t(at);
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

long long epochSeconds(Clock::time_point at)
{
    // Drops the fraction: 1.9 seconds after the epoch gives 1. An expiry time that passes through
    // here can thus come out up to a second early, not late.
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

// The request body as a JSON object; nothing when it is not one.
std::optional<QJsonObject> bodyObject(const httplib::Request& request)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    // An empty body fails as a parse error, and a valid document such as an array fails the second
    // test. Callers see nullopt for both.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// A missing key, a number and a null all give nullopt, since only a JSON string passes the test.
// An empty string counts as present, so callers that refuse it check for that themselves.
std::optional<std::string> stringMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

bool plausibleEmail(const std::string& email)
{
    const auto at = email.find('@');
    return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos
        && email.find(' ') == std::string::npos;
}

} // namespace

std::optional<std::string> RecordedSigninRequest::header(const std::string& lowerCaseName) const
{
    // Finds only lower-case names, because the route wrapper lowers each header name as it records
    // a request. Asking for "Authorization" would give nullopt even when the header was sent.
    const auto it = headers.find(lowerCaseName);
    if (it == headers.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Holds everything the handlers and the public methods share. The SigninStandin object and each
// route own it jointly through a shared_ptr, so it lives until the last of them is gone.
struct SigninStandin::State {
    // The id ties a user to profiles, tokens and links, which store it instead of a pointer so
    // that they can be written to the state file.
    struct User {
        std::string id;
        // Stored in lower case by addUser. findUserByEmail lowers only the address it is asked
        // for, so an entry with capitals would not be found.
        std::string email;
        // Passwords are kept as salted SHA-256 digests, since the users may be written to a file.
        std::string passwordSalt;
        std::string passwordDigest;
        std::string fullName;
        // Decides whether a password sign-in is possible: passwordGrant accepts only "email"
        // accounts.
        std::string provider = "email";
        // While false, passwordGrant refuses the account even with the right password. A
        // successful verify sets it.
        bool confirmed = true;
        std::string createdAt;
    };
    // Whether an entry exists and whether it has a name are separate facts: no entry answers 404,
    // an entry without a name answers full_name null. This name is also independent of
    // User::fullName, so changing one leaves the other alone.
    struct Profile {
        std::optional<std::string> fullName;
    };
    // What the service remembers about a token it issued. Requests are judged by this entry alone;
    // the claims inside the token text are not read back.
    struct AccessToken {
        std::string sessionId;
        std::string userId;
        Clock::time_point expiresAt;
    };
    struct RefreshToken {
        std::string sessionId;
        std::string userId;
        // A spent token stays in the map with this set, because refreshGrant must tell a reused
        // token from one it has not seen.
        bool used = false;
    };
    struct EmailLink {
        std::string userId;
        // Set to "signup", "recovery" or "magiclink" by the handlers that create links; verify
        // compares it with the type the client sends.
        std::string type;
        bool used = false;
    };

    explicit State(SigninStandinOptions opts)
        : options(std::move(opts))
        , random(std::random_device {}())
    {
    }

    // Mutable so that const methods such as requests and heldReplyCount can lock it.
    mutable std::mutex mutex;
    // Shared by slow and held replies, which wait for different conditions. Wake-ups must
    // therefore use notify_all, and each waiter checks its own condition again.
    std::condition_variable wake;
    // Goes from false to true once, in shutdown, and is not reset; from then on no reply waits.
    bool stopping = false;
    // setScenarios replaces the scenarios part while the service runs; the other settings keep the
    // values they were constructed with.
    SigninStandinOptions options;
    std::mt19937_64 random;
    std::deque<User> users; // stable addresses: handlers keep pointers
    std::map<std::string, Profile> profiles; // by user id
    // Keyed by the full token text. Expired entries remain during the run and are dropped by load
    // in the next one.
    std::map<std::string, AccessToken> accessTokens;
    std::map<std::string, RefreshToken> refreshTokens;
    // Ending a session only adds its id here. Its tokens stay in their maps, so a lookup that
    // accepts a token must also consult this set.
    std::set<std::string> revokedSessions;
    std::map<std::string, EmailLink> emailLinks; // by token hash
    // Lower-cased address to the hash of its newest link. Older links are still in emailLinks and
    // still work until used.
    std::map<std::string, std::string> lastLinkByEmail;
    std::vector<RecordedSigninRequest> requests;
    // A set of exact paths, so asking twice for the same path before a request arrives holds one
    // reply, not two.
    std::set<std::string> holdNextPaths;
    std::size_t heldReplies = 0;
    QByteArray savedState; // the kept state as last written
    // Counts releases instead of being a flag. A held reply remembers the count it saw and leaves
    // when it differs, so there is no flag to reset and no reply held later is let go by an
    // earlier release.
    std::uint64_t releases = 0;

    // Everything below runs with `mutex` held.

    std::string randomBytes(std::size_t count)
    {
        // Takes the low eight bits of one generator call per byte. The generator changes its state
        // with each call, which is one reason the mutex must be held.
        std::string bytes;
        for (std::size_t i = 0; i < count; ++i) {
            bytes += static_cast<char>(random() & 0xFF);
        }
        return bytes;
    }

    // The argument counts bytes and the result has twice as many characters, high half first: 0xA7
    // gives "a7", and 16 bytes give 32 digits.
    std::string randomHex(std::size_t bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (const unsigned char c : randomBytes(bytes)) {
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
        return out;
    }

    // Lays 32 random digits out as 8-4-4-4-12. The digits at positions 12 and 16 are skipped and
    // replaced by "4" and "a", the version and variant marks of a random UUID, which is why the
    // pieces start at 13 and 17.
    std::string newUuid()
    {
        const std::string hex = randomHex(16);
        return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-4" + hex.substr(13, 3) + "-a" + hex.substr(17, 3) + "-"
            + hex.substr(20, 12);
    }

    // Draws a new salt each time, so setting the same password again gives a different digest. Use
    // passwordMatches to compare passwords, not the stored digests of two users.
    void setPassword(User& user, const std::string& password)
    {
        user.passwordSalt = randomHex(16);
        user.passwordDigest = passwordDigest(user.passwordSalt, password);
    }

    // Hashes the salt's hex text followed by the password and returns 64 hex digits. Changing the
    // order or the encoding would stop passwords in existing state files from matching.
    static std::string passwordDigest(const std::string& salt, const std::string& password)
    {
        return QCryptographicHash::hash(QByteArray::fromStdString(salt + password), QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    }

    static bool passwordMatches(const User& user, const std::string& password)
    {
        return passwordDigest(user.passwordSalt, password) == user.passwordDigest;
    }

    // Scans all users and returns nullptr when none fits. The pointer stays good while other users
    // are added, because push_back on a deque does not move its elements and no user is removed.
    User* findUserByEmail(const std::string& email)
    {
        const std::string wanted = lowerCased(email);
        for (User& user : users) {
            if (user.email == wanted) {
                return &user;
            }
        }
        return nullptr;
    }

    // Can return nullptr even for an id taken from a token or link, since a state file may name a
    // user it does not list. The handlers check for that.
    User* findUserById(const std::string& id)
    {
        for (User& user : users) {
            if (user.id == id) {
                return &user;
            }
        }
        return nullptr;
    }

    // Expects an address that no user has yet, since findUserByEmail stops at the first match.
    // Creates no profile and no session; callers add those when they need them.
    User& addUser(const std::string& email, const std::string& password, const std::string& fullName, bool confirmed,
        const std::string& provider = "email")
    {
        User user;
        user.id = newUuid();
        user.email = lowerCased(email);
        setPassword(user, password);
        user.fullName = fullName;
        user.confirmed = confirmed;
        user.provider = provider;
        user.createdAt = isoTime(Clock::now());
        users.push_back(user);
        // Refers to the stored element, not to the local copy, so the caller can go on to change
        // it or point to it.
        return users.back();
    }

    std::string userJson(const User& user) const
    {
        std::ostringstream out;
        // Derived from the user id, so it is the same in each reply: an id starting with
        // "1b2c3d4e" gives "1b2c3d4e-identity".
        const std::string identityId = user.id.substr(0, 8) + "-identity";
        out << "{\"id\":" << quoted(user.id) << ",\"aud\":\"authenticated\",\"role\":\"authenticated\""
            << ",\"email\":" << quoted(user.email)
            << ",\"email_confirmed_at\":" << (user.confirmed ? quoted(user.createdAt) : "null")
            << ",\"phone\":\"\",\"created_at\":" << quoted(user.createdAt)
            << ",\"updated_at\":" << quoted(user.createdAt) << ",\"is_anonymous\":false"
            << ",\"app_metadata\":{\"provider\":" << quoted(user.provider) << ",\"providers\":["
            << quoted(user.provider) << "]}"
            << ",\"user_metadata\":{";
        // An empty name leaves user_metadata as an empty object instead of sending an empty
        // full_name. Google accounts repeat the name under a second key.
        if (!user.fullName.empty()) {
            out << "\"full_name\":" << quoted(user.fullName);
            if (user.provider == "google") {
                out << ",\"name\":" << quoted(user.fullName) << ",\"email_verified\":true";
            }
        }
        out << "},\"identities\":[{\"identity_id\":" << quoted(identityId) << ",\"id\":" << quoted(user.id)
            << ",\"user_id\":" << quoted(user.id) << ",\"identity_data\":{\"email\":" << quoted(user.email)
            << ",\"sub\":" << quoted(user.id) << "},\"provider\":" << quoted(user.provider)
            << ",\"email\":" << quoted(user.email) << "}]}";
        return out.str();
    }

    // The reply to a sign-up for an address that already has an account, when the service hides
    // that fact: a made-up user with no identities.
    std::string hiddenExistingUserJson(const std::string& email)
    {
        // The id is freshly made for each call and belongs to no stored user, so it gives nothing
        // away about the real account. The empty identities list is what sets this reply apart
        // from userJson.
        const std::string now = isoTime(Clock::now());
        return "{\"id\":" + quoted(newUuid())
            + ",\"aud\":\"authenticated\",\"role\":\"authenticated\",\"email\":" + quoted(lowerCased(email))
            + ",\"phone\":\"\",\"created_at\":" + quoted(now) + ",\"updated_at\":" + quoted(now)
            + ",\"is_anonymous\":false,\"app_metadata\":{\"provider\":\"email\",\"providers\":[\"email\"]},"
              "\"user_metadata\":{},\"identities\":[]}";
    }

    // Builds the three dot-separated parts of a JWT, so a client can decode the claims. The last
    // part is 32 random bytes, which become 43 letters and make each token text distinct; validity
    // rests on the entry stored in accessTokens.
    std::string newAccessToken(const User& user, const std::string& sessionId)
    {
        const auto issued = Clock::now();
        const auto expires = issued + options.accessTokenLifetime;
        const std::string header = R"({"alg":"HS256","typ":"JWT"})";
        const std::string payload = "{\"aud\":\"authenticated\",\"exp\":" + std::to_string(epochSeconds(expires))
            + ",\"iat\":" + std::to_string(epochSeconds(issued)) + ",\"sub\":" + quoted(user.id)
            + ",\"email\":" + quoted(user.email) + ",\"role\":\"authenticated\",\"session_id\":" + quoted(sessionId)
            + ",\"is_anonymous\":false}";
        const std::string token = base64Url(header) + "." + base64Url(payload) + "." + base64Url(randomBytes(32));
        accessTokens[token] = AccessToken { sessionId, user.id, expires };
        return token;
    }

    // Twelve bytes are 96 bits and encode to exactly 16 letters. The token says nothing about its
    // session; that link exists only in refreshTokens.
    std::string newRefreshToken(const User& user, const std::string& sessionId)
    {
        const std::string token = base64Url(randomBytes(12));
        refreshTokens[token] = RefreshToken { sessionId, user.id, false };
        return token;
    }

    // A token reply: the session's fields at the top level and the user beside them.
    std::string sessionJson(const User& user, const std::string& sessionId)
    {
        // Each call issues and stores a new pair of tokens for the session given, so it must run
        // only once per successful reply. Earlier access tokens of the same session keep working
        // until they expire.
        const std::string access = newAccessToken(user, sessionId);
        const std::string refresh = newRefreshToken(user, sessionId);
        const auto expiresIn = options.accessTokenLifetime.count();
        return "{\"access_token\":" + quoted(access)
            + ",\"token_type\":\"bearer\",\"expires_in\":" + std::to_string(expiresIn)
            + ",\"expires_at\":" + std::to_string(epochSeconds(Clock::now() + options.accessTokenLifetime))
            + ",\"refresh_token\":" + quoted(refresh) + ",\"user\":" + userJson(user) + "}";
    }

    // ---- Kept across runs (options.stateFile) --------------------------------------------------
    // Users, profiles, tokens, ended sessions and e-mail links: what a returning user's stored
    // session and a link sent in an earlier run rely on. Recorded requests and held replies are
    // this run's only.

    QJsonObject persistentJson() const
    {
        // The result must be the same for the same state, because saveIfChanged compares its text.
        // Users keep their order of creation, and the maps and sets are walked in key order.
        auto str = [](const std::string& text) { return QString::fromStdString(text); };
        QJsonArray userList;
        for (const User& user : users) {
            QJsonObject entry { { QStringLiteral("id"), str(user.id) }, { QStringLiteral("email"), str(user.email) },
                { QStringLiteral("password_salt"), str(user.passwordSalt) },
                { QStringLiteral("password_sha256"), str(user.passwordDigest) },
                { QStringLiteral("full_name"), str(user.fullName) }, { QStringLiteral("provider"), str(user.provider) },
                { QStringLiteral("confirmed"), user.confirmed }, { QStringLiteral("created_at"), str(user.createdAt) } };
            // Three cases are kept apart: no key when the user has no profile, null for a profile
            // without a name, and a string otherwise. load relies on the same distinction.
            if (const auto profile = profiles.find(user.id); profile != profiles.end()) {
                entry.insert(QStringLiteral("profile_full_name"),
                    profile->second.fullName ? QJsonValue(str(*profile->second.fullName)) : QJsonValue());
            }
            userList.append(entry);
        }
        QJsonObject access;
        for (const auto& [token, entry] : accessTokens) {
            access.insert(str(token),
                QJsonObject { { QStringLiteral("session"), str(entry.sessionId) },
                    { QStringLiteral("user"), str(entry.userId) },
                    { QStringLiteral("expires_at"), epochSeconds(entry.expiresAt) } });
        }
        QJsonObject refresh;
        for (const auto& [token, entry] : refreshTokens) {
            refresh.insert(str(token),
                QJsonObject { { QStringLiteral("session"), str(entry.sessionId) },
                    { QStringLiteral("user"), str(entry.userId) }, { QStringLiteral("used"), entry.used } });
        }
        QJsonArray revoked;
        for (const std::string& session : revokedSessions) {
            revoked.append(str(session));
        }
        QJsonObject links;
        for (const auto& [hash, link] : emailLinks) {
            links.insert(str(hash),
                QJsonObject { { QStringLiteral("user"), str(link.userId) }, { QStringLiteral("type"), str(link.type) },
                    { QStringLiteral("used"), link.used } });
        }
        QJsonObject lastLinks;
        for (const auto& [email, hash] : lastLinkByEmail) {
            lastLinks.insert(str(email), str(hash));
        }
        return { { QStringLiteral("users"), userList }, { QStringLiteral("access_tokens"), access },
            { QStringLiteral("refresh_tokens"), refresh }, { QStringLiteral("revoked_sessions"), revoked },
            { QStringLiteral("email_links"), links }, { QStringLiteral("last_email_links"), lastLinks } };
    }

    // Reads what an earlier run kept (nothing readable: a new service). Access tokens that have
    // expired are left behind: a client refreshes them anyway.
    void load(const QJsonObject& kept)
    {
        // Gives an empty string when the key is missing or holds something other than a string, so
        // a damaged entry does not stop the load.
        auto text = [](const QJsonObject& object, const char* key) {
            return object.value(QLatin1StringView(key)).toString().toStdString();
        };
        const QJsonArray userList = kept.value(QStringLiteral("users")).toArray();
        for (const QJsonValue& value : userList) {
            const QJsonObject entry = value.toObject();
            User user;
            user.id = text(entry, "id");
            user.email = text(entry, "email");
            // Skips entries that could not be looked up later. When an address occurs twice, the
            // first entry wins and the second is left out together with its profile.
            if (user.id.empty() || user.email.empty() || findUserByEmail(user.email) != nullptr) {
                continue;
            }
            user.passwordSalt = text(entry, "password_salt");
            user.passwordDigest = text(entry, "password_sha256");
            user.fullName = text(entry, "full_name");
            user.provider = text(entry, "provider");
            user.confirmed = entry.value(QStringLiteral("confirmed")).toBool();
            user.createdAt = text(entry, "created_at");
            // Tests for the key itself, because null is a meaningful value here: it restores a
            // profile that has no name.
            if (entry.contains(QStringLiteral("profile_full_name"))) {
                const QJsonValue name = entry.value(QStringLiteral("profile_full_name"));
                profiles[user.id]
                    = Profile { name.isString() ? std::optional(name.toString().toStdString()) : std::nullopt };
            }
            // The move comes last, since user.id is still needed above as the key of the profile.
            users.push_back(std::move(user));
        }
        const QJsonObject access = kept.value(QStringLiteral("access_tokens")).toObject();
        for (auto it = access.begin(); it != access.end(); ++it) {
            const QJsonObject entry = it.value().toObject();
            // A missing or unreadable expiry reads as 0, the start of 1970, so such a token counts
            // as expired and is dropped.
            const auto expires = Clock::time_point(
                std::chrono::seconds(entry.value(QStringLiteral("expires_at")).toInteger()));
            if (expires > Clock::now()) {
                accessTokens[it.key().toStdString()] = AccessToken { text(entry, "session"), text(entry, "user"), expires };
            }
        }
        const QJsonObject refresh = kept.value(QStringLiteral("refresh_tokens")).toObject();
        for (auto it = refresh.begin(); it != refresh.end(); ++it) {
            const QJsonObject entry = it.value().toObject();
            // The used flag is restored too, so replaying a token spent in an earlier run still
            // ends its session.
            refreshTokens[it.key().toStdString()] = RefreshToken { text(entry, "session"), text(entry, "user"),
                entry.value(QStringLiteral("used")).toBool() };
        }
        for (const QJsonValue& session : kept.value(QStringLiteral("revoked_sessions")).toArray()) {
            revokedSessions.insert(session.toString().toStdString());
        }
        const QJsonObject links = kept.value(QStringLiteral("email_links")).toObject();
        for (auto it = links.begin(); it != links.end(); ++it) {
            const QJsonObject entry = it.value().toObject();
            emailLinks[it.key().toStdString()]
                = EmailLink { text(entry, "user"), text(entry, "type"), entry.value(QStringLiteral("used")).toBool() };
        }
        const QJsonObject lastLinks = kept.value(QStringLiteral("last_email_links")).toObject();
        for (auto it = lastLinks.begin(); it != lastLinks.end(); ++it) {
            lastLinkByEmail[it.key().toStdString()] = it.value().toString().toStdString();
        }
    }

    // Writes the kept state when a request changed it: aside and renamed, so a service stopped
    // mid-write leaves the previous file whole; readable by the user alone (it holds live tokens).
    void saveIfChanged()
    {
        if (options.stateFile.empty()) {
            return;
        }
        // Builds the complete text and compares it with the last one written, so handlers need not
        // report whether they changed anything. The cost grows with the kept state and is paid on
        // each request that reaches a handler.
        const QByteArray content = QJsonDocument(persistentJson()).toJson(QJsonDocument::Indented);
        if (content == savedState) {
            return;
        }
        QSaveFile file(QString::fromStdString(options.stateFile));
        if (file.open(QIODevice::WriteOnly)) {
            // Set before the content is written, so the tokens do not sit in the new file under
            // wider permissions.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.write(content);
            if (file.commit()) {
                // Updated only after the rename succeeded. If opening or committing fails, the
                // texts still differ and the next request that reaches this method tries again.
                savedState = content;
            }
        }
    }

    // Stores the link and makes it the one lastEmailLinkToken reports for the address. No mail is
    // sent from here; the hash of 56 hex digits is all a caller needs to build the link.
    std::string newEmailLink(const User& user, const std::string& type)
    {
        const std::string hash = randomHex(28);
        emailLinks[hash] = EmailLink { user.id, type, false };
        lastLinkByEmail[user.email] = hash;
        return hash;
    }
};

namespace {

using StatePtr = std::shared_ptr<SigninStandin::State>;
using Handler = std::function<void(SigninStandin::State&, const httplib::Request&, httplib::Response&)>;

// Expects finished JSON text and does not check or escape it. Strings from outside must go through
// quoted before they get here.
void sendJson(httplib::Response& response, int status, const std::string& body)
{
    response.status = status;
    response.set_content(body, "application/json");
}

// A failure reply in the shape the scenarios ask for. `legacyError` is the short code of the
// legacy shape's "error" member.
void sendError(const SigninStandin::State& state, httplib::Response& response, int status, const std::string& errorCode,
    const std::string& message, const std::string& legacyError)
{
    // The HTTP status is the same in both shapes, but only the current one repeats it in the body.
    // A wrong password gives error_code "invalid_credentials" in the current shape and error
    // "invalid_grant" in the legacy one.
    if (state.options.scenarios.errorShape == SigninErrorShape::legacy) {
        sendJson(
            response, status, "{\"error\":" + quoted(legacyError) + ",\"error_description\":" + quoted(message) + "}");
    } else {
        sendJson(response, status,
            "{\"code\":" + std::to_string(status) + ",\"error_code\":" + quoted(errorCode)
                + ",\"msg\":" + quoted(message) + "}");
    }
}

void sendRateLimit(const SigninStandin::State& state, httplib::Response& response)
{
    sendError(
        state, response, 429, "over_email_send_rate_limit", "email rate limit exceeded", "over_email_send_rate_limit");
}

// The signed-in user of a request's bearer token, or a failure reply. `accountInterface` picks the
// account interface's own error shape.
SigninStandin::State::User* authenticated(SigninStandin::State& state, const httplib::Request& request,
    httplib::Response& response, bool accountInterface, std::string* sessionId = nullptr)
{
    const std::string authorization = request.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    // Writes the reply and returns nullptr, so each check can end with one return. For the account
    // interface the specific reason is dropped and every failure becomes the same 401.
    const auto fail = [&](int status, const std::string& code, const std::string& message) {
        if (accountInterface) {
            sendJson(response, 401, "{\"error\":\"Unauthorized\"}");
        } else {
            sendError(state, response, status, code, message, code);
        }
        return nullptr;
    };
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. It is case-sensitive, and the length comparison catches a prefix with no token
    // after it.
    if (authorization.rfind(prefix, 0) != 0 || authorization.size() == prefix.size()) {
        return fail(401, "no_authorization", "This endpoint requires a Bearer token");
    }
    const auto it = state.accessTokens.find(authorization.substr(prefix.size()));
    if (it == state.accessTokens.end()) {
        return fail(403, "bad_jwt", "invalid JWT: unable to parse or verify signature, token signature is invalid");
    }
    // The token is refused from the exact moment of expiry on, not only after it.
    if (Clock::now() >= it->second.expiresAt) {
        return fail(403, "bad_jwt",
            "invalid JWT: unable to parse or verify signature, token has invalid claims: "
            "token is expired");
    }
    // Logout and reuse of a refresh token only mark the session, so without this lookup its access
    // tokens would keep working until they expire.
    if (state.revokedSessions.count(it->second.sessionId) != 0) {
        return fail(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    }
    SigninStandin::State::User* user = state.findUserById(it->second.userId);
    if (user == nullptr) {
        return fail(403, "user_not_found", "User from sub claim in JWT does not exist");
    }
    // Written on success only; after a failure the caller's string is untouched.
    if (sessionId != nullptr) {
        *sessionId = it->second.sessionId;
    }
    return user;
}

// Checks the password before the confirmation, so only someone who knows the password learns that
// an account is waiting for its e-mail link.
void passwordGrant(SigninStandin::State& state, const httplib::Request& request, httplib::Response& response)
{
    const auto body = bodyObject(request);
    const auto email = body ? stringMember(*body, "email") : std::nullopt;
    const auto password = body ? stringMember(*body, "password") : std::nullopt;
    if (!email || !password || email->empty()) {
        sendError(state, response, 400, "validation_failed", "missing email or phone", "invalid_request");
        return;
    }
    SigninStandin::State::User* user = state.findUserByEmail(*email);
    // An unknown address, a wrong password and an account of another provider get the same answer.
    // The provider test is needed because authorize creates the Google account with an empty
    // password, which an empty password in the request would match.
    if (user == nullptr || !SigninStandin::State::passwordMatches(*user, *password) || user->provider != "email") {
        sendError(state, response, 400, "invalid_credentials", "Invalid login credentials", "invalid_grant");
        return;
    }
    if (!user->confirmed) {
        sendError(state, response, 400, "email_not_confirmed", "Email not confirmed", "invalid_grant");
        return;
    }
    // A new id for each sign-in makes it a session of its own, so several devices can be signed
    // out separately.
    sendJson(response, 200, state.sessionJson(*user, state.newUuid()));
}

// Exchanges a refresh token for a new pair and spends the old one. The session keeps its id
// through the whole chain of tokens, so ending it stops them all.
void refreshGrant(SigninStandin::State& state, const httplib::Request& request, httplib::Response& response)
{
    const auto body = bodyObject(request);
    const auto token = body ? stringMember(*body, "refresh_token") : std::nullopt;
    if (!token || token->empty()) {
        sendError(state, response, 400, "validation_failed", "Refresh Token is missing", "invalid_request");
        return;
    }
    const auto it = state.refreshTokens.find(*token);
    // Must come before the test for reuse: once a session has ended, its tokens are answered as
    // not found, including the one whose reuse ended it.
    if (it == state.refreshTokens.end() || state.revokedSessions.count(it->second.sessionId) != 0) {
        sendError(state, response, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found",
            "invalid_grant");
        return;
    }
    if (it->second.used) {
        // Reuse of a rotated token means the token leaked or two clients raced: the service ends the
        // whole session.
        state.revokedSessions.insert(it->second.sessionId);
        sendError(
            state, response, 400, "refresh_token_already_used", "Invalid Refresh Token: Already Used", "invalid_grant");
        return;
    }
    // Spent before the user is looked up, so the token cannot be tried again even when that lookup
    // fails.
    it->second.used = true;
    SigninStandin::State::User* user = state.findUserById(it->second.userId);
    if (user == nullptr) {
        sendError(state, response, 400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found",
            "invalid_grant");
        return;
    }
    // sessionJson adds to refreshTokens while this iterator points into it. That works because
    // inserting into a std::map leaves existing iterators and references valid.
    sendJson(response, 200, state.sessionJson(*user, it->second.sessionId));
}

// Checks the input first, then the scenarios that refuse everyone, then whether the address is
// taken. An account is created only after all of these, so a refused sign-up leaves no user
// behind.
void signUp(SigninStandin::State& state, const httplib::Request& request, httplib::Response& response)
{
    const auto body = bodyObject(request);
    const auto email = body ? stringMember(*body, "email") : std::nullopt;
    const auto password = body ? stringMember(*body, "password") : std::nullopt;
    if (!email || !plausibleEmail(*email)) {
        sendError(state, response, 400, "validation_failed", "Unable to validate email address: invalid format",
            "invalid_request");
        return;
    }
    // Counts bytes of UTF-8, not characters: three letters of two bytes each reach the minimum of
    // 6.
    if (!password || password->size() < 6) {
        sendError(state, response, 422, "weak_password", "Password should be at least 6 characters.", "weak_password");
        return;
    }
    std::string fullName;
    // Reading body without a check is fine at this point, because email can hold a value only when
    // the body was parsed.
    if (body->value(QStringLiteral("data")).isObject()) {
        fullName = stringMember(body->value(QStringLiteral("data")).toObject(), "full_name").value_or(std::string());
    }
    const SigninScenarios& scenarios = state.options.scenarios;
    if (scenarios.signupDisabled) {
        sendError(state, response, 422, "signup_disabled", "Signups not allowed for this instance", "signup_disabled");
        return;
    }
    if (scenarios.emailNotAuthorized) {
        sendError(state, response, 400, "email_address_not_authorized",
            "Email address \"" + lowerCased(*email) + "\" cannot be used as it is not authorized",
            "email_address_not_authorized");
        return;
    }
    if (state.findUserByEmail(*email) != nullptr) {
        // With either scenario on, a taken address is answered like a success with status 200, and
        // the client can tell only by the empty identities.
        if (scenarios.existingUserEmptyIdentities || scenarios.autoConfirmOff) {
            sendJson(response, 200, state.hiddenExistingUserJson(*email));
        } else {
            sendError(state, response, 422, "user_already_exists", "User already registered", "user_already_exists");
        }
        return;
    }
    if (scenarios.autoConfirmOff) {
        // The limit matters only on this path, since sign-up sends mail only when confirmation is
        // on. Checked before addUser, so the client can repeat the sign-up later with the same
        // address.
        if (scenarios.emailRateLimit) {
            sendRateLimit(state, response);
            return;
        }
        SigninStandin::State::User& user = state.addUser(*email, *password, fullName, false);
        state.newEmailLink(user, "signup");
        // With confirmation on, the reply is the user itself: no session, no "user" member.
        sendJson(response, 200, state.userJson(user));
        return;
    }
    SigninStandin::State::User& user = state.addUser(*email, *password, fullName, true);
    sendJson(response, 200, state.sessionJson(user, state.newUuid()));
}

void recover(SigninStandin::State& state, const httplib::Request& request, httplib::Response& response)
{
    const auto body = bodyObject(request);
    const auto email = body ? stringMember(*body, "email") : std::nullopt;
    if (!email || !plausibleEmail(*email)) {
        sendError(state, response, 400, "validation_failed", "Unable to validate email address: invalid format",
            "invalid_request");
        return;
    }
    // Answered before the address is looked up, so the refusal is the same for known and unknown
    // addresses.
    if (state.options.scenarios.emailRateLimit) {
        sendRateLimit(state, response);
        return;
    }
    if (state.options.scenarios.emailNotAuthorized) {
        sendError(state, response, 400, "email_address_not_authorized",
            "Email address \"" + lowerCased(*email) + "\" cannot be used as it is not authorized",
            "email_address_not_authorized");
        return;
    }
    // Unknown addresses get the same answer, so that nobody learns who has an account.
    if (SigninStandin::State::User* user = state.findUserByEmail(*email)) {
        state.newEmailLink(*user, "recovery");
    }
    // Only the reply changes: the link has already been created above and can be used.
    if (state.options.scenarios.emptyBodies) {
        response.status = 204;
        return;
    }
    sendJson(response, 200, "{}");
}

// Trades an e-mail link for a session. Unknown, used, expired and mismatched links share one
// answer, so the client cannot tell which of these it was.
void verify(SigninStandin::State& state, const httplib::Request& request, httplib::Response& response)
{
    const auto body = bodyObject(request);
    const auto hash = body ? stringMember(*body, "token_hash") : std::nullopt;
    const auto type = body ? stringMember(*body, "type") : std::nullopt;
    if (!hash || hash->empty() || !type || type->empty()) {
        sendError(
            state, response, 400, "validation_failed", "Verify requires a token or a token hash", "invalid_request");
        return;
    }
    // Separates a type the service does not know, answered 400, from a known type that does not
    // fit the link, answered 403. "invite" and "email_change" pass here but match no link created
    // by these handlers.
    static const std::set<std::string> knownTypes { "signup", "recovery", "magiclink", "email", "invite",
        "email_change" };
    if (knownTypes.count(*type) == 0) {
        sendError(state, response, 400, "validation_failed", "Verify requires a verification type", "invalid_request");
        return;
    }
    const auto it = state.emailLinks.find(*hash);
    // The general type "email" also opens signup and magiclink links, but not recovery ones: a
    // recovery link needs the type "recovery".
    const bool typeFits = it != state.emailLinks.end()
        && (it->second.type == *type
            || (*type == "email" && (it->second.type == "signup" || it->second.type == "magiclink")));
    // The order of the tests protects the iterator: typeFits is false when the hash was not found,
    // so used is read only from an existing entry.
    if (state.options.scenarios.expiredLink || !typeFits || it->second.used) {
        sendError(state, response, 403, "otp_expired", "Email link is invalid or has expired", "access_denied");
        return;
    }
    it->second.used = true;
    SigninStandin::State::User* user = state.findUserById(it->second.userId);
    if (user == nullptr) {
        sendError(state, response, 403, "otp_expired", "Email link is invalid or has expired", "access_denied");
        return;
    }
    // Opening any of these links shows that the address can be read, so a recovery link also
    // confirms an account whose sign-up link was not used.
    user->confirmed = true;
    sendJson(response, 200, state.sessionJson(*user, state.newUuid()));
}

void getUser(SigninStandin::State& state, const httplib::Request& request, httplib::Response& response)
{
    // Nothing is left to do on nullptr, as authenticated has already written the failure reply.
    // The other signed-in routes rely on this too.
    if (SigninStandin::State::User* user = authenticated(state, request, response, false)) {
        sendJson(response, 200, state.userJson(*user));
    }
}

// Handles the password before the name, so a refused password returns with nothing changed.
// Members that are missing or not strings are passed over without an error.
void updateUser(SigninStandin::State& state, const httplib::Request& request, httplib::Response& response)
{
    SigninStandin::State::User* user = authenticated(state, request, response, false);
    if (user == nullptr) {
        return;
    }
    const auto body = bodyObject(request);
    if (!body) {
        sendError(state, response, 400, "bad_json", "Could not parse request body as JSON", "invalid_request");
        return;
    }
    if (const auto password = stringMember(*body, "password")) {
        if (password->size() < 6) {
            sendError(
                state, response, 422, "weak_password", "Password should be at least 6 characters.", "weak_password");
            return;
        }
        // Compared through passwordMatches because only the salted digest is stored. This must
        // happen before setPassword, which replaces the salt.
        if (SigninStandin::State::passwordMatches(*user, *password)) {
            sendError(state, response, 422, "same_password", "New password should be different from the old password.",
                "same_password");
            return;
        }
        // Sessions are left alone: tokens issued under the old password remain valid.
        state.setPassword(*user, *password);
    }
    if (body->value(QStringLiteral("data")).isObject()) {
        if (auto name = stringMember(body->value(QStringLiteral("data")).toObject(), "full_name")) {
            user->fullName = *name;
        }
    }
    if (state.options.scenarios.emptyBodies) {
        response.status = 204;
        return;
    }
    sendJson(response, 200, state.userJson(*user));
}

void logout(SigninStandin::State& state, const httplib::Request& request, httplib::Response& response)
{
    std::string sessionId;
    SigninStandin::State::User* user = authenticated(state, request, response, false, &sessionId);
    if (user == nullptr) {
        return;
    }
    // A request without a scope signs the user out everywhere.
    const std::string scope = request.has_param("scope") ? request.get_param_value("scope") : "global";
    if (scope == "local") {
        state.revokedSessions.insert(sessionId);
    } else if (scope == "global" || scope == "others") {
        // Finds the user's sessions through their access tokens. With "others" the calling session
        // is spared. Several tokens of one session add the same id, which the set keeps once.
        for (const auto& [token, access] : state.accessTokens) {
            if (access.userId == user->id && (scope == "global" || access.sessionId != sessionId)) {
                state.revokedSessions.insert(access.sessionId);
            }
        }
    } else {
        sendError(state, response, 400, "validation_failed", "Unsupported logout scope", "invalid_request");
        return;
    }
    response.status = 204;
}

// Plays the whole Google step in one redirect: there is no consent page, and the result travels in
// the address the app gave. The scenarios choose between an error, a token hash and a finished
// session.
void authorize(SigninStandin::State& state, const httplib::Request& request, httplib::Response& response)
{
    if (request.get_param_value("provider") != "google") {
        sendError(state, response, 400, "validation_failed", "Unsupported provider: provider is not enabled",
            "invalid_request");
        return;
    }
    const std::string redirect = request.get_param_value("redirect_to");
    if (redirect.empty()) {
        sendError(state, response, 400, "validation_failed", "A redirect address is required", "invalid_request");
        return;
    }
    SigninStandin::State::User* user = state.findUserByEmail(SigninStandin::googleEmail);
    // The account is made on first use and found again by address afterwards, so repeated sign-ins
    // share one user. It is created even when the scenario then denies the sign-in.
    if (user == nullptr) {
        user = &state.addUser(SigninStandin::googleEmail, std::string(), "Google User", true, "google");
    }
    std::string location = redirect;
    const SigninScenarios& scenarios = state.options.scenarios;
    if (scenarios.googleDenied) {
        // Placed after "#", a part of the address that a browser does not send on to a server.
        // Only the description needs encoding, because it contains spaces.
        location += "#error=access_denied&error_code=access_denied&error_description="
            + formEncoded("Google did not allow the sign-in");
    } else if (scenarios.googleTokenHash) {
        location += (redirect.find('?') == std::string::npos ? "?" : "&");
        location += "token_hash=" + state.newEmailLink(*user, "magiclink") + "&type=magiclink";
    } else {
        const std::string sessionId = state.newUuid();
        // The tokens go in without encoding, because they consist only of base64url letters and,
        // in the access token, dots.
        location += "#access_token=" + state.newAccessToken(*user, sessionId)
            + "&expires_in=" + std::to_string(state.options.accessTokenLifetime.count())
            + "&refresh_token=" + state.newRefreshToken(*user, sessionId) + "&token_type=bearer";
    }
    response.status = 303;
    response.set_header("Location", location);
}

std::string profileJson(const SigninStandin::State::User& user, const SigninStandin::State::Profile& profile)
{
    // The address comes from the user and only the name from the profile, so the two cannot
    // disagree about the e-mail.
    return "{\"id\":" + quoted(user.id) + ",\"email\":" + quoted(user.email)
        + ",\"full_name\":" + optionalQuoted(profile.fullName) + "}";
}

void getProfile(SigninStandin::State& state, const httplib::Request& request, httplib::Response& response)
{
    SigninStandin::State::User* user = authenticated(state, request, response, true);
    if (user == nullptr) {
        return;
    }
    const auto it = state.profiles.find(user->id);
    // A normal state, not a broken one: signing up creates no profile, so a new user gets 404
    // until the first PUT.
    if (it == state.profiles.end()) {
        sendJson(response, 404, "{\"error\":\"Profile not found\"}");
        return;
    }
    sendJson(response, 200, profileJson(*user, it->second));
}

void putProfile(SigninStandin::State& state, const httplib::Request& request, httplib::Response& response)
{
    SigninStandin::State::User* user = authenticated(state, request, response, true);
    if (user == nullptr) {
        return;
    }
    const auto body = bodyObject(request);
    const auto id = body ? stringMember(*body, "id") : std::nullopt;
    const auto email = body ? stringMember(*body, "email") : std::nullopt;
    const QJsonValue name = body ? body->value(QStringLiteral("full_name")) : QJsonValue();
    // Three members in total with all three names present means no extra ones. A missing full_name
    // is undefined, neither string nor null, and is refused. Without a body the test stops at id,
    // before body->size() is reached.
    if (!id || !email || !(name.isString() || name.isNull()) || body->size() != 3) {
        sendJson(response, 400, "{\"message\":\"The profile needs exactly id, email and full_name.\"}");
        return;
    }
    // A user can write only their own profile. The e-mail has to be in the request but is neither
    // compared nor stored.
    if (*id != user->id) {
        sendJson(response, 403, "{\"error\":\"Forbidden\"}");
        return;
    }
    SigninStandin::State::Profile profile;
    if (name.isString()) {
        profile.fullName = name.toString().toStdString();
    }
    // Creates the profile or replaces it whole, so sending null removes an earlier name.
    state.profiles[user->id] = profile;
    if (state.options.scenarios.emptyBodies) {
        response.status = 204;
        return;
    }
    sendJson(response, 200, profileJson(*user, profile));
}

} // namespace

// Restores the kept state before adding the demo user, so that a demo account changed in an
// earlier run is found and left as it is.
SigninStandin::SigninStandin(SigninStandinOptions options)
    : m_state(std::make_shared<State>(std::move(options)))
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->options.stateFile.empty()) {
        QFile file(QString::fromStdString(m_state->options.stateFile));
        if (file.open(QIODevice::ReadOnly)) {
            // Remembering the bytes as read lets saveIfChanged skip the write when nothing
            // differs. Content that does not parse gives an empty object, from which load adds
            // nothing.
            m_state->savedState = file.readAll();
            m_state->load(QJsonDocument::fromJson(m_state->savedState).object());
        }
    }
    // Runs also when a state file was loaded, so the demo account exists in any case. It is the
    // one account created here together with a profile.
    if (m_state->findUserByEmail(demoEmail) == nullptr) {
        State::User& demo = m_state->addUser(demoEmail, demoPassword, demoFullName, true);
        m_state->profiles[demo.id] = State::Profile { std::string(demoFullName) };
    }
    m_state->saveIfChanged();
}

SigninStandin::~SigninStandin()
{
    // Lets waiting handlers finish. They can still use the state after this object is gone,
    // because each route holds a share of it.
    shutdown();
}

void SigninStandin::registerRoutes(httplib::Server& server)
{
    // Small replies go out at once instead of waiting on delayed acknowledgements.
    server.set_tcp_nodelay(true);
    // Every route goes through here: record, then the scenarios that replace any answer, then the
    // public key check of the sign-in service's routes, then the route itself.
    const auto route = [state = m_state](bool checksApiKey, Handler handler) {
        // Captures copies of the shared pointer and the handler, because the surrounding lambda
        // ends with registerRoutes while the routes live on in the server.
        return [state, checksApiKey, handler](const httplib::Request& request, httplib::Response& response) {
            // A unique_lock, since the waits below must give the mutex up. Apart from those waits,
            // requests are handled one at a time.
            std::unique_lock lock(state->mutex);
            RecordedSigninRequest record;
            record.method = request.method;
            record.path = request.path;
            const auto queryStart = request.target.find('?');
            // Keeps the raw query without the question mark, so
            // "/auth/v1/token?grant_type=password" is recorded as "grant_type=password", and an
            // address without one gives an empty string.
            record.query = queryStart == std::string::npos ? std::string() : request.target.substr(queryStart + 1);
            for (const auto& [name, value] : request.headers) {
                record.headers.emplace(lowerCased(name), value);
            }
            record.body = request.body;
            // Recorded before any check, so requests that a scenario or the key check turns away
            // are counted as well.
            state->requests.push_back(std::move(record));
            // Taken on arrival: a request already under way when the hold was asked for goes on.
            const bool held = state->holdNextPaths.erase(request.path) != 0;

            // A copy, because setScenarios can run while a slow reply has the mutex released. The
            // checks below use the flags from arrival; the handler itself reads the current ones.
            const SigninScenarios scenarios = state->options.scenarios;
            if (scenarios.slowReplies) {
                // Releases the mutex while waiting, so other requests and the public methods carry
                // on. After the full delay stopping is still false and the request continues
                // normally; on shutdown it ends with 503.
                state->wake.wait_for(lock, state->options.slowReplyDelay, [&] { return state->stopping; });
                if (state->stopping) {
                    response.status = 503;
                    return;
                }
            }
            // The first matching scenario answers, so plain-500 wins over html-502 and that over
            // huge-bodies. These returns skip the handler and the save.
            if (scenarios.plainText500) {
                response.status = 500;
                response.set_content("Internal Server Error", "text/plain; charset=utf-8");
                return;
            }
            if (scenarios.html502) {
                response.status = 502;
                response.set_content("<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad "
                                     "Gateway</h1></center><hr><center>nginx</center></body></html>\n",
                    "text/html");
                return;
            }
            if (scenarios.hugeBodies) {
                // Letters that do not compress away, so the body stays huge on the wire too.
                static const std::string padding = [] {
                    // 16 MiB is 16,777,216 letters. The text is built once, on the first huge
                    // reply, and reused afterwards.
                    std::string text(16U * 1024U * 1024U, 'a');
                    std::uint32_t seed = 12345;
                    for (char& c : text) {
                        // A linear congruential generator that relies on unsigned wrap-around. The
                        // top eight bits pick the letter, and the fixed seed makes the text the
                        // same in every run.
                        seed = seed * 1664525U + 1013904223U;
                        c = static_cast<char>('a' + (seed >> 24) % 26);
                    }
                    return text;
                }();
                // A content type the server does not compress: the body goes out as it is.
                response.status = 200;
                response.set_content("{\"padding\":\"" + padding + "\"}", "application/json; charset=utf-8");
                return;
            }
            // Comes before the key check, so a request without a key also gets 429. Routes
            // registered without the key check are exempt.
            if (checksApiKey && scenarios.requestRateLimit) {
                sendError(*state, response, 429, "over_request_rate_limit", "Request rate limit reached",
                    "over_request_rate_limit");
                return;
            }
            if (checksApiKey) {
                // A missing key and a wrong key both answer 401 but with different messages, so
                // they are tested separately.
                if (!request.has_header("apikey")) {
                    sendJson(response, 401,
                        "{\"message\":\"No API key found in request\",\"hint\":\"No `apikey` request header or "
                        "url param was found.\"}");
                    return;
                }
                if (request.get_header_value("apikey") != state->options.apiKey) {
                    sendJson(response, 401,
                        "{\"message\":\"Invalid API key\",\"hint\":\"Double check your public API key.\"}");
                    return;
                }
            }
            handler(*state, request, response);
            // Saved before the reply can leave, even a held one, so a client that has its answer
            // finds the change on disk if the write succeeded.
            state->saveIfChanged();
            // The request has already taken full effect here; only its answer is kept back.
            // Replies that returned earlier in the wrapper do not reach this point, although they
            // used up the hold for their path.
            if (held) {
                ++state->heldReplies;
                const std::uint64_t release = state->releases;
                // Gives up the mutex while waiting, so releaseHeldReplies and other requests can
                // run. It is held again afterwards, which makes the decrement below correct.
                state->wake.wait(lock, [&] { return state->stopping || state->releases != release; });
                --state->heldReplies;
            }
        };
    };

    server.Post(
        "/auth/v1/token", route(true, [](State& state, const httplib::Request& request, httplib::Response& response) {
            // A missing parameter reads as an empty string and falls through to the unsupported
            // grant error.
            const std::string grant = request.get_param_value("grant_type");
            if (grant == "password") {
                passwordGrant(state, request, response);
            } else if (grant == "refresh_token") {
                refreshGrant(state, request, response);
            } else {
                sendError(
                    state, response, 400, "validation_failed", "unsupported_grant_type", "unsupported_grant_type");
            }
        }));
    server.Post("/auth/v1/signup", route(true, signUp));
    server.Post("/auth/v1/recover", route(true, recover));
    server.Post("/auth/v1/verify", route(true, verify));
    server.Get("/auth/v1/user", route(true, getUser));
    server.Put("/auth/v1/user", route(true, updateUser));
    server.Post("/auth/v1/logout", route(true, logout));
    // A browser opens this address: it carries no public key.
    server.Get("/auth/v1/authorize", route(false, authorize));
    // The account interface is called without the public key; its handlers rely on the bearer
    // token alone and use the shorter error shape.
    server.Get("/api/profile", route(false, getProfile));
    server.Put("/api/profile", route(false, putProfile));
}

// Can be called more than once, as the destructor does after an explicit call. The flag is set
// under the mutex so that a handler about to wait cannot miss it.
void SigninStandin::shutdown()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
}

// Applies to the next request whose path matches exactly, without a query. Requests already being
// handled are not affected.
void SigninStandin::holdNextReply(const std::string& path)
{
    std::lock_guard lock(m_state->mutex);
    m_state->holdNextPaths.insert(path);
}

// Counts replies that are waiting now. Reading 1 here before calling releaseHeldReplies makes sure
// the request has been handled and is really being held.
std::size_t SigninStandin::heldReplyCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->heldReplies;
}

void SigninStandin::releaseHeldReplies()
{
    {
        std::lock_guard lock(m_state->mutex);
        // Frees all replies held at this moment. Paths still waiting for their request stay in
        // holdNextPaths and are held when it comes.
        ++m_state->releases;
    }
    m_state->wake.notify_all();
}

// Replaces all scenarios at once, so flags left false in the argument are switched off. To change
// a single one, start from the result of scenarios().
void SigninStandin::setScenarios(const SigninScenarios& scenarios)
{
    std::lock_guard lock(m_state->mutex);
    m_state->options.scenarios = scenarios;
}

SigninScenarios SigninStandin::scenarios() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->options.scenarios;
}

// Returns a copy, because handlers on other threads append to the list as soon as the mutex is
// free.
std::vector<RecordedSigninRequest> SigninStandin::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

std::size_t SigninStandin::requestCount(const std::string& path) const
{
    std::lock_guard lock(m_state->mutex);
    // Compares the path without its query and ignores the method, so GET and PUT on
    // "/auth/v1/user" are counted together.
    return static_cast<std::size_t>(std::count_if(m_state->requests.begin(), m_state->requests.end(),
        [&](const RecordedSigninRequest& r) { return r.path == path; }));
}

void SigninStandin::clearRequests()
{
    std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
}

std::optional<std::string> SigninStandin::lastEmailLinkToken(const std::string& email) const
{
    std::lock_guard lock(m_state->mutex);
    // Lowers the address to match the stored keys. The hash is still returned after the link has
    // been used, since verify does not remove it.
    const auto it = m_state->lastLinkByEmail.find(lowerCased(email));
    if (it == m_state->lastLinkByEmail.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Returns the new user's id. The change reaches the state file with the next request that gets as
// far as a handler, as this method does not save.
std::string SigninStandin::addUser(
    const std::string& email, const std::string& password, const std::string& fullName, bool confirmed)
{
    std::lock_guard lock(m_state->mutex);
    return m_state->addUser(email, password, fullName, confirmed).id;
}

// Covers all three profile states: withProfile false removes it, true with nullopt keeps one
// without a name, and true with a text sets the name. An unknown address is ignored.
void SigninStandin::setProfile(const std::string& email, bool withProfile, std::optional<std::string> fullName)
{
    std::lock_guard lock(m_state->mutex);
    State::User* user = m_state->findUserByEmail(email);
    if (user == nullptr) {
        return;
    }
    if (withProfile) {
        m_state->profiles[user->id] = State::Profile { std::move(fullName) };
    } else {
        m_state->profiles.erase(user->id);
    }
}

// Answers nullopt for an unknown user, a missing profile and a profile without a name alike, so it
// cannot be used to tell these apart.
std::optional<std::string> SigninStandin::profileFullName(const std::string& email) const
{
    std::lock_guard lock(m_state->mutex);
    State::User* user = m_state->findUserByEmail(email);
    if (user == nullptr) {
        return std::nullopt;
    }
    const auto it = m_state->profiles.find(user->id);
    return it == m_state->profiles.end() ? std::nullopt : it->second.fullName;
}

// Ends the life of access tokens already issued while leaving refresh tokens usable, so a client's
// next call fails and it has to refresh. Tokens issued later get the normal lifetime.
void SigninStandin::expireAccessTokens()
{
    std::lock_guard lock(m_state->mutex);
    for (auto& [token, access] : m_state->accessTokens) {
        // Only the stored entry changes; the exp claim inside the token text keeps its old time,
        // so a client that reads it still believes the token to be valid.
        access.expiresAt = Clock::now() - std::chrono::seconds(1);
    }
}

} // namespace cvl::standin
