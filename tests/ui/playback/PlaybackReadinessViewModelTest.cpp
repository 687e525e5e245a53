// The readiness view model: the request it builds and the validation on the way, the check's
// state machine against a scripted client, the error texts and the safe playback gain.

#include "PlaybackFakes.h"

#include "ui/playback/PlaybackFormatting.h"
#include "ui/playback/PlaybackReadinessViewModel.h"

#include "common/TestSupport.h"
#include "engine/client/EngineTransportError.h"
#include "engine/client/TypedEngineClientError.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using cvl::test::FakeReadinessClient;
using State = PlaybackReadinessViewModel::State;

namespace {

// A successful reply holding nothing but a verdict. The data block is optional and has to be
// created before the status inside it can be set.
PlaybackReadinessEndpointResponse verdict(PlaybackReadinessStatus status)
{
    PlaybackReadinessEndpointResponse response;
    response.ok = true;
    response.data.emplace();
    response.data->readiness.status = status;
    return response;
}

// Sets the two gains of a reply separately. With the second one left out only safePlayGainDb can
// have a value, and passing nullopt first gives a reply that has only suggestedMasterGainDb.
PlaybackReadinessEndpointResponse withSafeGain(std::optional<double> safe, std::optional<double> legacy = {})
{
    PlaybackReadinessEndpointResponse response = verdict(PlaybackReadinessStatus::warning);
    response.data->readiness.gainStaging.emplace();
    response.data->readiness.gainStaging->safePlayGainDb = safe;
    response.data->readiness.gainStaging->suggestedMasterGainDb = legacy;
    return response;
}

// The model and the tests share one fake client: a test queues replies or failures on it, runs the
// check, then reads the model's state and the client's call count.
class ReadinessViewModel : public ::testing::Test {
protected:
    std::shared_ptr<FakeReadinessClient> client = std::make_shared<FakeReadinessClient>();
    PlaybackReadinessViewModel model { client };

    // Drives a check to its end. Tests that need to see the running state call runCheck()
    // themselves and hold the reply.
    void run() { cvl::test::runTask(model.runCheck()); }
    // Qt writes an object's keys in sorted order and the compact form has no spacing, so the whole
    // request can be compared as one string whatever order the fields were filled in.
    QString requestJson() const
    {
        return QString::fromUtf8(QJsonDocument(model.makeRequest().toJson()).toJson(QJsonDocument::Compact));
    }
};

TEST_F(ReadinessViewModel, RequestFromTheInputs)
{
    // Outer blanks are removed from the folder, the title and the numbers. The key consists of
    // blanks alone and so is left out of the request altogether.
    model.setStemsPath(u"  /Music/Sunday  "_s);
    model.setManifestPath(u"/Music/manifest.json"_s);
    model.setSongTitle(u"  Way Maker "_s);
    model.setSongKey(u"   "_s);
    model.setBpmText(u" 120 "_s);
    model.setRoutingMode(PlaybackRoutingMode::autopan);
    model.setRunHeadroomSweep(true);
    model.setRouteProbeGainText(u"-6.5"_s);
    // The device name is passed on exactly as given, blanks included, unlike the typed fields
    // above.
    model.setOutputDevice(u" Device "_s);

    // From stems: the manifest path stays out and the engine creates one.
    EXPECT_EQ(requestJson(),
        uR"({"allow_path_output":false,"auto_create_manifest":true,"bpm":120,"fail_on_clipping":false,)"
        uR"("output_device":" Device ","probe_interval_seconds":30,"probe_section_starts":true,"probe_window_ms":1000,)"
        uR"("route_probe_gain_db":-6.5,"routing_mode":"autopan","run_headroom_sweep":true,"stems_path":"/Music/Sunday",)"
        uR"("title":"Way Maker","view_model":true})"_s);

    // The manifest path entered earlier was kept, not discarded: switching the mode is enough to
    // bring it into the request and to turn automatic creation off.
    model.setExplicitManifestMode(true);
    model.setBpmText(QString());
    // Blank text means "no value" here and not zero or an error, so gain and title drop out of the
    // request just like the BPM that was cleared.
    model.setRouteProbeGainText(u"  "_s);
    model.setSongTitle(u"  "_s);
    model.setOutputDevice(std::nullopt);
    const PlaybackReadinessRequest request = model.makeRequest();
    EXPECT_EQ(request.manifestPath, u"/Music/manifest.json"_s);
    EXPECT_EQ(request.autoCreateManifest, false);
    EXPECT_EQ(request.title, std::nullopt);
    EXPECT_EQ(request.songKey, std::nullopt);
    EXPECT_EQ(request.bpm, std::nullopt);
    EXPECT_EQ(request.routeProbeGainDb, std::nullopt);
    EXPECT_EQ(request.outputDevice, std::nullopt);
}

// Inputs are checked in a fixed order: stems folder, manifest, gain, BPM. The first three cases
// each break two of them, and the message must belong to the earlier one.
TEST_F(ReadinessViewModel, ValidationReportsTheFirstFailingInput)
{
    struct Case {
        const char* name;
        QString stems;
        bool explicitManifest;
        QString manifest;
        QString gain;
        QString bpm;
        QString message;
    };
    // The messages quote the text as typed, which is why " 120 bpm " leaves two spaces after the
    // colon. A decimal comma is refused and not read as -6.5.
    const Case cases[] = {
        { "blank stems before manifest", u"  "_s, true, u""_s, u""_s, u""_s,
            u"Choose the local stems folder for this service."_s },
        { "manifest", u"/s"_s, true, u" \n"_s, u"abc"_s, u""_s, u"Choose an offline playback manifest JSON file."_s },
        { "gain before bpm", u"/s"_s, false, u""_s, u"abc"_s, u"fast"_s,
            u"Route probe gain must be a number in dB. Current value: abc"_s },
        { "bpm as typed", u"/s"_s, false, u""_s, u""_s, u" 120 bpm "_s,
            u"BPM must be a number. Current value:  120 bpm "_s },
        { "comma decimal", u"/s"_s, false, u""_s, u"-6,5"_s, u""_s,
            u"Route probe gain must be a number in dB. Current value: -6,5"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new model so that no error carries over, but they share the client, so
        // the call count at the end covers all the cases.
        PlaybackReadinessViewModel vm(client);
        vm.setStemsPath(c.stems);
        vm.setExplicitManifestMode(c.explicitManifest);
        vm.setManifestPath(c.manifest);
        vm.setRouteProbeGainText(c.gain);
        vm.setBpmText(c.bpm);
        cvl::test::runTask(vm.runCheck());
        // The message is expected twice: as part of the state, and as the text offered for
        // display.
        EXPECT_EQ(vm.state(), State::error(c.message));
        EXPECT_EQ(vm.friendlyError(), c.message);
    }
    // Bad input is caught before the client is asked, so none of the cases caused a call.
    EXPECT_EQ(client->script.calls(), 0);
}

// The button's rule covers the paths: a stems folder that is more than blanks and, in explicit
// mode, a manifest path as well.
TEST_F(ReadinessViewModel, CanRunCheck)
{
    EXPECT_FALSE(model.canRunCheck());
    model.setStemsPath(u"  "_s);
    EXPECT_FALSE(model.canRunCheck());
    model.setStemsPath(u"/s"_s);
    EXPECT_TRUE(model.canRunCheck());
    model.setExplicitManifestMode(true);
    EXPECT_FALSE(model.canRunCheck());
    model.setManifestPath(u"/m.json"_s);
    EXPECT_TRUE(model.canRunCheck());
    // Numbers are only checked when a check starts.
    model.setBpmText(u"fast"_s);
    EXPECT_TRUE(model.canRunCheck());
}

TEST_F(ReadinessViewModel, CheckRunsOnceAndEndsInTheVerdict)
{
    model.setStemsPath(u"/s"_s);
    // With the reply held back, the test can look at the model in the middle of a check.
    client->script.holdCalls(true);
    client->script.reply(verdict(PlaybackReadinessStatus::warning));
    QSignalSpy responses(&model, &PlaybackReadinessViewModel::responseChanged);

    auto first = model.runCheck();
    // The state has changed by the time runCheck() returns, with no event processing in between.
    // The button can therefore be disabled at once.
    EXPECT_EQ(model.state(), State::of(State::Kind::running));
    EXPECT_FALSE(model.canRunCheck());
    EXPECT_EQ(model.statusWord(), u"Checking"_s);
    // A second start during a running check is ignored: the client still counts one call, and only
    // one request is recorded at the end.
    auto second = model.runCheck();
    EXPECT_EQ(client->script.calls(), 1);

    client->script.release();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !model.isRunning(); }));
    EXPECT_EQ(model.state(), State::of(State::Kind::warning));
    EXPECT_EQ(model.friendlyError(), std::nullopt);
    EXPECT_TRUE(model.hasResult());
    EXPECT_EQ(model.statusWord(), u"Warning"_s);
    // At least one signal is required and not an exact number, since clearing the old reply may
    // announce a change too.
    EXPECT_GE(responses.count(), 1);
    EXPECT_EQ(client->requests.size(), 1U);

    // A new check clears the old reply while it runs.
    client->script.reply(verdict(PlaybackReadinessStatus::pass));
    auto third = model.runCheck();
    // The old result is gone as soon as the new check starts, so a verdict for earlier inputs is
    // not shown while the new one is pending.
    EXPECT_FALSE(model.hasResult());
    EXPECT_EQ(model.verdictLine(), u"No readiness result yet."_s);
    client->script.release();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !model.isRunning(); }));
    EXPECT_EQ(model.state(), State::of(State::Kind::pass));
    EXPECT_EQ(model.verdictLine(), u"The endpoint reported this bundle is ready."_s);
}

TEST_F(ReadinessViewModel, RepliesThatAreNotAVerdict)
{
    model.setStemsPath(u"/s"_s);

    // A refusal with neither data nor error text. There is nothing to quote, so the general
    // sentence is used.
    PlaybackReadinessEndpointResponse bare;
    bare.ok = false;
    client->script.reply(bare);
    run();
    EXPECT_EQ(model.state(), State::error(u"Playback readiness check failed."_s));

    // This reply has a verdict, an error and ok set to false. The error decides the state, which
    // becomes an error with the reply's message and not the fail verdict.
    PlaybackReadinessEndpointResponse refused = verdict(PlaybackReadinessStatus::fail);
    refused.ok = false;
    refused.error = PlaybackReadinessError { u"STEMS_NOT_FOUND"_s, u"No audio stems were found."_s, {} };
    client->script.reply(refused);
    run();
    EXPECT_EQ(model.state(), State::error(u"No audio stems were found."_s));
    EXPECT_EQ(model.friendlyError(), u"No audio stems were found."_s);
    // Its data stays readable.
    EXPECT_TRUE(model.hasResult());

    // ok without data is no verdict either.
    PlaybackReadinessEndpointResponse empty;
    empty.ok = true;
    client->script.reply(empty);
    run();
    EXPECT_EQ(model.state(), State::error(u"Playback readiness check failed."_s));
}

// Validation comes before the old reply is cleared. A typing mistake after a finished check
// therefore shows an error but leaves the earlier result on screen, and the client is not called
// again.
TEST_F(ReadinessViewModel, ValidationAfterACheckKeepsTheResult)
{
    model.setStemsPath(u"/s"_s);
    client->script.reply(verdict(PlaybackReadinessStatus::pass));
    run();
    model.setBpmText(u"fast"_s);
    run();
    EXPECT_EQ(model.state(), State::error(u"BPM must be a number. Current value: fast"_s));
    EXPECT_TRUE(model.hasResult());
    EXPECT_EQ(client->script.calls(), 1);
}

// Whatever the client throws ends as one sentence for the user, held by the state and the friendly
// error alike. The cases run on a single model, so each must also replace the error of the one
// before.
TEST_F(ReadinessViewModel, ClientFailuresBecomeOneText)
{
    struct Case {
        const char* name;
        std::function<void()> script;
        QString message;
    };
    // A structured error is shown as its message followed by the reason in brackets. The code does
    // not appear in the text.
    EngineStructuredErrorPayload payload;
    payload.code = u"engine_busy"_s;
    payload.message = u"The engine is busy"_s;
    payload.failureReason = u"another check runs"_s;
    // Texts from the transport, such as "boom" or "Could not connect", are not passed on. A
    // structured error and a readiness error do bring their own message to the user.
    const Case cases[] = {
        { "status", [&] { client->script.fail(TypedEngineClientError::unexpectedStatus(500, u"boom"_s)); },
            u"The local helper could not complete the playback readiness check."_s },
        { "structured", [&] { client->script.fail(TypedEngineClientError::structuredFailure(409, payload)); },
            u"The engine is busy (another check runs)"_s },
        { "event payload", [&] { client->script.fail(TypedEngineClientError::invalidEventPayload(u"x"_s)); },
            u"The local helper returned invalid readiness data."_s },
        { "sign-in", [&] { client->script.fail(TypedEngineClientError::authenticationRequired(u"x"_s)); },
            u"Sign in again before running playback readiness."_s },
        { "invalid", [&] { client->script.fail(TypedEngineClientError::invalidResponse()); },
            u"The local helper returned an unexpected readiness response."_s },
        { "refused connection",
            [&] {
                client->script.fail(EngineTransportError(EngineTransportError::Domain::urlLoading,
                    EngineTransportError::cannotConnectToHost, u"Could not connect"_s));
            },
            u"The local Corvalune helper is unavailable. Start or restart the app helper and try again."_s },
        { "thrown readiness error",
            [&] { client->script.fail(PlaybackReadinessError { u"X"_s, u"Manifest unreadable"_s, {} }); },
            u"Manifest unreadable"_s },
    };
    model.setStemsPath(u"/s"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        run();
        EXPECT_EQ(model.state(), State::error(c.message));
        EXPECT_EQ(model.friendlyError(), c.message);
        // A failed call brings no reply, so unlike a refusal that carries data there is no result
        // to show.
        EXPECT_FALSE(model.hasResult());
    }
}

TEST_F(ReadinessViewModel, SafePlaybackGain)
{
    // Before any check there is no gain to apply. The call returns false and tells the user what
    // to run first.
    EXPECT_FALSE(model.applySafePlaybackGain());
    EXPECT_EQ(model.friendlyError(), u"Run readiness with headroom sweep before applying a safe playback gain."_s);

    model.setStemsPath(u"/s"_s);
    // This reply has the suggestedMasterGainDb of -4 but no safePlayGainDb. That counts as a
    // suggestion, yet applying it is refused and the gain field stays empty: the value to be
    // applied must be the safe one.
    client->script.reply(withSafeGain(std::nullopt, -4.0));
    run();
    EXPECT_TRUE(model.hasGainSuggestion());
    EXPECT_FALSE(model.applySafePlaybackGain());
    EXPECT_EQ(model.routeProbeGainText(), QString());

    // The gain is written with two decimals, so -6.004 becomes "-6.00" in the field.
    client->script.reply(withSafeGain(-6.004));
    run();
    EXPECT_TRUE(model.applySafePlaybackGain());
    EXPECT_EQ(model.routeProbeGainText(), u"-6.00"_s);
    // Applying the gain leaves no error behind and does not touch the verdict, which is still the
    // warning from the last check.
    EXPECT_EQ(model.friendlyError(), std::nullopt);
    EXPECT_EQ(model.state(), State::of(State::Kind::warning));

    // This reply has no gain block at all, and the suggestion from the reply before it must not
    // linger.
    client->script.reply(verdict(PlaybackReadinessStatus::pass));
    run();
    EXPECT_FALSE(model.hasGainSuggestion());
}

// Choosing a folder reads a title and a key from its name. "Amazing Grace - G Stems" offers both,
// but the typed title is kept. The key holds just blanks, which count as empty, so G goes in.
TEST_F(ReadinessViewModel, FolderFillsOnlyBlankTitleAndKey)
{
    model.setSongTitle(u"My Title"_s);
    model.setSongKey(u"  "_s);
    model.setStemsPath(u"/Music/Amazing Grace - G Stems"_s);
    EXPECT_EQ(model.stemsPath(), u"/Music/Amazing Grace - G Stems"_s);
    EXPECT_EQ(model.songTitle(), u"My Title"_s);
    EXPECT_EQ(model.songKey(), u"G"_s);
    // The display text is the last part of the path, while the full path is kept for the request.
    EXPECT_EQ(model.stemsDisplayText(), u"Amazing Grace - G Stems"_s);
    EXPECT_EQ(model.state(), State::of(State::Kind::idle));
}

// The manifest source can arrive in two places of a reply, inside the readiness result or directly
// in the data.
TEST_F(ReadinessViewModel, ManifestSourcePrefersTheReplyData)
{
    model.setStemsPath(u"/s"_s);
    PlaybackReadinessEndpointResponse response = verdict(PlaybackReadinessStatus::pass);
    response.data->readiness.manifestSource.emplace();
    response.data->readiness.manifestSource->title = u"From result"_s;
    client->script.reply(response);
    run();
    EXPECT_EQ(model.manifestSource()->title, u"From result"_s);

    // The earlier source is still in this reply, so both are present now and the one in the data
    // must win.
    response.data->manifestSource.emplace();
    response.data->manifestSource->title = u"From data"_s;
    client->script.reply(response);
    run();
    EXPECT_EQ(model.manifestSource()->title, u"From data"_s);
}

// One model goes through all the states in turn, so each word and colour also has to replace the
// one before.
TEST_F(ReadinessViewModel, StatusWordsAndColours)
{
    EXPECT_EQ(model.statusWord(), u"Ready"_s);
    EXPECT_EQ(model.statusColor(), PlaybackFormatting::infoBlue());
    model.setStemsPath(u"/s"_s);
    const std::pair<PlaybackReadinessStatus, std::pair<const char16_t*, QColor>> cases[] = {
        { PlaybackReadinessStatus::pass, { u"Pass", PlaybackFormatting::passGreen() } },
        { PlaybackReadinessStatus::warning, { u"Warning", PlaybackFormatting::warningAmber() } },
        { PlaybackReadinessStatus::fail, { u"Fail", PlaybackFormatting::errorRed() } },
    };
    for (const auto& [status, expected] : cases) {
        client->script.reply(verdict(status));
        run();
        EXPECT_EQ(model.statusWord(), QString::fromUtf16(expected.first));
        EXPECT_EQ(model.statusColor(), expected.second);
    }
    // Text that is not a number makes the next run fail validation. This error has a word of its
    // own but shares the red of a failed verdict, so the word is what tells the two apart.
    model.setBpmText(u"x"_s);
    run();
    EXPECT_EQ(model.statusWord(), u"Error"_s);
    EXPECT_EQ(model.statusColor(), PlaybackFormatting::errorRed());
}

} // namespace
