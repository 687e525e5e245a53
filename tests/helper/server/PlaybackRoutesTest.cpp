// The playback routes as the app reaches them: each answer, success or refusal, an envelope the app's
// records decode, with the status the app's client expects of it.

#include "common/LoopbackHttpServer.h"
#include "helper/common/StemFixtures.h"

#include "helper/server/EngineServer.h"

#include "protocol/playback/PlaybackReadinessEndpointResponse.h"
#include "protocol/playback/PlaybackSessionEndpointResponse.h"
#include "support/json/JsonDecoder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace cvl::helper;

namespace {

template <typename Envelope> Envelope decode(const httplib::Result& answer)
{
    EXPECT_TRUE(answer);
    return Envelope::fromJson(cvl::json::Value::parse(answer ? QByteArray::fromStdString(answer->body) : QByteArray()));
}

TEST(PlaybackRoutes, ReadinessAndASessionLifecycleOverHttp)
{
    QTemporaryDir stems;
    ASSERT_TRUE(stems.isValid());
    cvl::test::writeWav(stems.path() + u"/Click.wav"_s, 95.5, 48000);
    cvl::test::writeCorrupt(stems.path() + u"/Bass.wav"_s);

    cvl::test::LoopbackHttpServer engine;
    const EngineServerControl control = registerEngineRoutes(engine.server(), std::make_shared<EngineServerContext>());
    engine.start();
    httplib::Client client("127.0.0.1", engine.port());
    const auto readinessBody = [](const QString& folder) {
        return QStringLiteral(R"({"stems_path":"%1","auto_create_manifest":true,"routing_mode":"stereo",)"
                              R"("run_headroom_sweep":false,"probe_window_ms":1000,"probe_interval_seconds":30,)"
                              R"("probe_section_starts":true,"fail_on_clipping":false,"allow_path_output":false,)"
                              R"("view_model":true})")
            .arg(folder)
            .toStdString();
    };

    httplib::Result answer = client.Post("/playback/readiness", readinessBody(stems.path()), "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    const auto readiness = decode<PlaybackReadinessEndpointResponse>(answer);
    ASSERT_TRUE(readiness.data);
    EXPECT_EQ(readiness.data->readiness.status, PlaybackReadinessStatus::fail);
    EXPECT_EQ(readiness.data->readiness.issues.at(0).code, u"unreadable_stem"_s);

    answer = client.Post("/playback/readiness", readinessBody(stems.path() + u"/gone"_s), "application/json");
    EXPECT_EQ(answer->status, 404);
    EXPECT_EQ(decode<PlaybackReadinessEndpointResponse>(answer).error->code, u"STEMS_FOLDER_NOT_FOUND"_s);

    answer = client.Post("/playback/sessions",
        QStringLiteral(R"({"stems_path":"%1","auto_create_manifest":true,"routing_mode":"stereo","driver":"fake",)"
                       R"("master_gain_db":-30,"allow_path_output":false})")
            .arg(stems.path())
            .toStdString(),
        "application/json");
    EXPECT_EQ(answer->status, 201);
    const PlaybackSessionState created = decode<PlaybackSessionEndpointResponse>(answer).data->session;
    EXPECT_EQ(created.durationMs, 95500);
    const std::string path = "/playback/sessions/" + created.sessionId->toStdString();

    answer = client.Post(path + "/play", "{}", "application/json");
    EXPECT_EQ(decode<PlaybackSessionEndpointResponse>(answer).data->session.status,
        PlaybackSessionStatus(PlaybackSessionStatus::Kind::playing));
    answer = client.Delete(path);
    EXPECT_EQ(decode<PlaybackSessionEndpointResponse>(answer).data->session.status,
        PlaybackSessionStatus(PlaybackSessionStatus::Kind::disposed));
    answer = client.Get(path + "/status");
    EXPECT_EQ(answer->status, 404);
    EXPECT_EQ(decode<PlaybackSessionEndpointResponse>(answer).error->code, u"SESSION_NOT_FOUND"_s);
    control.stopJobs();
}

} // namespace
