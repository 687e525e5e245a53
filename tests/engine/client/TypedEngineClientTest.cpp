// Request conventions, response validation, the one refresh-and-retry and the connection-loss
// test of the engine client.

#include "EngineTestServer.h"
#include "FakeEngineAccess.h"

#include "common/TestSupport.h"
#include "engine/client/EngineTransportError.h"
#include "engine/client/EngineTransportFailure.h"
#include "engine/client/TypedEngineClient.h"
#include "support/log/LogCapture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <system_error>

using namespace Qt::StringLiterals;
using cvl::test::EngineTestServer;
using cvl::test::FakeEngineAccess;
using ClientError = TypedEngineClient::ClientError;

namespace {

// Only the status code is filled in. The result is an optional because validateResponse also
// accepts an empty one, which stands for an answer that was not HTTP at all.
std::optional<EngineHTTPResponse> status(int code)
{
    EngineHTTPResponse response;
    response.statusCode = code;
    return response;
}

// The error validateResponse throws, or none.
std::optional<ClientError> validationError(int code, const QByteArray& body, const QString& label = u"GET /status"_s)
{
    // Only a ClientError is turned into a value. Any other exception passes through and fails the
    // calling test, and a normal return ends as nullopt, so "no error" and "wrong error" stay
    // apart.
    try {
        TypedEngineClient::validateResponse(body, status(code), label);
    } catch (const ClientError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST(TypedEngineClientValidation, TurnsFailingAnswersIntoTheirErrors)
{
    // The status and body go in, the kind and description must come out. The name is used only in
    // the trace of a failing row.
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        ClientError::Kind kind;
        QString description;
    };
    // The rows show the order of choices. A JSON body that decodes with a non-empty message, or
    // with just an error text, becomes a structuredFailure: "Busy" with the reason "another job
    // runs" gives "Busy (another job runs)". A body that does not decode, or whose message is
    // empty, falls back to unexpectedStatus with the raw body quoted after the label.
    // Authentication errors take their message from the body, or the code when there is no
    // message. Bytes that are not UTF-8 cannot be quoted, so 404 gives its phrase "not found".
    const std::vector<Case> cases {
        { "empty 500", 500, "", ClientError::Kind::unexpectedStatus,
            u"Engine request failed with status 500: GET /status: "_s },
        { "plain-text 404", 404, "no such route", ClientError::Kind::unexpectedStatus,
            u"Engine request failed with status 404: GET /status: no such route"_s },
        { "error text only", 422, R"({"error":"Plan is locked"})", ClientError::Kind::structuredFailure,
            u"Plan is locked"_s },
        { "failure reason shown", 409, R"({"message":"Busy","failure_reason":"another job runs"})",
            ClientError::Kind::structuredFailure, u"Busy (another job runs)"_s },
        { "state word hidden", 409, R"({"message":"Busy","failure_reason":"Running"})",
            ClientError::Kind::structuredFailure, u"Busy"_s },
        { "empty message does not fall through", 400, R"({"message":"","error":"e"})",
            ClientError::Kind::unexpectedStatus,
            uR"(Engine request failed with status 400: GET /status: {"message":"","error":"e"})"_s },
        { "unreadable timestamp makes the body undecodable", 400, R"({"message":"m","timestamp":"yesterday"})",
            ClientError::Kind::unexpectedStatus,
            uR"(Engine request failed with status 400: GET /status: {"message":"m","timestamp":"yesterday"})"_s },
        { "code alone is the auth message", 401, R"({"code":"missing_token"})",
            ClientError::Kind::authenticationRequired, u"missing_token"_s },
        { "auth message is scrubbed", 403,
            R"({"code":" CT_PREFLIGHT_AUTH_FAILED\n","message":"token for ada@example.com refused"})",
            ClientError::Kind::authenticationRequired, u"token for <redacted-email> refused"_s },
        { "plain text is scrubbed", 502, "upstream said Bearer abc.def.ghi", ClientError::Kind::unexpectedStatus,
            u"Engine request failed with status 502: GET /status: upstream said Bearer <redacted-token>"_s },
        { "not UTF-8 gives the status phrase", 404, QByteArray("\xff\xfe", 2), ClientError::Kind::unexpectedStatus,
            u"Engine request failed with status 404: GET /status: not found"_s },
    };
    for (const Case& c : cases) {
        // All rows share the same assertions, so without the trace a failure would not tell which
        // row it came from.
        SCOPED_TRACE(c.name);
        const auto error = validationError(c.status, c.body);
        // Must hold before the error is dereferenced below. A failure here ends the whole test, so
        // the rows after it are not run.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->errorDescription(), c.description);
    }
    // A success status is enough to pass: the body may be empty, and at 299, the upper end of the
    // 2xx range, it may even be something that is not JSON.
    EXPECT_FALSE(validationError(204, "").has_value());
    EXPECT_FALSE(validationError(299, "not json").has_value());
}

TEST(TypedEngineClientValidation, StructuredFailureKeepsTheEnginesPayload)
{
    // The body below has no timestamp, so the payload must be given one at decoding time. The
    // second taken off leaves room for a stamp that is coarser than this clock reading.
    const auto before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const auto error = validationError(
        422, R"({"error":"Mail ada@example.com","details":{"path":"/home/ada/x"},"exit_code":3})", u"POST /generate"_s);
    ASSERT_TRUE(error.has_value());
    // Checked first because the payload is dereferenced right after, and only a structured failure
    // is expected to carry one.
    ASSERT_EQ(error->kind(), ClientError::Kind::structuredFailure);
    EXPECT_EQ(error->statusCode(), 422);
    const EngineStructuredErrorPayload& payload = *error->payload();
    // The body names no code, so one is built from the status: 422 gives "http_422". The same text
    // is also added to the details as raw_error_code, next to the path the engine sent.
    EXPECT_EQ(payload.code, u"http_422"_s);
    // Shown to the user as the engine wrote it; only logs are scrubbed.
    EXPECT_EQ(payload.message, u"Mail ada@example.com"_s);
    EXPECT_EQ(payload.details.at(u"path"_s), u"/home/ada/x"_s);
    EXPECT_EQ(payload.details.at(u"raw_error_code"_s), u"http_422"_s);
    EXPECT_EQ(payload.exitCode, 3);
    ASSERT_TRUE(payload.timestamp.has_value());
    EXPECT_GE(*payload.timestamp, before);
    // A field that is absent from the body stays empty, unlike the code and the timestamp, which
    // are filled in.
    EXPECT_FALSE(payload.jobID.has_value());

    // The lambda is called at once and yields the description of the error. If nothing were thrown
    // it would yield an empty string, which fails the comparison below.
    const auto notHttp = [] {
        try {
            TypedEngineClient::validateResponse("{}", std::nullopt, u"GET /status"_s);
        } catch (const ClientError& e) {
            return e.errorDescription();
        }
        return QString();
    }();
    EXPECT_EQ(notHttp, u"The engine returned an invalid response."_s);
}

TEST(TypedEngineClientConventions, RedactsUrlsToTheirQueryNames)
{
    EXPECT_EQ(TypedEngineClient::redactedURLDescription(std::nullopt), u"<missing>"_s);
    EXPECT_EQ(TypedEngineClient::redactedURLDescription(QUrl(u"http://127.0.0.1:8765/status"_s)),
        u"http://127.0.0.1:8765/status"_s);
    // The path is kept, while the values and the fragment are dropped and the names sorted:
    // filter=future&count=100#top becomes count,filter.
    EXPECT_EQ(TypedEngineClient::redactedURLDescription(
                  QUrl(u"http://127.0.0.1:8765/service_types/7/plans?filter=future&count=100#top"_s)),
        u"http://127.0.0.1:8765/service_types/7/plans?query_names=count,filter"_s);
    // A parameter without a name disappears together with its value, so "secret" is not shown.
    // Repeated names are kept once per occurrence: b, a, b becomes a,b,b.
    EXPECT_EQ(TypedEngineClient::redactedURLDescription(QUrl(u"http://127.0.0.1:1/x?=secret&b=2&a=1&b=3"_s)),
        u"http://127.0.0.1:1/x?query_names=a,b,b"_s);
}

TEST(TypedEngineClientConventions, BaseUrlAndBearer)
{
    auto access = std::make_shared<FakeEngineAccess>();
    // Nothing is sent in this test, so no server has to listen on the port and no peers are
    // needed.
    TypedEngineClient client(4321, access, nullptr);
    EXPECT_EQ(client.baseURL().toString(), u"http://127.0.0.1:4321"_s);

    // The same request is used for all three calls, so the two cases that must leave the header
    // absent come before the one that sets it. The client reads the stored session again at each
    // call, which is why changing it between calls is enough.
    EngineHTTPRequest request;
    client.applyAuthorization(request);
    EXPECT_FALSE(request.header("Authorization").has_value());
    // A token of nothing but whitespace counts as no token. One with whitespace around it is
    // trimmed, so " tok-1\n" is sent as "Bearer tok-1"; an untrimmed line break would not be a
    // valid header value.
    access->stored = FakeEngineAccess::session(u"  \n"_s);
    client.applyAuthorization(request);
    EXPECT_FALSE(request.header("Authorization").has_value());
    access->stored = FakeEngineAccess::session(u" tok-1\n"_s);
    client.applyAuthorization(request);
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer tok-1"));
}

// ---- Refresh and retry ------------------------------------------------------------------------

class TypedEngineClientRetry : public ::testing::Test {
protected:
    // The routes are registered before the server starts. The script is still empty at this point,
    // so each test has to fill in answers before its first request.
    void SetUp() override
    {
        // Answers with the scripted bodies in turn, then with the last one.
        const auto answer = [this](const httplib::Request&, httplib::Response& response) {
            // Handlers run on the server's own threads. The lock is held until the body has been
            // copied into the response, because status and body below are references into the
            // script.
            std::lock_guard lock(mutex);
            // The index stops at the last entry: with two answers, requests 0, 1 and 2 get answers
            // 0, 1 and 1. With an empty script the subtraction wraps round and at(0) throws.
            const auto& [status, body] = answers.at(std::min(served, answers.size() - 1));
            ++served;
            response.status = status;
            response.set_content(body, "application/json");
        };
        // Both routes share one script and one counter, so a GET followed by a POST takes two
        // successive answers.
        server.server().Get("/service_types", answer);
        server.server().Post("/cancel", answer);
        server.start();
        access->stored = FakeEngineAccess::session(u"old-token"_s);
    }

    // Collects the headers of every request since the server started, in the order recorded. A
    // test that runs several cases against one server must skip those of the earlier cases.
    std::vector<std::string> bearers() const
    {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) {
            out.push_back(request.header("authorization"));
        }
        return out;
    }

    EngineTestServer server;
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> answers;
    size_t served = 0;
    std::shared_ptr<FakeEngineAccess> access = std::make_shared<FakeEngineAccess>();
};

TEST_F(TypedEngineClientRetry, RefreshesOnceAndRepeatsWithTheNewToken)
{
    // The code is compared without regard to case or surrounding whitespace: "  Invalid_Token\n"
    // must still start a refresh.
    answers = { { 401, R"({"code":"  Invalid_Token\n","message":"expired"})" },
        { 200, R"({"service_types":[{"id":"1","name":"Sunday"}]})" } };
    access->refreshed = FakeEngineAccess::session(u"new-token"_s);
    TypedEngineClient client(server.port(), access, server.peers());
    // Has to exist before the request is made, or the lines the client logs on the way would not
    // be captured.
    cvl::LogCapture logs;

    const auto types = cvl::test::runTask(client.fetchServiceTypes());

    ASSERT_EQ(types.size(), 1U);
    EXPECT_EQ(types[0].name, u"Sunday"_s);
    // One refresh and one save: the new session is stored as well as used for the repeat, so later
    // requests start with the new token.
    EXPECT_EQ(access->refreshCount, 1);
    EXPECT_EQ(access->saveCount, 1);
    EXPECT_EQ(bearers(), (std::vector<std::string> { "Bearer old-token", "Bearer new-token" }));
    const QStringList lines = logs.messages(u"TypedEngineClient"_s);
    EXPECT_TRUE(lines.contains(u"[http] GET /service_types retrying_after_session_refresh"_s))
        << lines.join(u'\n').toStdString();
    // The repeat is marked "(retry)", and the line only says that a bearer was sent (auth=true),
    // not which one.
    EXPECT_TRUE(lines.contains(
        u"[http] GET /service_types (retry) url=http://127.0.0.1:%1/service_types auth=true"_s.arg(server.port())))
        << lines.join(u'\n').toStdString();
}

TEST_F(TypedEngineClientRetry, TheStatusPlaysNoPartOnlyTheCode)
{
    // A 200 that carries a token code is treated as a refusal and leads to a refresh. The second
    // 200 has no code, so it is taken as the answer, here an empty list.
    answers = { { 200, R"({"code":"missing_token"})" }, { 200, R"({"service_types":[]})" } };
    access->refreshed = FakeEngineAccess::session(u"new-token"_s);
    TypedEngineClient client(server.port(), access, server.peers());
    EXPECT_TRUE(cvl::test::runTask(client.fetchServiceTypes()).empty());
    EXPECT_EQ(access->refreshCount, 1);
    EXPECT_EQ(server.requests().size(), 2U);
}

TEST_F(TypedEngineClientRetry, NeverRefreshesTwice)
{
    // A single entry answers both the first request and the repeat. The second refusal then goes
    // to the caller instead of starting another round, which could otherwise go on forever.
    answers = { { 401, R"({"code":"invalid_token","message":"still expired"})" } };
    access->refreshed = FakeEngineAccess::session(u"new-token"_s);
    TypedEngineClient client(server.port(), access, server.peers());
    try {
        cvl::test::runTask(client.fetchServiceTypes());
        FAIL() << "expected authenticationRequired";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.kind(), ClientError::Kind::authenticationRequired);
        EXPECT_EQ(error.message(), u"still expired"_s);
    }
    EXPECT_EQ(access->refreshCount, 1);
    EXPECT_EQ(server.requests().size(), 2U);
}

TEST_F(TypedEngineClientRetry, ImpossibleRefreshGivesTheFirstAnswer)
{
    // refreshCalls tells the two kinds of failure apart: 0 when the client gives up before asking
    // for a refresh, 1 when it asked and the refresh itself failed.
    struct Case {
        const char* name;
        std::optional<StoredAuthSession> stored;
        bool configurationMissing;
        QString logLine;
        int refreshCalls;
    };
    // A refresh token of a single space counts as missing, so that row makes no call. The last row
    // leaves the refreshed session unset, which makes the refresh fail; the log then shows
    // <private> in place of the error's text.
    const std::vector<Case> cases {
        { "no session", std::nullopt, false, u"[auth] session refresh skipped because no stored session exists"_s, 0 },
        { "no refresh token", FakeEngineAccess::session(u"t"_s, u" "_s), false,
            u"[auth] session refresh skipped because no refresh token is available"_s, 0 },
        { "no configuration", FakeEngineAccess::session(u"t"_s), true,
            u"[auth] session refresh failed because auth client configuration is unavailable"_s, 1 },
        { "service refused", FakeEngineAccess::session(u"t"_s), false,
            u"[auth] session refresh failed message=<private>"_s, 1 },
    };
    answers = { { 401, R"({"code":"invalid_token"})" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each row hides the fixture's one, so refreshCount starts at zero
        // every time.
        auto access = std::make_shared<FakeEngineAccess>();
        access->stored = c.stored;
        access->configurationMissing = c.configurationMissing;
        TypedEngineClient client(server.port(), access, server.peers());
        // The server keeps its requests across rows, so each row counts from where the one before
        // it ended.
        const size_t before = server.requests().size();
        cvl::LogCapture logs;
        try {
            cvl::test::runTask(client.fetchServiceTypes());
            ADD_FAILURE() << "expected authenticationRequired";
        } catch (const ClientError& error) {
            EXPECT_EQ(error.kind(), ClientError::Kind::authenticationRequired);
            // The caller gets the refusal of the original request, not the reason the refresh
            // failed. The body has no message, so the code serves as the text.
            EXPECT_EQ(error.errorDescription(), u"invalid_token"_s);
        }
        EXPECT_TRUE(logs.messages(u"TypedEngineClient"_s).contains(c.logLine))
            << logs.messages().join(u'\n').toStdString();
        EXPECT_EQ(access->refreshCount, c.refreshCalls);
        // Exactly one request: without new tokens, a repeat would only be refused again.
        EXPECT_EQ(server.requests().size(), before + 1);
    }
}

// A refusal belongs to the sign-in the request was sent for. When the sign-in changes while the
// refresh runs, the refreshed tokens are dropped; a read is asked once more for whoever is signed
// in now, anything else is not sent in another user's name; and a refusal that reaches the caller
// names the sign-in it was for.
TEST_F(TypedEngineClientRetry, ASignInThatChangedMeanwhileGetsTheRequestOnceOrNotAtAll)
{
    const StoredAuthSession first = FakeEngineAccess::session(u"old-token"_s);
    StoredAuthSession other = FakeEngineAccess::session(u"other-token"_s, u"r2"_s);
    // A different user ID makes this another person's sign-in and not just newer tokens for the
    // same one.
    other.userID = u"user-2"_s;
    enum class Call { read, action };
    struct Case {
        const char* name;
        Call call;
        // The sign-in that is in place by the time the refresh returns; nullopt means the user has
        // signed out.
        std::optional<StoredAuthSession> meanwhile;
        std::vector<std::string> bearers;
        bool succeeds;
    };
    // The first row repeats the read with the other user's token and succeeds. A cancel is not
    // repeated for another user, and after a sign-out there is no token to repeat with, so both of
    // those end in the first refusal. The refreshed token appears in none of the rows.
    const Case cases[] = {
        { "another user, a read", Call::read, other, { "Bearer old-token", "Bearer other-token" }, true },
        { "another user, an action", Call::action, other, { "Bearer old-token" }, false },
        { "signed out, a read", Call::read, std::nullopt, { "Bearer old-token" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server.requests().size();
        {
            // The server is already running and its handler reads these two from other threads.
            // Resetting the counter makes each row begin with the 401 again.
            std::lock_guard lock(mutex);
            served = 0;
            answers = { { 401, R"({"code":"invalid_token","message":"expired"})" },
                { 200, c.call == Call::read ? R"({"service_types":[]})" : R"({"job_id":"J","status":"cancelled"})" } };
        }
        auto access = std::make_shared<FakeEngineAccess>();
        access->stored = first;
        access->refreshed = FakeEngineAccess::session(u"refreshed-token"_s, u"r1b"_s);
        // Changes the sign-in from inside the refresh call, after the client has read the first
        // session. The access object is captured by reference because it holds this function
        // itself: a captured shared_ptr would keep it alive forever.
        access->duringRefresh = [&access, meanwhile = c.meanwhile] { access->stored = meanwhile; };
        TypedEngineClient client(server.port(), access, server.peers());
        std::optional<ClientError> failure;
        try {
            if (c.call == Call::read) {
                cvl::test::runTask(client.fetchServiceTypes());
            } else {
                cvl::test::runTask(client.cancel(u"J"_s));
            }
        } catch (const ClientError& error) {
            failure = error;
        }
        const std::vector<std::string> sent = bearers();
        // Drops the bearers of earlier rows, so that only this row's requests are compared.
        EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()), c.bearers);
        EXPECT_EQ(access->refreshCount, 1);
        EXPECT_EQ(access->stored, c.meanwhile) << "the refreshed tokens of the first sign-in are not kept";
        ASSERT_EQ(failure.has_value(), !c.succeeds);
        if (failure) {
            EXPECT_EQ(failure->kind(), ClientError::Kind::authenticationRequired);
            // The refusal carries the identity of the first sign-in, so it does not match what is
            // stored now, whether that is another user or nobody. A caller can tell by this that
            // the refusal is not about the current user.
            EXPECT_EQ(failure->signIn(), SignInIdentity::of(first));
            EXPECT_FALSE(SignInIdentity::matches(failure->signIn(), access->stored));
        }
    }
}

// A refusal after the one repeat names the sign-in the repeat was sent for: the refreshed one.
TEST_F(TypedEngineClientRetry, ARefusalNamesTheSignInItsLastRequestWasSentFor)
{
    // Both requests are refused, so the error that comes out belongs to the repeat.
    answers = { { 401, R"({"code":"invalid_token","message":"still expired"})" } };
    access->refreshed = FakeEngineAccess::session(u"new-token"_s, u"r-new"_s);
    TypedEngineClient client(server.port(), access, server.peers());
    try {
        cvl::test::runTask(client.fetchServiceTypes());
        FAIL() << "expected authenticationRequired";
    } catch (const ClientError& error) {
        EXPECT_EQ(error.signIn(), SignInIdentity::of(*access->refreshed));
        // The refreshed session has been stored by now, so here the refusal does concern the
        // current sign-in.
        EXPECT_TRUE(SignInIdentity::matches(error.signIn(), access->stored));
    }
}

// ---- Connection loss --------------------------------------------------------------------------

TEST(TypedEngineClientConnectionLoss, RecognisesALostHelper)
{
    using Domain = EngineTransportError::Domain;
    // The error is held as an exception_ptr because the check takes exceptions of unrelated types,
    // and also none at all.
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool lost;
    };
    // Two things can mark a loss: a known code in its own domain, or a telling phrase in the text
    // in any letter case. Code -999 alone is a plain cancel, but with "Socket closed" it counts as
    // lost. ECONNREFUSED counts in a system_error and not under Domain::other, where the same
    // number may mean something else. The phrase counts even inside the engine's own 500 message.
    const std::vector<Case> cases {
        { "cannot connect", std::make_exception_ptr(EngineTransportError(Domain::urlLoading, -1004, u"x"_s)), true },
        { "timed out", std::make_exception_ptr(EngineTransportError(Domain::urlLoading, -1001, u"x"_s)), true },
        { "cancelled", std::make_exception_ptr(EngineTransportError(Domain::urlLoading, -999, u"cancelled"_s)), false },
        { "cancelled with a phrase",
            std::make_exception_ptr(EngineTransportError(Domain::urlLoading, -999, u"Socket closed"_s)), true },
        { "connection refused", std::make_exception_ptr(std::system_error(ECONNREFUSED, std::generic_category())),
            true },
        { "no such file", std::make_exception_ptr(std::system_error(ENOENT, std::generic_category())), false },
        { "own error naming a Broken Pipe", std::make_exception_ptr(std::runtime_error("write: BROKEN pipe")), true },
        { "engine message with cannot connect",
            std::make_exception_ptr(ClientError::unexpectedStatus(500, u"engine cannot connect to PCO"_s)), true },
        { "refused code in another domain",
            std::make_exception_ptr(EngineTransportError(Domain::other, ECONNREFUSED, u"odd"_s)), false },
        { "nothing", std::exception_ptr(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TypedEngineClient::isLocalHelperConnectionError(c.error), c.lost);
    }

    // The description is a fixed opening followed by the text of the wrapped error, so the cause
    // stays visible to the user.
    const auto failure = EngineTransportFailure::localHelperConnectionLost(std::make_exception_ptr(
        EngineTransportError(Domain::urlLoading, -1005, u"The network connection was lost."_s)));
    EXPECT_EQ(failure.errorDescription(),
        u"Corvalune lost the local helper connection during generation: The network connection was lost."_s);
}

TEST(TypedEngineClientConnectionLoss, OnlyGenerationWrapsARefusedConnection)
{
    // Nothing listens on this port, so each request fails while connecting and a default-built
    // generation request is enough.
    TypedEngineClient client(cvl::test::closedLoopbackPort(), nullptr, nullptr);
    EngineManualGenerationRequest request;
    try {
        cvl::test::runTask(client.generateManual(request));
        FAIL() << "expected EngineTransportFailure";
    } catch (const EngineTransportFailure& failure) {
        EXPECT_TRUE(
            failure.errorDescription().startsWith(u"Corvalune lost the local helper connection during generation: "_s));
        // The original exception is kept inside the wrapper, so the connection check still works
        // on it.
        EXPECT_TRUE(TypedEngineClient::isLocalHelperConnectionError(failure.underlying()));
    }
    // Same client and same closed port, but cancel lets the transport's error through unwrapped,
    // and its domain and code can be read directly.
    try {
        cvl::test::runTask(client.cancel(u"job-1"_s));
        FAIL() << "expected the transport's own error";
    } catch (const EngineTransportError& error) {
        EXPECT_EQ(error.domain(), EngineTransportError::Domain::urlLoading);
        EXPECT_EQ(error.code(), EngineTransportError::cannotConnectToHost);
    }
}

TEST(TypedEngineClientConnectionLoss, AnAnswerCutShortIsALostConnection)
{
    EngineTestServer server;
    // Promises more than it sends, then closes: the helper died mid-answer.
    server.server().Get("/status", [](const httplib::Request&, httplib::Response& response) {
        // The response announces 1000 bytes, writes the 9 of {"state": and then returns false,
        // which makes the server give up and close the connection. The client must report this as
        // a transport error and not as a body that fails to decode.
        response.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("{\"state\":", 9);
            return false;
        });
    });
    server.start();
    TypedEngineClient client(server.port(), nullptr, server.peers());
    try {
        cvl::test::runTask(client.fetchStatus());
        FAIL() << "expected a transport error";
    } catch (const EngineTransportError& error) {
        // Asks the check itself and not for one particular code, as what matters to callers is
        // that a half-finished answer is recognised as a lost helper.
        EXPECT_TRUE(TypedEngineClient::isLocalHelperConnectionError(std::make_exception_ptr(error)))
            << error.description().toStdString();
    }
}
