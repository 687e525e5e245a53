// The analytics recorder and its HTTP client end to end, against a loopback stand-in service.
#include "LoopbackAnalyticsServer.h"

#include "analytics/Analytics.h"
#include "analytics/AnalyticsHttpClient.h"
#include "analytics/AnalyticsRecorder.h"

#include "common/TestSupport.h"
#include "support/settings/UserDefaults.h"
#include "testing/doubles/RecordingAnalyticsClient.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The expected distinct ID: "user_" and the 64 lowercase hex digits of the SHA-256 of the text.
// Callers pass the text as it is hashed, which is "supabase:" and the trimmed user ID, or the
// trimmed, lowercased mail address when there is no ID.
QString userId(const QString& hashed)
{
    return u"user_"_s
        + QString::fromLatin1(QCryptographicHash::hash(hashed.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Calls go from the recorder to the HTTP client and on to the loopback server, whose received
// entries the tests inspect. The client is dropped in TearDown while the server is still up,
// because its destructor delivers whatever is queued.
class AnalyticsClientTest : public ::testing::Test {
protected:
    void TearDown() override { m_client.reset(); }

    // Batches go out only on flush() (or at `flushAt`): the interval is out of reach of a test.
    AnalyticsHttpClient& makeClient(int flushAt = 1000)
    {
        // The old client goes first, so that it delivers its queue and is finished with the
        // identity store before its successor opens the same one.
        m_client.reset();
        AnalyticsHttpClient::Options options;
        options.flushInterval = 1h;
        options.flushAt = flushAt;
        options.identityStore = &m_identity;
        m_client = std::make_unique<AnalyticsHttpClient>(options);
        // The previous recorder was built over the client just destroyed, so it has to be replaced
        // as well. The new one needs configure() before it sends anything.
        m_recorder = AnalyticsRecorder(*m_client, m_defaults);
        return *m_client;
    }

    void configure(const QString& key, const QString& host)
    {
        // Stands in for the app's configuration lookup. Names other than the key and the host get
        // an empty string, and an empty key leaves the client not set up.
        m_recorder.configure([&](const QString& name) {
            if (name == Analytics::kApiKeyConfigurationKey) {
                return key;
            }
            return name == Analytics::kHostConfigurationKey ? host : QString();
        });
    }

    // Flushes and waits until the service holds `count` entries in all.
    QList<QJsonObject> flushAndWait(qsizetype count)
    {
        // The post arrives some time after flush() returns, hence the wait. The count covers
        // everything the server received in this test, from earlier clients too. A timeout only
        // records a failure and returns a shorter list, and surplus entries do not fail here, so
        // callers that need an exact number check the size before indexing.
        m_client->flush();
        EXPECT_TRUE(cvl::test::spinUntil([&] { return m_server.entries().size() >= count; }));
        return m_server.entries();
    }

    LoopbackAnalyticsServer m_server;
    cvl::UserDefaults m_defaults { QString() };
    // Held by the fixture rather than the client, so a second makeClient() finds the identity the
    // first one left, as a new run would.
    cvl::UserDefaults m_identity { QString() };
    std::unique_ptr<AnalyticsHttpClient> m_client;
    // Over the latest client and the test's switch.
    AnalyticsRecorder m_recorder;
};

TEST_F(AnalyticsClientTest, CapturePostsRedactedEventsToTheConfiguredHost)
{
    makeClient();
    configure(u"project-key-1"_s, m_server.host());

    AnalyticsProperties properties {
        { AnalyticsProperty::durationMs, AnalyticsValue(qint64 { 90061234 }) },
        { AnalyticsProperty::errorCode, AnalyticsValue(u"missing /home/anna/Set A/x.als"_s) },
        { AnalyticsProperty::includeStems, AnalyticsValue(true) },
        { AnalyticsProperty::songCount, AnalyticsValue(3) },
    };
    // Replaces the 3 given above, so the post must carry song_count 4.
    properties.insert_or_assign(AnalyticsProperty::songCount, AnalyticsValue(4));
    m_recorder.capture(AnalyticsEvent::generationCompleted, properties);
    m_recorder.capture(AnalyticsEvent::appOpened);

    const QList<QJsonObject> entries = flushAndWait(2);
    const auto posts = m_server.posts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].path, u"/batch"_s);
    EXPECT_EQ(posts[0].contentType, u"application/json"_s);
    EXPECT_EQ(posts[0].body.value(u"api_key"_s).toString(), u"project-key-1"_s);

    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].value(u"type"_s).toString(), u"capture"_s);
    EXPECT_EQ(entries[0].value(u"event"_s).toString(), u"generation_completed"_s);
    // The path is replaced as a whole, although it has a space in it ("Set A"), and the word
    // before it stays. Numbers and booleans keep their JSON types.
    EXPECT_EQ(entries[0].value(u"properties"_s).toObject(),
        (QJsonObject { { u"duration_ms"_s, 90061234 }, { u"error_code"_s, u"missing <redacted-path>"_s },
            { u"include_stems"_s, true }, { u"song_count"_s, 4 } }));
    EXPECT_EQ(entries[1].value(u"event"_s).toString(), u"app_opened"_s);
    EXPECT_EQ(entries[1].value(u"properties"_s).toObject(), QJsonObject());
    // Anonymous until identified, but one identity for both.
    EXPECT_FALSE(entries[0].value(u"distinct_id"_s).toString().isEmpty());
    EXPECT_EQ(entries[0].value(u"distinct_id"_s), entries[1].value(u"distinct_id"_s));
}

TEST_F(AnalyticsClientTest, DisabledSwitchSendsNothing)
{
    makeClient();
    configure(u"key"_s, m_server.host());

    // The recorder already exists at this point, so it has to look at the switch on each call and
    // not once when it is made.
    m_defaults.setBool(Analytics::kAnalyticsEnabledKey, false);
    m_recorder.capture(AnalyticsEvent::appOpened);
    m_recorder.identify(u"user-1"_s, u"anna@example.com"_s);
    m_client->flush();
    // Switched back on: only what comes now is sent; the batch shows nothing was queued before.
    m_defaults.setBool(Analytics::kAnalyticsEnabledKey, true);
    m_recorder.capture(AnalyticsEvent::planRefreshed);

    const QList<QJsonObject> entries = flushAndWait(1);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value(u"event"_s).toString(), u"plan_refreshed"_s);
    // A single post also shows that the earlier flush() sent no empty batch.
    EXPECT_EQ(m_server.posts().size(), 1);
}

TEST_F(AnalyticsClientTest, IdentifySendsOnlyAHashAndTheMailDomain)
{
    makeClient();
    configure(u"key"_s, m_server.host());

    // The ID takes precedence: it is trimmed, prefixed with "supabase:" and hashed, while the mail
    // address adds only its lowercased domain.
    m_recorder.identify(u"  0b7f-user \n"_s, u" Anna@Example.COM "_s);
    m_recorder.identify(QString(), u" Anna@Example.COM "_s);
    m_recorder.identify(u" "_s, u"  "_s); // nothing to identify by: not sent
    // This address has no @, the next has nothing before it and the one after has nothing behind
    // it. Each still identifies by ID but sends no email_domain.
    m_recorder.identify(u"u2"_s, u"anna"_s);
    m_recorder.identify(u"u3"_s, u"@example.com"_s);
    m_recorder.identify(u"u4"_s, u"anna@"_s);
    m_recorder.identify(u"u5"_s, u"a@b@c.org"_s);

    // Seven calls give six entries, since the blank one is dropped. The indexes below therefore
    // skip it.
    const QList<QJsonObject> entries = flushAndWait(6);
    ASSERT_EQ(entries.size(), 6);
    for (const QJsonObject& entry : entries) {
        EXPECT_EQ(entry.value(u"type"_s).toString(), u"identify"_s);
    }
    const QJsonObject exampleDomain { { u"email_domain"_s, u"example.com"_s } };
    EXPECT_EQ(entries[0].value(u"distinct_id"_s).toString(), userId(u"supabase:0b7f-user"_s));
    EXPECT_EQ(entries[0].value(u"properties"_s).toObject(), exampleDomain);
    EXPECT_EQ(entries[1].value(u"distinct_id"_s).toString(), userId(u"anna@example.com"_s));
    EXPECT_EQ(entries[1].value(u"properties"_s).toObject(), exampleDomain);
    EXPECT_EQ(entries[2].value(u"distinct_id"_s).toString(), userId(u"supabase:u2"_s));
    EXPECT_EQ(entries[2].value(u"properties"_s).toObject(), QJsonObject());
    EXPECT_EQ(entries[3].value(u"properties"_s).toObject(), QJsonObject());
    EXPECT_EQ(entries[4].value(u"properties"_s).toObject(), QJsonObject());
    EXPECT_EQ(entries[5].value(u"properties"_s).toObject(), (QJsonObject { { u"email_domain"_s, u"b@c.org"_s } }));

    // Nothing in the posts names the user in plain form.
    for (const auto& post : m_server.posts()) {
        const QByteArray body = QJsonDocument(post.body).toJson();
        EXPECT_FALSE(body.contains("0b7f-user"));
        // Lowercased first, as the address was given as "Anna". A hash cannot match by chance,
        // because "n" is not a hex digit.
        EXPECT_FALSE(body.toLower().contains("anna"));
    }
}

TEST_F(AnalyticsClientTest, IdentityIsKeptAcrossRunsUntilReset)
{
    makeClient();
    configure(u"key"_s, m_server.host());
    m_recorder.capture(AnalyticsEvent::appOpened);
    m_recorder.identify(u"user-1"_s, u"anna@example.com"_s);
    const QList<QJsonObject> first = flushAndWait(2);
    const QString anonymous = first[0].value(u"distinct_id"_s).toString();
    // The identify entry also carries the anonymous ID used until then, which ties the earlier
    // event to the user.
    EXPECT_EQ(first[1].value(u"anonymous_id"_s).toString(), anonymous);

    // A new run with the same store goes on as the identified user.
    makeClient();
    configure(u"key"_s, m_server.host());
    m_recorder.capture(AnalyticsEvent::appOpened);
    m_recorder.reset();
    m_recorder.capture(AnalyticsEvent::appOpened);
    // The server still holds the two entries of the first run, so this run's are at 2 and 3.
    const QList<QJsonObject> second = flushAndWait(4);
    EXPECT_EQ(second[2].value(u"distinct_id"_s).toString(), userId(u"supabase:user-1"_s));
    const QString afterReset = second[3].value(u"distinct_id"_s).toString();
    EXPECT_FALSE(afterReset.isEmpty());
    // Reset starts a fresh anonymous identity. Going back to the first one would join the new
    // events to the user who was just forgotten.
    EXPECT_NE(afterReset, anonymous);
    EXPECT_NE(afterReset, userId(u"supabase:user-1"_s));
    // An event was captured after the reset, so this also shows that the new anonymous ID is not
    // written under this key.
    EXPECT_FALSE(m_identity.contains(AnalyticsHttpClient::kDistinctIdKey));
}

TEST_F(AnalyticsClientTest, ResetForgetsTheStoredIdentityEvenWhenNeverSetUp)
{
    // Plants an identity as an earlier, configured run would have left it.
    m_identity.setString(AnalyticsHttpClient::kDistinctIdKey, userId(u"supabase:user-1"_s));
    makeClient();
    // The empty key means the client is never set up, yet reset() must still reach the store.
    configure(QString(), m_server.host());
    m_recorder.reset();
    EXPECT_FALSE(m_identity.contains(AnalyticsHttpClient::kDistinctIdKey));
}

TEST_F(AnalyticsClientTest, WithoutAKeyNothingIsSetUpOrSent)
{
    makeClient();
    configure(QString(), m_server.host());
    EXPECT_FALSE(m_client->isSetUp());
    m_recorder.capture(AnalyticsEvent::appOpened);
    m_client->flush();

    // Calls made before set-up are ignored, not held back for later.
    auto& client = makeClient();
    client.capture(u"app_opened"_s, {});
    client.setup({ u"key"_s, m_server.host() });
    // The second set-up has no effect: the post checked below carries "key", not "other-key".
    client.setup({ u"other-key"_s, m_server.host() }); // once per process
    client.capture(u"plan_refreshed"_s, {});
    const QList<QJsonObject> entries = flushAndWait(1);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value(u"event"_s).toString(), u"plan_refreshed"_s);
    EXPECT_EQ(m_server.posts()[0].body.value(u"api_key"_s).toString(), u"key"_s);
}

TEST_F(AnalyticsClientTest, SendsABatchOnceEnoughEventsAreWaiting)
{
    // The third capture reaches the limit and sends the batch by itself. No flush() is called here
    // and the interval is an hour, so nothing else could have sent it.
    auto& client = makeClient(3);
    client.setup({ u"key"_s, m_server.host() });
    client.capture(u"app_opened"_s, {});
    client.capture(u"pco_connected"_s, {});
    client.capture(u"service_selected"_s, { { u"service_type_id_hash"_s, u"ba7816bf8f01cfea"_s } });

    ASSERT_TRUE(cvl::test::spinUntil([&] { return !m_server.posts().isEmpty(); }));
    // The three events travel in one post, not one each.
    EXPECT_EQ(m_server.posts().size(), 1);
    EXPECT_EQ(m_server.entries().size(), 3);
}

TEST_F(AnalyticsClientTest, DestructionDeliversWhatIsStillQueued)
{
    auto& client = makeClient();
    client.setup({ u"key"_s, m_server.host() });
    client.capture(u"generation_started"_s, {});
    // The destructor waits for delivery, so the entry can be checked straight away without
    // spinning.
    m_client.reset();

    ASSERT_EQ(m_server.entries().size(), 1);
    EXPECT_EQ(m_server.entries()[0].value(u"event"_s).toString(), u"generation_started"_s);
}

TEST_F(AnalyticsClientTest, UnreachableHostDropsTheBatchQuietly)
{
    // The system picks a free port for the probe, which stops listening at the end of the block. A
    // connection to that port is then refused at once.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    AnalyticsHttpClient::Options options;
    options.flushInterval = 1h;
    // Far above the 5000 ms allowed below, so a destructor that waited out its full limit would
    // fail the test.
    options.shutdownWait = 10s;
    QElapsedTimer timer;
    // The timer runs across the inner block, so the client's destruction is part of the measured
    // time.
    timer.start();
    {
        AnalyticsHttpClient client(options);
        client.setup({ u"key"_s, u"http://127.0.0.1:%1"_s.arg(closedPort) });
        client.capture(u"app_opened"_s, {});
        client.flush();
    }
    // The refused connection ended the request; shutting down did not wait out its limit.
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(AnalyticsHttpClient, KeysTravelOnlyOverHttpsExceptToLoopback)
{
    struct Case {
        QString host;
        QString endpoint; // empty: refused
    };
    const Case cases[] = {
        { u"https://eu.analytics.example"_s, u"https://eu.analytics.example/batch"_s },
        { u"https://analytics.example/ingest/"_s, u"https://analytics.example/ingest/batch"_s },
        { u"HTTPS://analytics.example"_s, u"https://analytics.example/batch"_s },
        { u"http://127.0.0.1:8080"_s, u"http://127.0.0.1:8080/batch"_s },
        { u"http://localhost:9000"_s, u"http://localhost:9000/batch"_s },
        { u"http://[::1]:9000"_s, u"http://[::1]:9000/batch"_s },
        { u"http://analytics.example"_s, QString() },
        { u"http://192.168.1.20"_s, QString() },
        { u"ftp://analytics.example"_s, QString() },
        { u"analytics.example"_s, QString() },
        { QString(), QString() },
    };
    for (const Case& c : cases) {
        const auto endpoint = AnalyticsHttpClient::batchEndpoint(c.host);
        // A refused host yields no endpoint, which is turned into an empty string here to compare
        // with the table.
        EXPECT_EQ(endpoint ? endpoint->toString() : QString(), c.endpoint) << c.host.toStdString();
    }
    // The built-in host has to satisfy the same rule.
    EXPECT_TRUE(AnalyticsHttpClient::batchEndpoint(AnalyticsHttpClient::defaultHost()));

    AnalyticsHttpClient client({});
    // Set-up applies the rule as well: despite a valid key, the refused host leaves the client not
    // set up.
    client.setup({ u"key"_s, u"http://analytics.example"_s });
    EXPECT_FALSE(client.isSetUp());
}

} // namespace

// A recorder sends to the client and reads the switch in the defaults it was handed, never the
// process's: events redacted, identification only while allowed, reset always.
TEST(AnalyticsRecorderTest, EventsGoRedactedToTheHandedClientWhileTheHandedSwitchAllows)
{
    // This client keeps the calls in lists, so what the recorder passes on can be checked without
    // a server or a flush.
    cvl::RecordingAnalyticsClient client;
    cvl::UserDefaults defaults { QString() };
    const AnalyticsRecorder recorder(client, defaults);

    recorder.capture(AnalyticsEvent::generationCompleted,
        { { AnalyticsProperty::errorCode, AnalyticsValue(u"missing /home/anna/Set A/x.als"_s) } });
    recorder.capture(AnalyticsEvent::appOpened);
    defaults.setBool(Analytics::kAnalyticsEnabledKey, false);
    recorder.capture(AnalyticsEvent::appOpened);
    recorder.identify(u"u1"_s, u"anna@example.com"_s);
    recorder.reset(); // forgets whatever the switch says

    // Of three captures the last came with the switch off. The identify call was held back as
    // well, but the reset got through.
    ASSERT_EQ(client.events.size(), 2);
    EXPECT_EQ(client.events[0].first, u"generation_completed"_s);
    EXPECT_EQ(client.events[0].second, (QVariantMap { { u"error_code"_s, u"missing <redacted-path>"_s } }));
    EXPECT_EQ(client.events[1].first, u"app_opened"_s);
    EXPECT_TRUE(client.events[1].second.isEmpty());
    EXPECT_TRUE(client.identities.isEmpty());
    EXPECT_EQ(client.resets, 1);

    // One made without a client records nothing and forgets nothing, and is no fault.
    const AnalyticsRecorder none;
    // Even with a key on offer there is no client to set up, so this and the calls after it must
    // simply return.
    none.configure([](const QString&) { return u"key"_s; });
    none.capture(AnalyticsEvent::appOpened);
    none.identify(u"u1"_s, QString());
    none.reset();
}
