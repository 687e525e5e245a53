// The transport preview's sessions on an injected clock: their song and length from the files, the
// silent preview named as such, the position following the clock, and one session sounding at a time.

#include "helper/playback/PlaybackSessions.h"
#include "PlaybackTestSupport.h"
#include "helper/common/StemFixtures.h"

#include "protocol/playback/PlaybackSessionCreateRequest.h"
#include "protocol/playback/PlaybackSessionEndpointResponse.h"

#include "support/json/JsonDecoder.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;
using namespace cvl::helper;
using cvl::test::writeCorrupt;
using cvl::test::writeWav;
using Status = PlaybackSessionStatus::Kind;

namespace {

// An output that only notes what the session asked of it.
struct OutputLog {
    std::vector<std::string> calls;
};

class RecordingOutput final : public PreviewOutput {
public:
    explicit RecordingOutput(std::shared_ptr<OutputLog> log)
        : m_log(std::move(log))
    {
    }
    QString driverName() const override { return u"test_device"_s; }
    void start(qint64 positionMs) override { m_log->calls.push_back("start " + std::to_string(positionMs)); }
    void fadeOut(qint64 durationMs) override { m_log->calls.push_back("fade " + std::to_string(durationMs)); }
    void halt() override { m_log->calls.push_back("halt"); }

private:
    std::shared_ptr<OutputLog> m_log;
};

QByteArray createBody(const QString& folder, std::optional<QString> title = std::nullopt)
{
    PlaybackSessionCreateRequest request;
    request.stemsPath = folder;
    request.autoCreateManifest = true;
    request.title = std::move(title);
    request.masterGainDb = -30.0;
    return QJsonDocument(request.toJson()).toJson();
}

class PlaybackSessionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        song = root.path() + u"/Gratitude"_s;
        writeWav(song + u"/Click.wav"_s, 200.25, 48000);
        writeWav(song + u"/Stems/Bass.wav"_s, 198, 48000);
        writeCorrupt(song + u"/Keys.wav"_s);
    }

    // The state a reply carries, after a trip through the app's decoder.
    static PlaybackSessionState stateOf(const OrFailure<PlaybackSessionState>& answer)
    {
        EXPECT_TRUE(std::holds_alternative<PlaybackSessionState>(answer));
        const auto* state = std::get_if<PlaybackSessionState>(&answer);
        const PlaybackSessionEndpointResponse response { true,
            state ? std::optional(PlaybackSessionResponseData { *state }) : std::nullopt, std::nullopt };
        const auto decoded = PlaybackSessionEndpointResponse::fromJson(cvl::json::Value(QJsonValue(response.toJson())));
        EXPECT_EQ(decoded, response);
        EXPECT_TRUE(decoded.ok);
        return decoded.data ? decoded.data->session : PlaybackSessionState {};
    }

    QString create(PlaybackSessions& sessions, const QString& folder)
    {
        return stateOf(sessions.create(createBody(folder))).sessionId.value_or(QString());
    }

    QTemporaryDir root;
    QString song;
    qint64 now = 1000;
    PlaybackSessions::Clock clock = [this] { return now; };
};

TEST_F(PlaybackSessionsTest, SilentPreviewTakesItsSongAndLengthFromTheFiles)
{
    PlaybackSessions sessions([](const PreviewProgram&) { return nullptr; }, clock);
    const PlaybackSessionState created = stateOf(sessions.create(createBody(song)));
    EXPECT_EQ(created.status, PlaybackSessionStatus(Status::created));
    EXPECT_EQ(created.durationMs, 200250) << "the longest readable stem";
    EXPECT_EQ(created.currentSongTitle, u"Gratitude"_s) << "the folder's name when the request has no title";
    EXPECT_EQ(created.driver, u"silent_preview"_s);
    EXPECT_EQ(created.safety->hardwareOpened, false);
    EXPECT_EQ(created.positionMs, 0);

    const QString other = root.path() + u"/Short Song"_s;
    writeWav(other + u"/Click.wav"_s, 64.5, 44100);
    const PlaybackSessionState titled = stateOf(sessions.create(createBody(other, u"  Build My Life "_s)));
    EXPECT_EQ(titled.durationMs, 64500);
    EXPECT_EQ(titled.currentSongTitle, u"Build My Life"_s);
}

TEST_F(PlaybackSessionsTest, PositionFollowsTheClockThroughTheTransport)
{
    auto log = std::make_shared<OutputLog>();
    PlaybackSessions sessions(
        [log](const PreviewProgram& program) {
            EXPECT_EQ(program.stemPaths.size(), 2U) << "the damaged stem is not played";
            EXPECT_EQ(program.sampleRate, 48000);
            EXPECT_DOUBLE_EQ(program.gainDb, -30.0);
            return std::make_unique<RecordingOutput>(log);
        },
        clock);
    const QString id = create(sessions, song);
    const auto positionAfter = [&](const char* command, qint64 advanceMs) {
        now += advanceMs;
        return stateOf(command ? sessions.command(id, QString::fromUtf8(command)) : sessions.status(id));
    };

    EXPECT_EQ(positionAfter("prepare", 0).status, PlaybackSessionStatus(Status::ready));
    EXPECT_EQ(positionAfter("play", 500).positionMs, 0);
    PlaybackSessionState state = positionAfter(nullptr, 4200);
    EXPECT_EQ(state.positionMs, 4200);
    EXPECT_EQ(state.driver, u"test_device"_s);
    EXPECT_EQ(state.safety->playbackStarted, true);
    EXPECT_EQ(positionAfter("pause", 800).positionMs, 5000);
    EXPECT_EQ(positionAfter(nullptr, 60000).positionMs, 5000) << "a paused song stays where it is";
    EXPECT_EQ(positionAfter("play", 0).status, PlaybackSessionStatus(Status::playing));
    state = positionAfter("fade", 1000);
    EXPECT_EQ(state.status, PlaybackSessionStatus(Status::fading));
    EXPECT_EQ(state.positionMs, 6000);
    state = positionAfter(nullptr, PlaybackSessions::fadeMs);
    EXPECT_EQ(state.status, PlaybackSessionStatus(Status::stopped)) << "a fade ends in a stop";
    EXPECT_EQ(state.positionMs, 0);

    // Played to its end, the song stops by itself and goes back to the start.
    positionAfter("play", 0);
    state = positionAfter(nullptr, 200250 + 5000);
    EXPECT_EQ(state.status, PlaybackSessionStatus(Status::stopped));
    EXPECT_EQ(state.positionMs, 0);

    EXPECT_EQ(log->calls,
        (std::vector<std::string> { "start 0", "halt", "start 5000", "fade 3000", "halt", "start 0", "halt" }));

    const PlaybackSessionState closed = stateOf(sessions.close(id));
    EXPECT_EQ(closed.status, PlaybackSessionStatus(Status::disposed));
    EXPECT_EQ(closed.diagnostics->resourcesClosed, true);
    EXPECT_EQ(closed.driver, u"test_device"_s);
    const auto gone = cvl::test::refusalOf<PlaybackSessionEndpointResponse>(sessions.status(id));
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->first, 404);
}

TEST_F(PlaybackSessionsTest, OnlyOneSessionSounds)
{
    std::vector<std::shared_ptr<OutputLog>> logs;
    PlaybackSessions sessions(
        [&logs](const PreviewProgram&) {
            logs.push_back(std::make_shared<OutputLog>());
            return std::make_unique<RecordingOutput>(logs.back());
        },
        clock);
    const QString first = create(sessions, song);
    sessions.command(first, u"play"_s);
    now += 3000;
    // The screen forgets the first session when it makes a new one; the first must not go on playing.
    const QString second = create(sessions, song);
    EXPECT_EQ(logs[0]->calls, (std::vector<std::string> { "start 0", "halt" }));
    PlaybackSessionState state = stateOf(sessions.status(first));
    EXPECT_EQ(state.status, PlaybackSessionStatus(Status::paused));
    EXPECT_EQ(state.positionMs, 3000);

    sessions.command(second, u"play"_s);
    sessions.command(first, u"play"_s);
    EXPECT_EQ(stateOf(sessions.status(second)).status, PlaybackSessionStatus(Status::paused));
}

TEST_F(PlaybackSessionsTest, RefusesWhatCannotBePlayed)
{
    PlaybackSessions sessions([](const PreviewProgram&) { return nullptr; }, clock);
    QTemporaryDir empty;
    writeCorrupt(empty.path() + u"/Click.wav"_s);
    const struct {
        const char* name;
        OrFailure<PlaybackSessionState> answer;
        int httpStatus;
        QString code;
    } cases[] = {
        { "no playable audio", sessions.create(createBody(empty.path())), 422, u"PLAYBACK_NO_AUDIO"_s },
        { "folder not there", sessions.create(createBody(root.path() + u"/gone"_s)), 404, u"STEMS_FOLDER_NOT_FOUND"_s },
        { "not a create request", sessions.create(R"({"stems_path": "x", "driver": "Fake"})"), 400,
            u"INVALID_REQUEST"_s },
        { "unknown session", sessions.command(u"ps-404"_s, u"play"_s), 404, u"SESSION_NOT_FOUND"_s },
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        const auto sent = cvl::test::refusalOf<PlaybackSessionEndpointResponse>(refused.answer);
        ASSERT_TRUE(sent);
        const auto& [httpStatus, response] = *sent;
        EXPECT_EQ(httpStatus, refused.httpStatus);
        EXPECT_FALSE(response.ok);
        ASSERT_TRUE(response.error);
        EXPECT_EQ(response.error->code, refused.code);
    }
}

} // namespace

namespace {

// The real output, where the machine has one (a developer's desktop; CI has none and skips): the song
// starts, fades and is let go without hanging the caller. The stems are silent, so nothing is heard.
TEST_F(PlaybackSessionsTest, PulseOutputStartsFadesAndHalts)
{
    if (!pulseAudioDeviceAvailable()) {
        GTEST_SKIP() << "no audio device";
    }
    PlaybackSessions sessions(openPulsePreviewOutput, clock);
    const QString id = create(sessions, song);
    EXPECT_EQ(stateOf(sessions.status(id)).driver, u"pulseaudio"_s);
    EXPECT_EQ(stateOf(sessions.status(id)).safety->hardwareOpened, true);
    sessions.command(id, u"play"_s);
    sessions.command(id, u"fade"_s);
    sessions.command(id, u"play"_s);
    sessions.command(id, u"pause"_s);
    sessions.command(id, u"play"_s);
    EXPECT_EQ(stateOf(sessions.close(id)).status, PlaybackSessionStatus(Status::disposed));
}

} // namespace
