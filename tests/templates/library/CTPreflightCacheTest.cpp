/*
 * Drives the preflight cache through a fake client and watches its entries, the requests sent and
 * its log lines. A prewarm puts a warming entry in place at once and sends the request later from
 * the event loop, so the tests spin until the fake has seen it, answer it by index with succeed or
 * fail, and spin again until the entry or the log changes. The fingerprint, built from
 * modification time and size, decides whether a warming or warm file is asked about again and
 * whether an answer still counts.
 */
#include "TemplateTestSupport.h"

#include "templates/CTPreflightCache.h"

#include "engine/client/TypedEngineClientError.h"
#include "engine/host/EngineProcessError.h"
#include "support/json/DecodingError.h"
#include "support/log/LogCapture.h"

#include "common/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::test::FakePreflightClient;
using cvl::test::preflightResponse;
using cvl::test::spinUntil;
using State = CTPreflightCache::CacheState;

namespace {

class CTPreflightCacheTest : public ::testing::Test {
protected:
    // The destructor body runs before the members are destroyed, so the cache and the client still
    // exist while open requests are finished.
    ~CTPreflightCacheTest() override { m_client->finishUnanswered(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_als = m_dir.filePath(u"Sunday Set/Main.als"_s);
        cvl::test::writeFile(m_als);
        ASSERT_TRUE(cvl::test::setModificationTime(m_als, 1'700'000'000, 250));
    }

    CTPreflightCache& makeCache()
    {
        // A second call replaces the cache, and the lambdas read the fixture's fields when they
        // are called, so a test can change the token or the failure after this.
        m_cache = std::make_unique<CTPreflightCache>(
            m_client, [this] { return m_accessToken; },
            [this]() -> QCoro::Task<> {
                ++m_engineReadyCalls;
                // Thrown inside the coroutine, the failure reaches the cache when it awaits the
                // task.
                if (m_engineFailure) {
                    std::rethrow_exception(m_engineFailure);
                }
                co_return;
            },
            [this](const QString& path) -> std::optional<QString> {
                m_sandboxPaths.append(path);
                return u"sandbox-token"_s;
            });
        return *m_cache;
    }

    // Waits until the fake has seen `count` requests.
    [[nodiscard]] bool requestsReach(std::size_t count) const
    {
        // At least, not exactly: a surplus request must not hang the wait, so tests that need an
        // exact number compare it afterwards.
        return spinUntil([&] { return m_client->calls().size() >= count; });
    }

    // No entry gives an empty optional, which compares unequal to every state. makeCache has to
    // come first.
    [[nodiscard]] std::optional<State> stateOf(const QString& path) const
    {
        const auto found = m_cache->entries().constFind(path);
        return found == m_cache->entries().constEnd() ? std::nullopt : std::optional<State>(*found);
    }

    [[nodiscard]] QStringList lines() const { return m_log.messages(u"CTPreflightCache"_s); }

    QTemporaryDir m_dir;
    QString m_als;
    std::shared_ptr<FakePreflightClient> m_client = std::make_shared<FakePreflightClient>();
    std::unique_ptr<CTPreflightCache> m_cache;
    std::optional<QString> m_accessToken = u"access-1"_s;
    std::exception_ptr m_engineFailure;
    int m_engineReadyCalls = 0;
    QStringList m_sandboxPaths;
    cvl::LogCapture m_log;
};

} // namespace

TEST_F(CTPreflightCacheTest, WarmsOnceAndRefetchesOnlyWhenTheFileChanges)
{
    auto& cache = makeCache();
    cache.prewarm(u"Main"_s, m_als);
    cache.prewarm(u"Main"_s, m_als);
    EXPECT_EQ(stateOf(m_als), State::warming()) << "the entry is there before the request runs";
    ASSERT_TRUE(requestsReach(1));
    // One more turn of the loop gives a second request the chance to show up before the count is
    // checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(m_client->calls().size(), 1u);
    const auto& call = m_client->calls().front();
    EXPECT_EQ(call.templateID, u"Main"_s);
    EXPECT_EQ(call.alsPath, m_als);
    EXPECT_EQ(call.sandboxToken, u"sandbox-token"_s);
    EXPECT_EQ(call.accessToken, u"access-1"_s);
    EXPECT_EQ(m_engineReadyCalls, 1);
    // The 250 ns set in SetUp read as 256 here: near 1.7e18 a double moves in steps of 256, and
    // 250 goes to the nearest step. The part after the colon is the file size, 3 bytes.
    EXPECT_EQ(lines(),
        (QStringList { u"[ct-preflight] prewarm started template_id=Main path=Main.als fp=1700000000000000256:3"_s }))
        << "the second prewarm logs nothing";

    // Two track-role questions while the engine counts five to ask: both are reported as they are.
    m_client->succeed(0, preflightResponse(m_als, 2, 5));
    ASSERT_TRUE(spinUntil([&] { return stateOf(m_als) && stateOf(m_als)->isWarm(); }));
    EXPECT_EQ(lines().last(), u"[ct-preflight] prewarm complete questions=2 ask_user=5"_s);
    EXPECT_FALSE(cache.entry(m_als)->task.has_value());

    cache.prewarm(u"Main"_s, m_als);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_client->calls().size(), 1u) << "a warm, unchanged file is not asked again";

    cvl::test::writeFile(m_als, "saved again, longer");
    // Writing the file moved its time, so the old one is set again and the size alone makes the
    // difference.
    ASSERT_TRUE(cvl::test::setModificationTime(m_als, 1'700'000'000, 250));
    cache.prewarm(u"Main"_s, m_als);
    EXPECT_EQ(stateOf(m_als), State::warming());
    ASSERT_TRUE(requestsReach(2)) << "a new size is a new version";
}

TEST_F(CTPreflightCacheTest, AFailureIsRetriedByTheNextPrewarm)
{
    auto& cache = makeCache();
    cache.prewarm(u"Main"_s, m_als);
    ASSERT_TRUE(requestsReach(1));
    m_client->fail(0, TypedEngineClientError::authenticationRequired(u"Sign in again."_s));
    ASSERT_TRUE(spinUntil([&] { return stateOf(m_als) && stateOf(m_als)->isFailed(); }));
    EXPECT_EQ(stateOf(m_als), State::failed({ u"ct_preflight_auth_required"_s, u"Sign in again."_s, true }));
    EXPECT_EQ(lines().last(),
        u"[ct-preflight] prewarm failed path=Main.als code=ct_preflight_auth_required error=<private>"_s);

    // A failed entry does not hold back a prewarm of the unchanged file, as a warming or warm one
    // does.
    cache.prewarm(u"Main"_s, m_als);
    EXPECT_EQ(stateOf(m_als), State::warming());
    ASSERT_TRUE(requestsReach(2));
}

TEST_F(CTPreflightCacheTest, OnlyTheResultForTheCurrentVersionIsKept)
{
    // Both orders of arrival: the older request's answer never replaces the newer version's.
    for (const bool olderFirst : { true, false }) {
        SCOPED_TRACE(olderFirst ? "older answer first" : "newer answer first");
        // A new client starts the indexes at 0 again. Nothing stays open on the old one, since
        // each round answers both of its requests.
        m_client = std::make_shared<FakePreflightClient>();
        auto& cache = makeCache();
        m_log.clear();
        // Undoes the later time the first round left on the file.
        ASSERT_TRUE(cvl::test::setModificationTime(m_als, 1'700'000'000));
        cache.prewarm(u"Main"_s, m_als);
        ASSERT_TRUE(requestsReach(1));
        ASSERT_TRUE(cvl::test::setModificationTime(m_als, 1'700'000'100));
        cache.prewarm(u"Main"_s, m_als);
        ASSERT_TRUE(requestsReach(2));

        const auto newer = preflightResponse(u"newer"_s);
        if (olderFirst) {
            m_client->succeed(0, preflightResponse(u"older"_s));
            // The entry stays warming, so the log line is the one sign that the old answer has
            // been handled.
            ASSERT_TRUE(spinUntil([&] { return lines().last().contains(u"stale"_s); }));
            EXPECT_EQ(lines().last(), u"[ct-preflight] discarding stale warm result path=Main.als"_s);
            EXPECT_EQ(stateOf(m_als), State::warming());
            m_client->succeed(1, newer);
        } else {
            m_client->succeed(1, newer);
            ASSERT_TRUE(spinUntil([&] { return stateOf(m_als)->isWarm(); }));
            m_client->succeed(0, preflightResponse(u"older"_s));
        }
        // Waits for both answers to be handled, whatever their order; checked sooner, the state
        // could look right merely because the late answer had not arrived.
        ASSERT_TRUE(spinUntil([&] {
            return lines().filter(u"prewarm complete"_s).size() == 1 && lines().filter(u"stale"_s).size() == 1;
        }));
        EXPECT_EQ(stateOf(m_als), State::warm(newer));
        EXPECT_EQ(cache.entry(m_als)->fingerprint, u"1700000100000000000:3"_s);
    }
}

TEST_F(CTPreflightCacheTest, InvalidateWhileRequestsRunDropsTheirResults)
{
    auto& cache = makeCache();
    const QString other = m_dir.filePath(u"Other/Other.als"_s);
    cvl::test::writeFile(other);
    cache.prewarm(u"Main"_s, m_als);
    cache.prewarm(u"Other"_s, other);
    ASSERT_TRUE(requestsReach(2));

    cache.invalidate(m_als);
    cache.invalidate(other);
    EXPECT_TRUE(cache.entries().isEmpty()) << "observers lose the paths at once";
    cache.invalidate(m_als);
    EXPECT_EQ(lines().filter(u"invalidated"_s),
        (QStringList { u"[ct-preflight] invalidated path=Main.als"_s, u"[ct-preflight] invalidated path=Other.als"_s,
            u"[ct-preflight] invalidated path=Main.als"_s }))
        << "a path without an entry is logged too";

    // The success is dropped as stale, while the failure is still logged as one; neither brings an
    // entry back.
    m_client->succeed(0, preflightResponse(m_als));
    m_client->fail(1, TypedEngineClientError::invalidResponse());
    ASSERT_TRUE(
        spinUntil([&] { return lines().filter(u"stale"_s).size() == 1 && lines().filter(u"failed"_s).size() == 1; }));
    // The text after error= is cut off, as only the path and the code are fixed here.
    EXPECT_EQ(lines().filter(u"failed"_s).first().section(u" error="_s, 0, 0),
        u"[ct-preflight] prewarm failed path=Other.als code=none"_s);
    EXPECT_TRUE(cache.entries().isEmpty());
    EXPECT_FALSE(cache.entry(m_als).has_value());
}

TEST_F(CTPreflightCacheTest, FilesWithoutAVersionAreNotSent)
{
    auto& cache = makeCache();
    cache.prewarm(u"Main"_s, m_als);
    ASSERT_TRUE(requestsReach(1));
    // A copy, so that later changes in the cache show up in the comparison.
    const auto before = cache.entries();

    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    // The order matters: the second case writes the file the first one removed, then dates it one
    // day before 1970.
    const Case cases[] = {
        { "missing file", [&] { QFile::remove(m_als); } },
        { "modified before 1970",
            [&] {
                cvl::test::writeFile(m_als);
                ASSERT_TRUE(cvl::test::setModificationTime(m_als, -86400));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        m_log.clear();
        cache.prewarm(u"Main"_s, m_als);
        QCoreApplication::processEvents();
        ASSERT_EQ(lines().size(), 2);
        EXPECT_EQ(lines().at(0), u"[ct-preflight] fingerprint failed path=Main.als error=<private>"_s);
        EXPECT_EQ(lines().at(1), u"[ct-preflight] skip prewarm — file missing path=Main.als"_s);
        EXPECT_EQ(cache.entries(), before) << "the earlier entry stays as it was";
        EXPECT_EQ(m_client->calls().size(), 1u);
    }
}

TEST(CTPreflightCacheFingerprint, Text)
{
    struct Case {
        qint64 seconds;
        qint64 nanoseconds;
        qint64 size;
        std::optional<QString> text;
    };
    // A time of -1 s plus 999'999'999 ns is still 1 ns before 1970 and gives no text.
    // 10'000'000'000 s is 10^19 ns, too much for a signed 64-bit number but not for an unsigned
    // one. 18'446'744'074 s passes 2^64 ns, and the largest qint64 would overflow if it were
    // multiplied unchecked.
    const Case cases[] = {
        { 0, 0, 0, u"0:0"_s },
        { 1'700'000'000, 0, 4096, u"1700000000000000000:4096"_s },
        { -1, 0, 10, std::nullopt },
        { -1, 999'999'999, 10, std::nullopt },
        // 2^64 ns is about 18446744073.7 s: the year 2554.
        { 10'000'000'000, 0, 1, u"10000000000000000000:1"_s },
        { 18'446'744'074, 0, 1, std::nullopt },
        { std::numeric_limits<qint64>::max(), 0, 1, std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTPreflightCache::fingerprintText(c.seconds, c.nanoseconds, c.size), c.text) << c.seconds;
    }
}

TEST(CTPreflightCacheFailures, MapToCodeAndMessage)
{
    auto payload = EngineStructuredErrorPayload::make(u"ct_template_unreadable"_s, u"Cannot read the set."_s,
        u"corrupt"_s, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    struct Case {
        const char* name;
        std::exception_ptr error;
        State::Failed expected;
    };
    // A structured error keeps its own code and gets its third argument in brackets after the
    // message. The flag is set for the sign-in and engine-start failures and keeps its default in
    // the other rows.
    const Case cases[] = {
        { "structured", std::make_exception_ptr(TypedEngineClientError::structuredFailure(422, payload)),
            { u"ct_template_unreadable"_s, u"Cannot read the set. (corrupt)"_s } },
        { "auth", std::make_exception_ptr(TypedEngineClientError::authenticationRequired(u"Signed out."_s)),
            { u"ct_preflight_auth_required"_s, u"Signed out."_s, true } },
        { "status", std::make_exception_ptr(TypedEngineClientError::unexpectedStatus(500, u"Boom"_s)),
            { std::nullopt, TypedEngineClientError::unexpectedStatus(500, u"Boom"_s).errorDescription() } },
        { "engine start", std::make_exception_ptr(EngineProcessError::launchFailed(u"no helper"_s)),
            { std::nullopt, u"Engine launch failed: no helper"_s, true } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTPreflightCache::failureFor(c.error), c.expected) << c.name;
    }
    const auto invalid
        = CTPreflightCache::failureFor(std::make_exception_ptr(TypedEngineClientError::invalidResponse()));
    EXPECT_FALSE(invalid.code.has_value());
    EXPECT_FALSE(invalid.message.isEmpty());
}

TEST_F(CTPreflightCacheTest, AnEngineThatCannotStartFailsWithoutARequest)
{
    m_engineFailure = std::make_exception_ptr(EngineProcessError::startupTimedOut(45.9));
    // The access token is absent too, and still the engine's failure is the one reported.
    m_accessToken.reset();
    auto& cache = makeCache();
    cache.prewarm(u"Main"_s, m_als);
    ASSERT_TRUE(spinUntil([&] { return stateOf(m_als)->isFailed(); }));
    // 45.9 is cut to 45; rounding would give 46.
    EXPECT_EQ(stateOf(m_als), State::failed({ std::nullopt, u"Engine startup timed out after 45 seconds."_s, true }));
    EXPECT_TRUE(m_client->calls().empty());
    // The sandbox token is asked for even though no request follows.
    EXPECT_EQ(m_sandboxPaths, QStringList { m_als });
}

TEST_F(CTPreflightCacheTest, ACacheDroppedWhileARequestRunsIgnoresItsAnswer)
{
    makeCache().prewarm(u"Main"_s, m_als);
    ASSERT_TRUE(requestsReach(1));
    m_cache.reset();
    m_client->succeed(0, preflightResponse(m_als));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(lines().filter(u"complete"_s).isEmpty());

    // A prewarm whose request had not started yet never sends it.
    makeCache().prewarm(u"Main"_s, m_als);
    // Dropped before the event loop has run once, so the count below is still the single request
    // from the first half.
    m_cache.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_client->calls().size(), 1u);
}
