// The engine's Planning Center client against the stand-in Planning Center served in-process, and
// its route answers read back the way the app's engine client reads them.

#include "helper/planningcenter/PlanningCenterClient.h"
#include "planningcenter-standin/service/PlanningCenterStandin.h"

#include "engine/client/TypedEngineClient.h"
#include "protocol/EngineJSONCoding.h"

#include "common/LoopbackHttpServer.h"
#include "common/LoopbackPort.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <atomic>
#include <chrono>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using cvl::helper::EngineFailure;
using cvl::helper::OrFailure;
using cvl::helper::PlanningCenterConfig;
using cvl::standin::PlanningCenterItem;
using cvl::standin::PlanningCenterPlan;
using cvl::standin::PlanningCenterStandin;
using cvl::standin::PlanningCenterStandinOptions;

namespace {

// Distinct enough that finding it anywhere can only mean it leaked.
const std::string secret = "s3cret-7f2d-never-shown";

// A route's answer as the engine sends it: its body, or its failure written as Planning Center's
// routes write one.
struct RouteAnswer {
    int status = 200;
    QJsonObject body;
};

// Turns either outcome into a status and a JSON object, so the tests can inspect both alike. A
// failure keeps its own status and its body is parsed back from the structured text; a success is
// given 200.
RouteAnswer sent(const OrFailure<QJsonObject>& answer)
{
    if (const auto* failure = std::get_if<EngineFailure>(&answer)) {
        return {
            failure->status,
            QJsonDocument::fromJson(cvl::helper::failureBody(*failure, cvl::helper::FailureForm::structured)).object()
        };
    }
    return { 200, std::get<QJsonObject>(answer) };
}

// Serves two purposes: the text the app's decoder reads, and the text searched for the secret.
QByteArray bodyText(const RouteAnswer& answer)
{
    return QJsonDocument(answer.body).toJson(QJsonDocument::Compact);
}

// What the app's engine client makes of a failing answer.
TypedEngineClientError clientErrorFor(const RouteAnswer& answer)
{
    EngineHTTPResponse response;
    // Only the status is filled in, since the body is passed to the validation as a separate
    // argument.
    response.statusCode = answer.status;
    try {
        TypedEngineClient::validateResponse(bodyText(answer), response, u"GET /service_types"_s);
    } catch (const TypedEngineClientError& error) {
        return error;
    }
    // There is no error to return when validation accepts the answer, so this exception fails the
    // calling test.
    throw std::runtime_error("the app's client took the answer for a success");
}

PlanningCenterItem songItem(std::string id, std::string title)
{
    PlanningCenterItem item;
    item.id = std::move(id);
    // Copied here because the title is needed again below, where it is moved. The song id is built
    // from the item's id, as the parameter has been moved from by then: "i1" gives "song-i1".
    item.title = title;
    item.songId = "song-" + item.id;
    item.songTitle = std::move(title);
    return item;
}

class PlanningCenterClientTest : public ::testing::Test {
protected:
    void serve(PlanningCenterStandinOptions options)
    {
        options.secret = secret;
        m_standin = std::make_unique<PlanningCenterStandin>(std::move(options));
        m_server = std::make_unique<cvl::test::LoopbackHttpServer>();
        // Routes go in before the server starts, so the first request already finds them.
        m_standin->registerRoutes(m_server->server());
        m_port = m_server->start();
    }
    void TearDown() override
    {
        if (m_standin) {
            m_standin->shutdown();
        }
        if (m_server) {
            m_server->stop();
        }
    }

    // Builds a new config on each call with the port as it is now; after another serve() an
    // earlier config would still point at the old port.
    PlanningCenterConfig config()
    {
        PlanningCenterConfig config;
        config.apiBase = u"http://127.0.0.1:%1"_s.arg(m_port);
        config.appId = u"corvalune-demo-app"_s;
        config.secret = QString::fromStdString(secret);
        config.timeout = 5s;
        // Records the requested delay and returns at once, so rate limit tests run without
        // sleeping and can check the exact waits.
        config.wait = [this](std::chrono::milliseconds delay) { m_waits.push_back(delay); };
        return config;
    }

    std::unique_ptr<PlanningCenterStandin> m_standin;
    std::unique_ptr<cvl::test::LoopbackHttpServer> m_server;
    int m_port = 0;
    // Grows over the whole test, so a test that checks several rate limits clears it between them.
    std::vector<std::chrono::milliseconds> m_waits;
};

// Ids in the opposite order of the dates, so a list in Planning Center's own (id) order shows.
PlanningCenterStandinOptions manyPlans()
{
    PlanningCenterStandinOptions options;
    // Seven plans at two a page take four pages, so a full list has to follow the page links.
    options.maxPerPage = 2;
    PlanningCenterPlan plan;
    std::vector<PlanningCenterPlan> plans;
    for (const int offset : { 30, 20, 10, 5, -3, -9, -40 }) {
        // An offset of 30 gives p70 and one of -40 gives p140. The single plan object is refilled
        // on each pass and copied into the list.
        plan.id = "p" + std::to_string(100 - offset);
        plan.title = "Plan " + std::to_string(offset);
        plan.offsetDays = offset;
        plans.push_back(plan);
    }
    options.serviceTypes = { { "st-1", "Sunday", plans } };
    return options;
}

// Reduces plans to their titles in list order, so one comparison covers both the selection and the
// sorting.
std::vector<QString> titles(const std::vector<EnginePlan>& plans)
{
    std::vector<QString> out;
    for (const EnginePlan& plan : plans) {
        out.push_back(plan.title);
    }
    return out;
}

TEST_F(PlanningCenterClientTest, PlansComeInTheAppsOrderAcrossPages)
{
    serve(manyPlans());
    struct Case {
        const char* filter;
        const char* count;
        std::vector<QString> titles;
    };
    // Upcoming plans are expected nearest first, past plans most recent first, and all plans from
    // the latest date down. A count of 3 needs more than one page of two, while a count of 100
    // exceeds the seven plans and returns them all. An empty filter with an empty count lists the
    // four upcoming plans.
    const Case cases[] = {
        { "future", "3", { u"Plan 5"_s, u"Plan 10"_s, u"Plan 20"_s } },
        { "", "", { u"Plan 5"_s, u"Plan 10"_s, u"Plan 20"_s, u"Plan 30"_s } },
        { "past", "2", { u"Plan -3"_s, u"Plan -9"_s } },
        { "all", "100",
            { u"Plan 30"_s, u"Plan 20"_s, u"Plan 10"_s, u"Plan 5"_s, u"Plan -3"_s, u"Plan -9"_s, u"Plan -40"_s } },
    };
    for (const Case& c : cases) {
        const RouteAnswer answer = sent(
            cvl::helper::plansAnswer(config(), u"st-1"_s, QString::fromUtf8(c.filter), QString::fromUtf8(c.count)));
        // The assertion ends the test with the body printed, before a failure body could reach the
        // decoder for plans.
        ASSERT_EQ(answer.status, 200) << c.filter << " " << bodyText(answer).toStdString();
        const auto plans = engineJSONDecoder.decode<TypedEngineClient::PlansResponse>(bodyText(answer)).plans;
        EXPECT_EQ(titles(plans), c.titles) << c.filter;
        // Guards the front() calls below, which need at least one plan.
        ASSERT_FALSE(plans.empty());
        // The plans are set by day offsets, so the check is that the date parses rather than that
        // it has a fixed value.
        EXPECT_TRUE(QDateTime::fromString(plans.front().sortDate, Qt::ISODate).isValid());
        EXPECT_FALSE(plans.front().dates.isEmpty());
    }
    // A filter outside the known names is the caller's mistake, so it gets 400 rather than the 502
    // used for upstream failures.
    const RouteAnswer unknown = sent(cvl::helper::plansAnswer(config(), u"st-1"_s, u"upcoming"_s, u"3"_s));
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.body.value(u"code"_s).toString(), u"invalid_filter"_s);

    // Three types over pages of two.
    serve(PlanningCenterStandinOptions::demo());
    const RouteAnswer types = sent(cvl::helper::serviceTypesAnswer(config()));
    ASSERT_EQ(types.status, 200);
    const auto decoded = engineJSONDecoder.decode<TypedEngineClient::ServiceTypesResponse>(bodyText(types));
    // Compares order as well as content, so pages joined in the wrong order would fail.
    EXPECT_EQ(decoded.serviceTypes,
        (std::vector<EngineServiceType> { { u"st-sunday"_s, u"Sunday Morning"_s }, { u"st-youth"_s, u"Youth Night"_s },
            { u"st-christmas"_s, u"Christmas Eve"_s } }));
}

TEST_F(PlanningCenterClientTest, PlanSongsAreTheSongItemsWithTheirArrangements)
{
    PlanningCenterStandinOptions options = PlanningCenterStandinOptions::demo();
    // Songs, headers and media spread over pages of two, each page with its own included records.
    options.maxPerPage = 2;
    serve(options);
    const RouteAnswer answer = sent(cvl::helper::planSongsAnswer(config(), u"st-sunday"_s, u"plan-sun-next"_s));
    ASSERT_EQ(answer.status, 200) << bodyText(answer).toStdString();
    const auto songs = engineJSONDecoder.decode<TypedEngineClient::PlanSongsResponse>(bodyText(answer)).songs;
    // The checks below index up to songs[2], so a shorter list has to end the test here.
    ASSERT_EQ(songs.size(), 3u);

    // The whole record is compared, so a field left unset here must also be absent from the
    // decoded song.
    EnginePlanSong wayMaker { u"Way Maker"_s, u"E"_s };
    wayMaker.bpm = 68;
    wayMaker.timeSignature = u"6/8"_s;
    wayMaker.length = 312;
    // The sequence keeps its repeats: Chorus is expected three times, in playing order.
    wayMaker.sections = std::vector<QString> { u"Intro"_s, u"Verse 1"_s, u"Chorus"_s, u"Verse 2"_s, u"Chorus"_s,
        u"Bridge"_s, u"Chorus"_s };
    // One item id is expected under both names, the second being serviceItemID.
    wayMaker.pcoItemID = u"item-101"_s;
    wayMaker.serviceItemID = u"item-101"_s;
    wayMaker.pcoSongID = u"song-11"_s;
    wayMaker.pcoArrangementID = u"arr-11a"_s;
    EXPECT_EQ(songs[0], wayMaker);
    EXPECT_EQ(songs[1].title, u"Goodness of God"_s);
    // Cornerstone sits after a media item, on the last page, with its key from the arrangement's key.
    EXPECT_EQ(songs[2].title, u"Cornerstone"_s);
    EXPECT_EQ(songs[2].key, u"C"_s);
    EXPECT_EQ(songs[2].bpm, 72.0);

    // The records a generation reads are the same.
    EXPECT_EQ(cvl::helper::fetchPlanSongs(config(), u"st-sunday"_s, u"plan-sun-next"_s), songs);
}

TEST_F(PlanningCenterClientTest, MissingTempoKeyAndArrangementStayAbsent)
{
    // Two kinds of gap are covered: this item has a song and an arrangement id but no details,
    // while the next has only its own id and title.
    PlanningCenterItem bare = songItem("i1", "Bare Song");
    bare.arrangementId = "arr-1"; // no bpm, meter, length or sequence
    PlanningCenterItem noSong;
    noSong.id = "i2";
    noSong.title = "Item Title Only";
    PlanningCenterStandinOptions options;
    // The braces nest as service type, plans and items; the plan has an empty title and lies four
    // days ahead, so the future filter finds it.
    options.serviceTypes = { { "st-1", "Sunday", { { "p1", "", 4, { bare, noSong } } } } };
    serve(options);

    const RouteAnswer answer = sent(cvl::helper::planSongsAnswer(config(), u"st-1"_s, u"p1"_s));
    ASSERT_EQ(answer.status, 200) << bodyText(answer).toStdString();
    const auto songs = engineJSONDecoder.decode<TypedEngineClient::PlanSongsResponse>(bodyText(answer)).songs;
    ASSERT_EQ(songs.size(), 2u);
    // The key is expected to be an empty string, while tempo, meter, length and sections stay
    // unset.
    EnginePlanSong expected { u"Bare Song"_s, QString() };
    expected.pcoItemID = expected.serviceItemID = u"i1"_s;
    expected.pcoSongID = u"song-i1"_s;
    expected.pcoArrangementID = u"arr-1"_s;
    EXPECT_EQ(songs[0], expected);
    // With no song behind the item, its own title is used.
    EXPECT_EQ(songs[1].title, u"Item Title Only"_s);
    // Absent has to mean no value at all, so that a missing tempo is not taken for a tempo of 0.
    EXPECT_FALSE(songs[1].pcoSongID.has_value());
    EXPECT_FALSE(songs[1].bpm.has_value());

    // A plan with no title is listed with an empty one, for the plans screen's own label.
    const RouteAnswer plans = sent(cvl::helper::plansAnswer(config(), u"st-1"_s, u"future"_s, u"5"_s));
    ASSERT_EQ(plans.status, 200);
    // QString compares null and empty as equal, so either passes. at(0) throws on an empty list,
    // which fails the test.
    EXPECT_EQ(engineJSONDecoder.decode<TypedEngineClient::PlansResponse>(bodyText(plans)).plans.at(0).title, QString());
}

TEST_F(PlanningCenterClientTest, FailuresCarryTheProtocolsCodesAndNeverTheSecret)
{
    serve(PlanningCenterStandinOptions::demo());
    struct Case {
        const char* name;
        std::function<void(PlanningCenterConfig&)> arrange;
        const char* code;
        int status;
    };
    const Case cases[] = {
        { "wrong secret", [](PlanningCenterConfig& c) { c.secret = u"wrong"_s; }, "pco_credentials_rejected", 401 },
        { "no secret", [](PlanningCenterConfig& c) { c.secret.clear(); }, "pco_credentials_rejected", 401 },
        { "revoked", [this](PlanningCenterConfig&) { m_standin->setScenarios({ .rejectCredentials = true }); },
            "pco_credentials_rejected", 401 },
        { "no Services access", [this](PlanningCenterConfig&) { m_standin->setScenarios({ .denyAccess = true }); },
            "pco_access_denied", 403 },
        { "nobody listening",
            [](PlanningCenterConfig& c) { c.apiBase = u"http://127.0.0.1:%1"_s.arg(cvl::test::unusedLoopbackPort()); },
            "pco_connection_failed", 502 },
        { "plain http beyond loopback", [](PlanningCenterConfig& c) { c.apiBase = u"http://example.com"_s; },
            "pco_connection_failed", 502 },
        { "rate limited past the tries",
            [this](PlanningCenterConfig&) {
                // The one-second waits go to the recording hook, so using up the client's tries
                // takes no real waiting.
                m_standin->setScenarios({ .rateLimitedRequests = 10, .retryAfterSeconds = 1 });
            },
            "pco_request_failed", 503 },
        { "unknown plan", [](PlanningCenterConfig&) {}, "pco_request_failed", 502 },
    };
    for (const Case& c : cases) {
        m_standin->setScenarios({});
        // The local name hides the method, hence the explicit this.
        PlanningCenterConfig config = this->config();
        c.arrange(config);
        // The unknown plan needs the songs route; the other cases fail on the simpler list of
        // service types.
        const RouteAnswer answer = std::string(c.name) == "unknown plan"
            ? sent(cvl::helper::planSongsAnswer(config, u"st-sunday"_s, u"no-such-plan"_s))
            : sent(cvl::helper::serviceTypesAnswer(config));
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_FALSE(bodyText(answer).contains(QByteArray::fromStdString(secret)));

        // The app's client: a structured failure with the code, never a refused bearer to refresh.
        const TypedEngineClientError error = clientErrorFor(answer);
        // Must hold before the payload is dereferenced on the next line.
        ASSERT_EQ(error.kind(), TypedEngineClientError::Kind::structuredFailure);
        EXPECT_EQ(error.payload()->code, QString::fromUtf8(c.code));
        EXPECT_FALSE(TypedEngineClient::isAuthFailure(TypedEngineClient::decodeErrorResponse(bodyText(answer))));
        // The plans screen opens the reconnect sheet on this wording (its code is no "http_401").
        const bool rejected = error.errorDescription().toLower().contains(u"planning center credentials were rejected"_s);
        // Both 401 and 403 have to carry the wording, so denied access also leads to reconnecting;
        // the 502 and 503 failures must not.
        EXPECT_EQ(rejected, c.status == 401 || c.status == 403);

        // The throwing variant supplies an EngineFailure to write in the other form, which must
        // not hold the secret either. In the unknown plan case this fetch succeeds, as only the
        // plan id was wrong, so no exception is required here.
        try {
            (void)cvl::helper::fetchServiceTypes(config);
        } catch (const EngineFailure& thrown) {
            EXPECT_FALSE(cvl::helper::failureBody(thrown, cvl::helper::FailureForm::request)
                             .contains(QByteArray::fromStdString(secret)));
        }
    }
    // Successful answers hold no secret either.
    m_standin->setScenarios({});
    // The list is built in full before the loop begins, so all three requests are made first and
    // their answers checked afterwards.
    for (const RouteAnswer& answer : { sent(cvl::helper::serviceTypesAnswer(config())),
             sent(cvl::helper::plansAnswer(config(), u"st-sunday"_s, u"all"_s, u"10"_s)),
             sent(cvl::helper::planSongsAnswer(config(), u"st-sunday"_s, u"plan-sun-next"_s)) }) {
        EXPECT_EQ(answer.status, 200);
        EXPECT_FALSE(bodyText(answer).contains(QByteArray::fromStdString(secret)));
    }
}

TEST_F(PlanningCenterClientTest, RateLimitIsWaitedOutWithinItsBounds)
{
    serve(PlanningCenterStandinOptions::demo());
    m_standin->setScenarios({ .rateLimitedRequests = 2, .retryAfterSeconds = 7 });
    // Two refusals and then the answer: three requests in total, with a wait of 7 seconds after
    // each refusal. The two waits add up to 14 seconds, which the bound allows.
    EXPECT_EQ(cvl::helper::fetchServiceTypes(config()).size(), 3u);
    EXPECT_EQ(m_waits, (std::vector<std::chrono::milliseconds> { 7s, 7s }));
    EXPECT_EQ(m_standin->requests().size(), 3u);

    // A Retry-After beyond what is left to wait fails at once instead of holding the app.
    m_waits.clear();
    // One refusal is enough, because 31 seconds is already more than the client may wait.
    m_standin->setScenarios({ .rateLimitedRequests = 1, .retryAfterSeconds = 31 });
    try {
        (void)cvl::helper::fetchServiceTypes(config());
        // Reached only if the fetch returns; without it, a client that waited and then succeeded
        // would pass unnoticed.
        FAIL() << "a rate limit longer than the bound was waited out";
    } catch (const EngineFailure& error) {
        EXPECT_EQ(error.code, u"pco_request_failed"_s);
        // The details hold text, so the status is compared as "429" and not as a number.
        EXPECT_EQ(error.details.value(u"pco_status"_s).toString(), u"429"_s);
        // Planning Center's own wait, so the user is told when to try again.
        EXPECT_EQ(error.details.value(u"retry_after_seconds"_s).toString(), u"31"_s);
    }
    // An empty log shows that the client gave up before waiting, not after a shortened wait.
    EXPECT_TRUE(m_waits.empty());
}

// Whatever number of seconds a Retry-After names, the wait is bounded before it is added up: one near
// the largest integer overflowed into a wait that passed the bound and held the engine's worker.
TEST_F(PlanningCenterClientTest, AnyRetryAfterBeyondTheBoundFailsAtOnce)
{
    // The values are the largest signed 64-bit integer, one more than it, a number too long for 64
    // bits, 2^62, and 31 as the plain case. Turned into milliseconds, 2^62 × 1000 is a multiple of
    // 2^64, so wrapped 64-bit arithmetic would give 0 and look like no wait at all.
    for (const char* retryAfter :
        { "9223372036854775807", "9223372036854775808", "99999999999999999999999", "4611686018427387904", "31" }) {
        SCOPED_TRACE(retryAfter);
        m_server = std::make_unique<cvl::test::LoopbackHttpServer>();
        // The handler refuses every request, so a client that did wait would be refused again. The
        // pointer is captured by value and refers to a string literal, which outlives the server.
        m_server->server().Get(".*", [retryAfter](const httplib::Request&, httplib::Response& response) {
            response.status = 429;
            response.set_header("Retry-After", retryAfter);
        });
        m_port = m_server->start();
        m_waits.clear();
        try {
            (void)cvl::helper::fetchServiceTypes(config());
            FAIL() << "a rate limit longer than the bound was waited out";
        } catch (const EngineFailure& error) {
            EXPECT_EQ(error.code, u"pco_request_failed"_s);
            EXPECT_EQ(error.details.value(u"pco_status"_s).toString(), u"429"_s);
        }
        EXPECT_TRUE(m_waits.empty());
        // Stopped before the next pass replaces it with a new server.
        m_server->stop();
    }
}

TEST_F(PlanningCenterClientTest, AStalledAnswerTimesOut)
{
    serve(PlanningCenterStandinOptions::demo());
    m_standin->setScenarios({ .stallReplies = true });
    PlanningCenterConfig config = this->config();
    // Far below the fixture's usual 5 seconds, so the test is quick and shows that the configured
    // timeout is the one applied.
    config.timeout = 300ms;
    const auto started = std::chrono::steady_clock::now();
    const RouteAnswer answer = sent(cvl::helper::plansAnswer(config, u"st-sunday"_s, u"future"_s, u"25"_s));
    // Leaves a slow machine plenty of room, yet a client that ignored the 300 ms and waited the
    // usual 5 seconds would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // A timeout has its own status and code, apart from the 502 of a failed connection.
    EXPECT_EQ(answer.status, 504);
    EXPECT_EQ(answer.body.value(u"code"_s).toString(), u"pco_request_timeout"_s);
}

// Answers no Planning Center should give, from the test's own server.
TEST(PlanningCenterClientAnswers, AnUnreadableAnswerFailsTheWholeList)
{
    cvl::test::LoopbackHttpServer elsewhere;
    // Atomic because the handler counts on a server thread while the test reads from its own.
    std::atomic<int> elsewhereRequests { 0 };
    elsewhere.server().Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        ++elsewhereRequests;
        response.set_content(R"({"data":[]})", "application/json");
    });
    const int elsewherePort = elsewhere.start();

    cvl::test::LoopbackHttpServer server;
    std::string firstPage; // the body of the first page; every later page is the second
    std::string secondPage;
    // Only the presence of an offset matters, not its value. The bodies are captured by reference,
    // so each case swaps them without restarting the server.
    server.server().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.has_param("offset") ? secondPage : firstPage, "application/json");
    });
    const int port = server.start();
    // Contains the port, so it can be built only after the server has started.
    const std::string next = "http://127.0.0.1:" + std::to_string(port) + "/services/v2/service_types?offset=1";
    const std::string goodPage
        = R"({"data":[{"type":"ServiceType","id":"1","attributes":{"name":"A"}}],"links":{"next":")" + next + R"("}})";

    struct Case {
        const char* name;
        std::string first;
        std::string second;
    };
    // Each case breaks one thing. In "second page broken" the first page is fine, so the fault
    // appears only after one type has been read. In "next page elsewhere" the link names the other
    // server, and the second body is valid, so a client that kept the offset but asked its own
    // server would wrongly succeed. In "next page forever" the second page links to itself, so the
    // client has to stop by its own limit.
    const Case cases[] = {
        { "not JSON", "<html>Service Unavailable</html>", "" },
        { "data not a list", R"({"data":{}})", "" },
        { "resource without id", R"({"data":[{"type":"ServiceType","attributes":{"name":"A"}}]})", "" },
        { "name not text", R"({"data":[{"type":"ServiceType","id":"1","attributes":{"name":7}}]})", "" },
        { "second page broken", goodPage, R"({"data":[{"type":"ServiceType","id":"2","attributes":[]}]})" },
        { "next page elsewhere",
            R"({"data":[],"links":{"next":"http://127.0.0.1:)" + std::to_string(elsewherePort)
                + R"(/services/v2/service_types?offset=1"}})",
            R"({"data":[{"type":"ServiceType","id":"2","attributes":{"name":"B"}}]})" },
        { "next page forever", goodPage, goodPage },
    };
    PlanningCenterConfig config;
    config.apiBase = u"http://127.0.0.1:%1"_s.arg(port);
    config.appId = u"id"_s;
    config.secret = QString::fromStdString(secret);
    for (const Case& c : cases) {
        // Both bodies are set before the request, since one call may read both pages.
        firstPage = c.first;
        secondPage = c.second;
        const RouteAnswer answer = sent(cvl::helper::serviceTypesAnswer(config));
        EXPECT_EQ(answer.status, 502) << c.name;
        EXPECT_EQ(answer.body.value(u"code"_s).toString(), u"pco_request_failed"_s) << c.name;
        // No partial list may come back, even when the first page was readable.
        EXPECT_FALSE(answer.body.contains(u"service_types"_s)) << c.name;
    }
    // Requests carry the credentials, so following the link even once would have sent them to the
    // other port.
    EXPECT_EQ(elsewhereRequests.load(), 0) << "the credentials went to another server";
}

TEST(PlanningCenterClientAnswers, AnUntrustedCertificateIsRefused)
{
    const std::string cert = cvl::test::fixturePath(u"helper/planningcenter/untrusted-cert.pem"_s).toStdString();
    const std::string key = cvl::test::fixturePath(u"helper/planningcenter/untrusted-key.pem"_s).toStdString();
    httplib::SSLServer server(cert.c_str(), key.c_str());
    // Stops here if the certificate or key could not be loaded; otherwise a failed connection
    // below would prove nothing about trust.
    ASSERT_TRUE(server.is_valid());
    std::atomic<int> answered { 0 };
    server.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        ++answered;
        response.set_content(R"({"data":[]})", "application/json");
    });
    // Binding comes first, on the test's thread, so the port is known before the config is made.
    // The listening call blocks, so it gets a thread of its own.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    // Waits until the server is really running, so that both the request and the later stop() meet
    // a live server.
    while (!server.is_running()) {
        std::this_thread::yield();
    }
    PlanningCenterConfig config;
    config.apiBase = u"https://127.0.0.1:%1"_s.arg(port);
    config.appId = u"id"_s;
    config.secret = QString::fromStdString(secret);
    const RouteAnswer answer = sent(cvl::helper::serviceTypesAnswer(config));
    // Stopping makes the listening call return, which lets join() finish. A std::thread still
    // joinable when destroyed would terminate the program.
    server.stop();
    thread.join();
    EXPECT_EQ(answer.body.value(u"code"_s).toString(), u"pco_connection_failed"_s);
    // No handler ran, so the client broke off during the TLS handshake, before sending a request
    // with the credentials.
    EXPECT_EQ(answered.load(), 0);
}

TEST(PlanningCenterConfig, FromTheHelpersEnvironment)
{
    // Covers the defaults: the space and newline around the app id are trimmed, the public API
    // address is used when none is given, and a missing secret becomes an empty string.
    const PlanningCenterConfig fallback = PlanningCenterConfig::fromEnvironment({ { "PCO_APP_ID", " app \n" } });
    EXPECT_EQ(fallback.apiBase, u"https://api.planningcenteronline.com"_s);
    EXPECT_EQ(fallback.appId, u"app"_s);
    EXPECT_TRUE(fallback.secret.isEmpty());
    const PlanningCenterConfig given = PlanningCenterConfig::fromEnvironment(
        { { "CORVALUNE_PLANNING_CENTER_API_BASE", "http://127.0.0.1:4000" }, { "PCO_SECRET", "s" } });
    EXPECT_EQ(given.apiBase, u"http://127.0.0.1:4000"_s);
    EXPECT_EQ(given.secret, u"s"_s);
}

} // namespace
