/*
 * Sends requests to the engine helper on the loopback address, with the stored session's bearer,
 * and turns the answers into a body or a typed error. Core::perform runs the whole path: prepare
 * builds the request, sendFor transfers it and repeats it after an authentication refusal, and
 * validateResponse throws for anything but a 2xx status. The coroutines take the Core as a
 * shared_ptr, so it outlives a client destroyed while a request is suspended. Each send is paired
 * with the session it went out for, since the sign-in can change during any wait.
 */
#include "engine/client/TypedEngineClient.h"

#include "engine/client/EngineTransportFailure.h"
#include "engine/client/TypedEngineClientCore.h"
#include "protocol/EngineJSONCoding.h"
#include "services/UrlQueryItems.h"
#include "analytics/EventRedactor.h"

#include <QUrlQuery>

#include <algorithm>
#include <cerrno>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

// The entries must be lower case: isAuthErrorCode lowers the received code before it looks here.
const QStringList& authErrorCodes()
{
    static const QStringList codes { u"missing_token"_s, u"invalid_token"_s, u"ct_preflight_auth_required"_s,
        u"ct_preflight_auth_invalid"_s, u"ct_preflight_auth_unavailable"_s, u"ct_preflight_auth_not_configured"_s,
        u"ct_preflight_auth_failed"_s };
    return codes;
}

// fromUtf8 alone would put replacement characters in place of malformed bytes. The check lets
// validateResponse fall back to a status phrase instead of showing a garbled body.
std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    if (!bytes.isValidUtf8()) {
        return std::nullopt;
    }
    return QString::fromUtf8(bytes);
}

// The phrase for a status when the body cannot be shown.
QString statusPhrase(int status)
{
    switch (status) {
    case 400:
        return u"bad request"_s;
    case 401:
        return u"unauthorized"_s;
    case 403:
        return u"forbidden"_s;
    case 404:
        return u"not found"_s;
    case 408:
        return u"request timed out"_s;
    case 409:
        return u"conflict"_s;
    case 422:
        return u"unprocessable entity"_s;
    case 429:
        return u"too many requests"_s;
    case 500:
        return u"internal server error"_s;
    case 502:
        return u"bad gateway"_s;
    case 503:
        return u"service unavailable"_s;
    case 504:
        return u"gateway timed out"_s;
    default:
        break;
    }
    // Covers the statuses without a phrase of their own: 507 gives "server error", 418 "client
    // error" and 302 "no error".
    if (status >= 500) {
        return u"server error"_s;
    }
    return status >= 400 ? u"client error"_s : u"no error"_s;
}

} // namespace

// ---- Core ------------------------------------------------------------------------------------

TypedEngineClient::Core::Core(
    int port, std::shared_ptr<EngineAccessAuthorizing> access, std::shared_ptr<const EnginePeerPolicy> peers)
    : m_port(port)
    , m_access(std::move(access))
    , m_peers(std::move(peers))
    , m_standardHttp(std::make_unique<EngineHTTPClient>(EngineHTTPClient::standardTimeouts(), m_peers))
    , m_generationHttp(std::make_unique<EngineHTTPClient>(EngineHTTPClient::generationTimeouts(), m_peers))
    , m_streamHttp(std::make_unique<EngineHTTPClient>(EngineHTTPClient::streamTimeouts(), m_peers))
{
}

const cvl::Logger& TypedEngineClient::Core::log()
{
    static const cvl::Logger logger(u"TypedEngineClient"_s, u"com.corvalune.app"_s);
    return logger;
}

QUrl TypedEngineClient::Core::baseURL() const
{
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(u"127.0.0.1"_s);
    // Where the process manager has put the helper of this port now.
    const int port = m_peers ? m_peers->route(m_port) : m_port;
    // A port out of range is left unset, so url.port() returns -1 and transfer gives up before it
    // sends anything.
    if (port >= 1 && port <= 65535) {
        url.setPort(port);
    }
    return url;
}

QUrl TypedEngineClient::Core::url(const QStringList& pathSegments) const
{
    QUrl url = baseURL();
    QString path;
    for (const QString& segment : pathSegments) {
        // Each segment is encoded by itself, so a slash inside one stays part of it: "a/b" becomes
        // "/a%2Fb", not two segments.
        path += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    }
    // The path is already percent-encoded. setPath's default mode takes decoded text and would
    // encode the percent signs again, turning "%2F" into "%252F".
    url.setPath(path, QUrl::StrictMode);
    return url;
}

EngineHTTPClient& TypedEngineClient::Core::http(TimeoutProfile profile) const
{
    switch (profile) {
    case TimeoutProfile::generation:
        return *m_generationHttp;
    case TimeoutProfile::stream:
        return *m_streamHttp;
    case TimeoutProfile::standard:
        break;
    }
    return *m_standardHttp;
}

std::optional<StoredAuthSession> TypedEngineClient::Core::storedSession() const
{
    // Without an access object there is no session, and requests go out without a bearer from
    // here.
    return m_access ? m_access->loadStoredSession() : std::nullopt;
}

// Returns the session even when its token is blank and no header was set, so the caller still
// knows which sign-in the request was made for.
std::optional<StoredAuthSession> TypedEngineClient::Core::applyAuthorization(EngineHTTPRequest& request) const
{
    std::optional<StoredAuthSession> stored = storedSession();
    const QString token = stored ? stored->accessToken.trimmed() : QString();
    if (!token.isEmpty()) {
        request.setHeader("Authorization", "Bearer " + token.toUtf8());
    }
    return stored;
}

void TypedEngineClient::Core::tap(const QString& label, TimeoutProfile timeoutProfile, const EngineHTTPRequest& request) const
{
    if (m_tap) {
        m_tap(SentRequest { label, timeoutProfile, request });
    }
}

// Builds the request without sending it. `sentFor` is written only for an operation that wants a
// bearer; for others the caller's value stays as it was.
EngineHTTPRequest TypedEngineClient::Core::prepare(
    const Operation& operation, std::optional<StoredAuthSession>* sentFor) const
{
    EngineHTTPRequest request;
    request.url = url(operation.pathSegments);
    if (!operation.queryItems.isEmpty()) {
        QList<URLQueryItem> items;
        for (const auto& [name, value] : operation.queryItems) {
            items.append({ name, value });
        }
        request.url = appendingQueryItems(request.url, items);
    }
    request.method = operation.method;
    request.body = operation.body;
    request.setHeader("Accept", "application/json");
    if (operation.body) {
        request.setHeader("Content-Type", "application/json");
    }
    if (operation.bearer) {
        std::optional<StoredAuthSession> session = applyAuthorization(request);
        if (sentFor) {
            *sentFor = std::move(session);
        }
    }
    // Read from the header and not from the session, because a session with a blank token adds no
    // bearer. The log gets this flag and the query names, not the token or the query values.
    const bool authorized = !request.header("Authorization").value_or(QByteArray()).isEmpty();
    log()
        .debug(u"[http] "_s + operation.label)
        .field(u"url"_s, TypedEngineClient::redactedURLDescription(request.url))
        .field(u"auth"_s, authorized);
    request.timeout = operation.timeout;
    return request;
}

QCoro::Task<EngineHTTPClient::Result> TypedEngineClient::Core::transfer(
    std::shared_ptr<Core> core, EngineHTTPRequest request, QString label, TimeoutProfile timeoutProfile)
{
    if (!request.url.isValid() || request.url.port() < 1) {
        // No base URL can be formed for a port outside 1 to 65535: nothing can answer.
        co_return EngineHTTPClient::Result {};
    }
    // The tap is called here, on the path the first send and the retries share, so it sees each
    // attempt separately.
    core->tap(label, timeoutProfile, request);
    co_return co_await core->http(timeoutProfile).dataTask(std::move(request), maxReplyBytes);
}

QCoro::Task<EngineHTTPClient::Result> TypedEngineClient::Core::send(
    std::shared_ptr<Core> core, EngineHTTPRequest request, QString label, TimeoutProfile timeoutProfile, bool allowRetry)
{
    // The caller has just applied the bearer of the session stored now.
    std::optional<StoredAuthSession> sentFor = core->storedSession();
    // The session used for the last attempt is dropped with `sent`: callers of send get the bare
    // result, even when it is still a refusal, and validate it themselves.
    Sent sent = co_await sendFor(
        std::move(core), std::move(request), std::move(sentFor), std::move(label), timeoutProfile, allowRetry);
    co_return std::move(sent.result);
}

namespace {

bool isRefusal(const EngineHTTPClient::Result& result)
{
    // Only the body's code counts here: the engine may send an authentication code with any status.
    return result.response && TypedEngineClient::isAuthFailure(TypedEngineClient::decodeErrorResponse(result.body));
}

std::optional<SignInIdentity> identityOf(const std::optional<StoredAuthSession>& session)
{
    return session ? std::optional(SignInIdentity::of(*session)) : std::nullopt;
}

} // namespace

// Sends the request and, while it is refused, either refreshes the session or follows a changed
// sign-in, then tries again. A refresh is tried once per sign-in and a change is followed once, so
// the longest run is four sends: the first, one after a refresh, one for the new sign-in and one
// after refreshing that. Transport errors are not caught here and end the loop.
QCoro::Task<TypedEngineClient::Core::Sent> TypedEngineClient::Core::sendFor(std::shared_ptr<Core> core,
    EngineHTTPRequest request, std::optional<StoredAuthSession> sentFor, QString label, TimeoutProfile timeoutProfile,
    bool allowRetry)
{
    // The request is copied, not moved, because a retry is built from it again.
    EngineHTTPClient::Result first = co_await transfer(core, request, label, timeoutProfile);
    Sent sent { std::move(first), std::move(sentFor) };
    if (!allowRetry || !isRefusal(sent.result)) {
        co_return sent;
    }
    // A GET only reads, so it may be asked again for whoever is signed in now; anything else acts
    // for the user who sent it and is never sent in another user's name.
    const bool mayFollowAnotherUser = request.method == "GET";
    bool refreshed = false;
    bool followed = false;
    while (true) {
        const std::optional<StoredAuthSession> current = core->storedSession();
        if (SignInIdentity::matches(identityOf(sent.sentFor), current)) {
            // Still the same sign-in after a refresh was tried: either the refresh failed or its
            // new token was refused too. The last refusal goes to the caller.
            if (refreshed) {
                co_return sent;
            }
            // Set before the wait, so that a failed refresh with an unchanged sign-in ends at the
            // check above on the next pass instead of refreshing forever.
            refreshed = true;
            if (!co_await refreshStoredSessionForRetry(core)) {
                // Looked at again: the sign-in may have changed while the refresh ran.
                continue;
            }
            log().info(u"[http] "_s + label + u" retrying_after_session_refresh"_s);
        } else {
            // The same user signed in anew may have any request repeated. If user B has replaced
            // user A, A's GET is repeated with B's bearer, but A's POST is returned as refused.
            const bool sameUser = current && sent.sentFor && current->userID == sent.sentFor->userID;
            if (followed || !current || !(sameUser || mayFollowAnotherUser)) {
                // Signed out, or another user signed in, since the request was sent: the refusal
                // was for a sign-in that has ended, and is left to its caller as that.
                log().info(u"[auth] refused request not repeated because the sign-in it was sent for has ended"_s);
                co_return sent;
            }
            followed = true;
            // The new sign-in gets a refresh of its own. `followed` stays set, so a second change
            // of sign-in ends the loop.
            refreshed = false;
            log().info(u"[http] "_s + label + u" retrying_for_current_sign_in"_s);
        }
        EngineHTTPRequest retry = request;
        std::optional<StoredAuthSession> retryFor = core->applyAuthorization(retry);
        const bool authorized = !retry.header("Authorization").value_or(QByteArray()).isEmpty();
        log()
            .debug(u"[http] "_s + label + u" (retry)"_s)
            .field(u"url"_s, TypedEngineClient::redactedURLDescription(retry.url))
            .field(u"auth"_s, authorized);
        EngineHTTPClient::Result again = co_await transfer(core, std::move(retry), label, timeoutProfile);
        // The session of this attempt replaces the earlier one, so the next pass, and the caller,
        // judge the refusal against the sign-in that was really used.
        sent = Sent { std::move(again), std::move(retryFor) };
        if (!isRefusal(sent.result)) {
            co_return sent;
        }
    }
}

// Returns true only when the refreshed session has been stored, which is what the retry then reads
// back through applyAuthorization. Failures are logged and reported as false, so the caller keeps
// the refusal it already has and does not see a refresh error in its place.
QCoro::Task<bool> TypedEngineClient::Core::refreshStoredSessionForRetry(std::shared_ptr<Core> core)
{
    const std::optional<StoredAuthSession> stored = core->storedSession();
    if (!stored) {
        log().error(u"[auth] session refresh skipped because no stored session exists"_s);
        co_return false;
    }
    if (!stored->refreshToken || stored->refreshToken->trimmed().isEmpty()) {
        log().error(u"[auth] session refresh skipped because no refresh token is available"_s);
        co_return false;
    }
    std::exception_ptr failure;
    bool configurationMissing = false;
    bool kept = false;
    try {
        // m_access cannot be null here, since the stored session was loaded through it.
        StoredAuthSession refreshed = co_await core->m_access->refreshSession(*stored);
        // Both sessions are passed because the stored one may have changed during the wait above;
        // the answer tells whether the new tokens were kept.
        kept = core->m_access->replaceStoredSession(*stored, refreshed);
    } catch (const EngineAccessConfigurationUnavailable&) {
        configurationMissing = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (configurationMissing) {
        log().error(u"[auth] session refresh failed because auth client configuration is unavailable"_s);
        co_return false;
    }
    if (failure) {
        // The message can come from any kind of exception, so it is scrubbed and logged as a
        // private field.
        log()
            .error(u"[auth] session refresh failed"_s)
            .privateField(u"message"_s, EventRedactor::scrub(engineErrorDescription(failure)));
        co_return false;
    }
    if (!kept) {
        // Signed out, or another user signed in, while the refresh ran: its tokens belong to an
        // ended sign-in and are not kept.
        log().info(u"[auth] session refresh dropped because the sign-in changed while it ran"_s);
        co_return false;
    }
    log().info(u"[auth] session refresh succeeded for engine request"_s);
    co_return true;
}

// Runs one operation from start to end and returns its body. A lost connection becomes an
// EngineTransportFailure only if the operation asks for it; other transport errors pass through
// unchanged.
QCoro::Task<QByteArray> TypedEngineClient::Core::perform(std::shared_ptr<Core> core, Operation operation)
{
    std::optional<StoredAuthSession> sentFor;
    const EngineHTTPRequest request = core->prepare(operation, &sentFor);
    Sent sent;
    std::exception_ptr lost;
    try {
        // A direct operation is transferred once, without refresh or retry; a refusal goes
        // straight to validateResponse.
        if (operation.direct) {
            EngineHTTPClient::Result result = co_await transfer(core, request, operation.label, operation.timeoutProfile);
            sent = Sent { std::move(result), sentFor };
        } else {
            sent = co_await sendFor(core, request, sentFor, operation.label, operation.timeoutProfile, operation.retry);
        }
    } catch (const EngineTransportError&) {
        if (!operation.wrapLostConnection || !isLocalHelperConnectionError(std::current_exception())) {
            throw;
        }
        lost = std::current_exception();
    }
    if (lost) {
        throw EngineTransportFailure::localHelperConnectionLost(lost);
    }
    // Uses the sign-in of the last attempt, which after a retry may differ from the one prepare
    // recorded, so that an authentication error names the sign-in that was refused.
    validateResponse(sent.result.body, sent.result.response, operation.label, identityOf(sent.sentFor));
    co_return sent.result.body;
}

// ---- TypedEngineClient -----------------------------------------------------------------------

TypedEngineClient::TypedEngineClient(
    int port, std::shared_ptr<EngineAccessAuthorizing> access, std::shared_ptr<const EnginePeerPolicy> peers)
    : m_core(std::make_shared<Core>(port, std::move(access), std::move(peers)))
{
}

TypedEngineClient::~TypedEngineClient() = default;

int TypedEngineClient::port() const
{
    // The port given at construction. baseURL may carry another one, when the peer policy routes
    // this port elsewhere.
    return m_core->m_port;
}

QUrl TypedEngineClient::baseURL() const
{
    return m_core->baseURL();
}

void TypedEngineClient::setRequestTap(RequestTap tap)
{
    // The tap is kept in the shared Core, so requests already under way report their later
    // attempts to the new one.
    m_core->m_tap = std::move(tap);
}

void TypedEngineClient::applyAuthorization(EngineHTTPRequest& request) const
{
    m_core->applyAuthorization(request);
}

// Describes a URL for the log without query values or fragment: "/jobs?b=2&a=1" ends as
// "/jobs?query_names=a,b". The names are sorted, so the order of the parameters does not change
// the text.
QString TypedEngineClient::redactedURLDescription(const std::optional<QUrl>& url)
{
    if (!url) {
        return u"<missing>"_s;
    }
    QStringList names;
    const auto items = QUrlQuery(*url).queryItems(QUrl::FullyDecoded);
    for (const auto& item : items) {
        if (!item.first.isEmpty()) {
            names.append(item.first);
        }
    }
    std::sort(names.begin(), names.end());
    const QUrl bare = url->adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    QString text = bare.isValid() ? bare.toString(QUrl::FullyEncoded) : QString();
    // An invalid URL has no text of its own, so one is put together from whatever parts it has,
    // with "unknown" for a missing scheme or host.
    if (text.isEmpty()) {
        text = (url->scheme().isEmpty() ? u"unknown"_s : url->scheme()) + u"://"_s
            + (url->host().isEmpty() ? u"unknown"_s : url->host()) + url->path();
    }
    if (!names.isEmpty()) {
        text += u"?query_names="_s + names.join(u',');
    }
    return text;
}

QCoro::Task<EngineHTTPClient::Result> TypedEngineClient::send(
    EngineHTTPRequest request, QString label, std::optional<TimeoutProfile> timeoutProfile, bool allowRetry)
{
    return Core::send(
        m_core, std::move(request), std::move(label), timeoutProfile.value_or(TimeoutProfile::standard), allowRetry);
}

// Returns quietly for 200 to 299 and throws otherwise. The message is taken from the structured
// payload, else from the body as text, else from the status phrase.
void TypedEngineClient::validateResponse(const QByteArray& body, const std::optional<EngineHTTPResponse>& response,
    const QString& label, const std::optional<SignInIdentity>& signIn)
{
    if (!response) {
        throw ClientError::invalidResponse();
    }
    const int status = response->statusCode;
    if (status >= 200 && status <= 299) {
        return;
    }
    const std::optional<ErrorResponse> errorBody = decodeErrorResponse(body);
    // The status supplies a fallback code for the payload, such as "http_503".
    const std::optional<EngineStructuredErrorPayload> payload
        = errorBody ? errorBody->structuredPayload(u"http_"_s + QString::number(status)) : std::nullopt;
    QString message;
    if (payload) {
        message = payload->errorDescription();
    } else if (auto text = strictUtf8(body)) {
        message = *text;
    } else {
        message = statusPhrase(status);
    }
    message = EventRedactor::scrub(message);
    // Tested before the other failures and by the body's code, not the status: a 401 without a
    // known authentication code is reported as an ordinary failure, while such a code counts with
    // any status outside 2xx.
    if (isAuthFailure(errorBody)) {
        throw ClientError::authenticationRequired(message, signIn);
    }
    if (!payload) {
        throw ClientError::unexpectedStatus(status, label + u": "_s + message);
    }
    // The engine's own wording stays in the payload; it is shown, not logged.
    throw ClientError::structuredFailure(status, *payload);
}

std::optional<TypedEngineClient::ErrorResponse> TypedEngineClient::decodeErrorResponse(const QByteArray& body)
{
    if (body.isEmpty()) {
        return std::nullopt;
    }
    // A body that does not decode, such as plain text, counts as having no error response, so
    // validateResponse can still show it as text.
    try {
        return engineJSONDecoder.decode<ErrorResponse>(body);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool TypedEngineClient::isAuthFailure(const std::optional<ErrorResponse>& errorResponse)
{
    return errorResponse && errorResponse->code && isAuthErrorCode(errorResponse->code);
}

bool TypedEngineClient::isAuthErrorCode(const std::optional<QString>& code)
{
    // Spaces and case are ignored: " Missing_Token " matches "missing_token".
    return code && authErrorCodes().contains(code->trimmed().toLower());
}

QCoro::Task<bool> TypedEngineClient::refreshStoredSessionForRetry()
{
    return Core::refreshStoredSessionForRetry(m_core);
}

// Decides by code first and by wording last. An error that is neither a transport nor a system
// error keeps domain `other`, so its description alone decides.
bool TypedEngineClient::isLocalHelperConnectionError(const std::exception_ptr& error)
{
    if (!error) {
        return false;
    }
    EngineTransportError::Domain domain = EngineTransportError::Domain::other;
    int code = 0;
    try {
        std::rethrow_exception(error);
    } catch (const EngineTransportError& transport) {
        domain = transport.domain();
        code = transport.code();
    } catch (const std::system_error& system) {
        // Only these two categories are compared with errno values; in another category the same
        // number could mean something else.
        if (system.code().category() == std::generic_category() || system.code().category() == std::system_category()) {
            domain = EngineTransportError::Domain::posix;
            code = system.code().value();
        }
    } catch (...) {
    }
    if (domain == EngineTransportError::Domain::urlLoading) {
        // `cancelled` and `unknown` are left out: a request that was called off does not show that
        // the helper is gone.
        static const std::vector<int> lost { EngineTransportError::timedOut, EngineTransportError::cannotFindHost,
            EngineTransportError::cannotConnectToHost, EngineTransportError::networkConnectionLost,
            EngineTransportError::notConnectedToInternet };
        if (std::find(lost.begin(), lost.end(), code) != lost.end()) {
            return true;
        }
    }
    if (domain == EngineTransportError::Domain::posix) {
        static const std::vector<int> lost { EPIPE, ECONNRESET, ENOTCONN, ETIMEDOUT, ECONNREFUSED, EHOSTUNREACH };
        if (std::find(lost.begin(), lost.end(), code) != lost.end()) {
            return true;
        }
    }
    // Catches errors known only by their text, such as Qt's wording kept under Domain::other.
    // "Connection reset by peer" is lowered and matches "connection reset", so the phrases must be
    // lower case as well.
    const QString description = engineErrorDescription(error).toLower();
    static const QStringList phrases { u"connection reset"_s, u"network connection was lost"_s, u"could not connect"_s,
        u"cannot connect"_s, u"socket"_s, u"broken pipe"_s };
    return std::any_of(
        phrases.begin(), phrases.end(), [&](const QString& phrase) { return description.contains(phrase); });
}
