// The transport view model against a scripted client: the create request, the operation frame
// and its running guard, the session status mapping, the clipping gate and the derived texts.

#include "PlaybackFakes.h"

#include "ui/playback/PlaybackTransportViewModel.h"

#include "../common/LookAcrossSizes.h"
#include "common/TestSupport.h"
#include "engine/client/EngineTransportError.h"
#include "engine/client/TypedEngineClientError.h"
#include "testing/doubles/VirtualClock.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace Qt::StringLiterals;
using cvl::test::FakeTransportClient;
using State = PlaybackTransportViewModel::State;
using Kind = State::Kind;

namespace {

// Checks the transport view model without an engine: a scripted client records each call as text,
// such as "play:ps-1", and gives back replies built by the helpers here. Tests either run an
// operation through perform() or press(), or hand a reply straight to handleSessionResponse(), and
// then read the state, the rows and the messages. A reply is scripted before the call that needs
// it, and held calls freeze an operation so that its running state can be seen. The last test adds
// a virtual clock to check how a playing session is followed.
PlaybackSessionEndpointResponse sessionReply(std::optional<PlaybackSessionStatus> status, QString id = u"ps-1"_s)
{
    PlaybackSessionEndpointResponse response;
    response.ok = true;
    response.data.emplace();
    response.data->session.sessionId = std::move(id);
    response.data->session.status = status;
    return response;
}

// Builds a reply with ok false, an error and no session data. The message is the same for every
// code, so a test that expects another text proves that the view model wrote it itself.
PlaybackSessionEndpointResponse refusal(QString code, std::map<QString, CTJSONValue> details = {})
{
    PlaybackSessionEndpointResponse response;
    response.ok = false;
    response.error = PlaybackSessionError { std::move(code), u"Refused by the engine."_s, std::move(details) };
    return response;
}

// Returns the text of the first row with this label. A missing row gives a marker that differs
// from "Not reported", so a renamed or dropped row cannot pass for one without a value.
QString rowText(const QVariantList& rows, const QString& label)
{
    for (const QVariant& row : rows) {
        const QVariantMap map = row.toMap();
        if (map.value(u"label"_s).toString() == label) {
            return map.value(u"text"_s).toString();
        }
    }
    return u"<missing row>"_s;
}

class TransportViewModel : public ::testing::Test {
protected:
    // Declared before the model, which is constructed from it. Tests keep using this pointer to
    // script replies and read the recorded calls.
    std::shared_ptr<FakeTransportClient> client = std::make_shared<FakeTransportClient>();
    PlaybackTransportViewModel model { client };

    // Runs the whole operation to its end before returning. The stems path has to be set first, or
    // the view model stops with an input error and the client is not called.
    void create()
    {
        auto action = [](PlaybackTransportViewModel& vm) { return vm.createSession(); };
        cvl::test::runTask(model.perform(u"Creating"_s, action));
    }
    // The label is only what the state shows while the operation runs; the member pointer decides
    // which request is sent.
    void command(const QString& label, PlaybackTransportViewModel::SessionCommand which)
    {
        auto action = [which](PlaybackTransportViewModel& vm) { return vm.runSessionCommand(which); };
        cvl::test::runTask(model.perform(label, action));
    }
};

TEST_F(TransportViewModel, CreateRequestAsksForTheSoundDevice)
{
    // The spaces around the path and the BPM must not reach the request. The folder name "Oceans -
    // D Stems" also supplies two fields: the title "Oceans" and the key "D".
    model.setStemsPath(u"  /Music/Oceans - D Stems "_s);
    model.setBpmText(u" 72 "_s);
    model.setRouteProbeGainText(u"-9"_s);
    model.setRoutingMode(PlaybackRoutingMode::autopan);
    EXPECT_EQ(model.songTitle(), u"Oceans"_s);
    EXPECT_EQ(model.songKey(), u"D"_s);
    // QJsonObject keeps its keys sorted, so the compact text has one fixed order and can be
    // compared whole. That also catches an extra or missing field. The master gain of -30 and the
    // two path and manifest flags are not set by this test; they are the view model's own values.
    const QString json
        = QString::fromUtf8(QJsonDocument(model.makeCreateRequest().toJson()).toJson(QJsonDocument::Compact));
    EXPECT_EQ(json,
        uR"({"allow_path_output":false,"auto_create_manifest":true,"bpm":72,"driver":"sounddevice","key":"D",)"
        uR"("master_gain_db":-30,"route_probe_gain_db":-9,"routing_mode":"autopan",)"
        uR"("stems_path":"/Music/Oceans - D Stems","title":"Oceans"})"_s);
}

TEST_F(TransportViewModel, InputErrorsSendNothing)
{
    struct Case {
        const char* name;
        QString stems;
        QString bpm;
        QString gain;
        QString message;
    };
    // The first case shows that a path of spaces counts as none. The second has two bad inputs and
    // expects the BPM message, so BPM is checked before gain. The third leaves BPM empty, which is
    // accepted, and its message quotes the gain untrimmed, hence the two spaces before "loud".
    const Case cases[] = {
        { "no folder", u" "_s, u""_s, u""_s, u"Choose a local stems folder before creating a playback session."_s },
        { "bpm before gain", u"/s"_s, u"fast"_s, u"loud"_s, u"BPM must be a number. Current value: fast"_s },
        { "gain as typed", u"/s"_s, u""_s, u" loud "_s,
            u"Route probe gain must be a number in dB. Current value:  loud "_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view model for each case, so no message is left over from the one before. They all
        // share the fixture's client, so the single check after the loop covers every case.
        PlaybackTransportViewModel vm(client);
        vm.setStemsPath(c.stems);
        vm.setBpmText(c.bpm);
        vm.setRouteProbeGainText(c.gain);
        auto action = [](PlaybackTransportViewModel& m) { return m.createSession(); };
        cvl::test::runTask(vm.perform(u"Creating"_s, action));
        EXPECT_EQ(vm.state(), State::error(c.message));
        EXPECT_EQ(vm.friendlyError(), c.message);
    }
    EXPECT_TRUE(client->calls.empty());

    // The fixture's own model has no session yet, so a command must fail before it reaches the
    // client.
    command(u"Preparing"_s, &PlaybackTransportViewModel::prepare);
    EXPECT_EQ(model.friendlyError(), u"Create a playback session first."_s);
    EXPECT_TRUE(client->calls.empty());
}

TEST_F(TransportViewModel, OneOperationAtATime)
{
    model.setStemsPath(u"/s"_s);
    EXPECT_TRUE(model.canCreateSession());
    EXPECT_FALSE(model.canSendCommands());
    EXPECT_EQ(rowText(model.sessionRows(), u"Status"_s), u"Idle"_s);

    // A held call is recorded but not answered until release(), which leaves the operation running
    // while the lines below look at it.
    client->script.holdCalls(true);
    client->script.reply(sessionReply(PlaybackSessionStatus::Kind::ready));
    auto action = [](PlaybackTransportViewModel& vm) { return vm.createSession(); };
    // Unlike press(), perform() starts at once: the running state is already there on the next
    // line, without events being processed.
    auto first = model.perform(u"Creating"_s, action);
    EXPECT_EQ(model.state(), State::running(u"Creating"_s));
    EXPECT_FALSE(model.canCreateSession());
    EXPECT_EQ(rowText(model.sessionRows(), u"Status"_s), u"Creating"_s);
    // A second perform() during the first is dropped, not queued. The call count stays at 1, and
    // the state reached later is that of the first reply.
    auto second = model.perform(u"Creating"_s, action);
    EXPECT_EQ(client->calls.size(), 1U);

    client->script.release();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !model.isRunning(); }));
    EXPECT_EQ(model.state(), State::of(Kind::ready));
    EXPECT_TRUE(model.canSendCommands());

    // While a later command runs, the Status row follows the session, not the running label.
    client->script.reply(sessionReply(PlaybackSessionStatus::Kind::playing));
    // Calls are still being held, so this one also waits for a release. Until then the session is
    // the one from the create reply.
    auto third = model.perform(u"Playing"_s,
        [](PlaybackTransportViewModel& vm) { return vm.runSessionCommand(&PlaybackTransportViewModel::play); });
    EXPECT_EQ(model.stateLabel(), u"Playing"_s);
    EXPECT_EQ(rowText(model.sessionRows(), u"Status"_s), u"Ready"_s);
    EXPECT_FALSE(model.canSendCommands());
    client->script.release();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !model.isRunning(); }));
    EXPECT_EQ(client->calls.back(), u"play:ps-1"_s);
    EXPECT_EQ(model.state(), State::of(Kind::playing));
}

TEST_F(TransportViewModel, SessionStatusMapping)
{
    using S = PlaybackSessionStatus::Kind;
    // Several inputs share a state: preparing shows as ready, while a status the app does not know
    // and no status at all both show as created. Only the error status produces an error state.
    const std::pair<std::optional<PlaybackSessionStatus>, State> cases[] = {
        { S::created, State::of(Kind::created) },
        { S::preparing, State::of(Kind::ready) },
        { S::ready, State::of(Kind::ready) },
        { S::playing, State::of(Kind::playing) },
        { S::paused, State::of(Kind::paused) },
        { S::stopped, State::of(Kind::stopped) },
        { S::fading, State::of(Kind::fading) },
        { S::disposed, State::of(Kind::disposed) },
        { S::error, State::error(u"Playback session entered an error state."_s) },
        { PlaybackSessionStatus::unknown(u"warming"_s), State::of(Kind::created) },
        { std::nullopt, State::of(Kind::created) },
    };
    for (const auto& [status, expected] : cases) {
        SCOPED_TRACE(status ? status->rawValue().toStdString() : "none");
        // The same model takes all the replies in turn, so each one must replace the state of the
        // one before, even after disposed or error.
        model.handleSessionResponse(sessionReply(status));
        EXPECT_EQ(model.state(), expected);
        // This holds for the error status too: its text is in the state only, since the reply
        // itself was a success.
        EXPECT_EQ(model.friendlyError(), std::nullopt);
    }
}

TEST_F(TransportViewModel, CommandsFollowTheSession)
{
    EXPECT_FALSE(model.canSendCommands());
    // An error status or a missing one does not block commands, as the session still has an
    // identifier to send them to. Disposed blocks them.
    model.handleSessionResponse(sessionReply(PlaybackSessionStatus::Kind::error));
    EXPECT_TRUE(model.canSendCommands());
    model.handleSessionResponse(sessionReply(std::nullopt));
    EXPECT_TRUE(model.canSendCommands());
    model.handleSessionResponse(sessionReply(PlaybackSessionStatus::Kind::disposed));
    EXPECT_FALSE(model.canSendCommands());
    PlaybackSessionEndpointResponse noId = sessionReply(PlaybackSessionStatus::Kind::ready);
    // Without an identifier there is nothing to address a command to, so even a ready session must
    // not allow one.
    noId.data->session.sessionId.reset();
    model.handleSessionResponse(noId);
    EXPECT_FALSE(model.canSendCommands());
}

TEST_F(TransportViewModel, EveryButtonCallsItsOperation)
{
    model.setStemsPath(u"/s"_s);
    // Create comes first because the others need its "ps-1". Two names differ between button and
    // client: refresh calls status, and dispose calls close.
    const std::pair<const char16_t*, const char16_t*> buttons[] = {
        { u"create", u"create" },
        { u"prepare", u"prepare:ps-1" },
        { u"play", u"play:ps-1" },
        { u"pause", u"pause:ps-1" },
        { u"stop", u"stop:ps-1" },
        { u"fade", u"fade:ps-1" },
        { u"refresh", u"status:ps-1" },
        { u"dispose", u"close:ps-1" },
    };
    for (const auto& [button, call] : buttons) {
        SCOPED_TRACE(QString::fromUtf16(button).toStdString());
        // One reply for each press. It is ready every time, so the session stays open to commands
        // right up to the last button.
        client->script.reply(sessionReply(PlaybackSessionStatus::Kind::ready));
        const size_t before = client->calls.size();
        model.press(QString::fromUtf16(button));
        // The press only queues the operation.
        EXPECT_EQ(client->calls.size(), before);
        // Not running is also true just after the press, before the queued operation starts. The
        // grown call count shows that it did start.
        ASSERT_TRUE(cvl::test::spinUntil([&] { return client->calls.size() > before && !model.isRunning(); }));
        EXPECT_EQ(client->calls.back(), QString::fromUtf16(call));
    }
}

TEST_F(TransportViewModel, RunningLabelsAreInTheUsersLanguage)
{
    // Set before any button is pressed and kept for the whole test, so every running label is
    // produced under Spanish.
    const cvl::test::ui::InterfaceLanguage spanish(u"es"_s);
    model.setStemsPath(u"/s"_s);
    client->script.holdCalls(true);
    const std::pair<const char16_t*, const char16_t*> buttons[] = {
        { u"create", u"Creando" },
        { u"prepare", u"Preparando" },
        { u"play", u"Reproduciendo" },
        { u"pause", u"Pausando" },
        { u"stop", u"Deteniendo" },
        { u"fade", u"Desvaneciendo" },
        { u"refresh", u"Actualizando" },
        { u"dispose", u"Descartando" },
    };
    for (const auto& [button, label] : buttons) {
        SCOPED_TRACE(QString::fromUtf16(button).toStdString());
        client->script.reply(sessionReply(PlaybackSessionStatus::Kind::ready));
        model.press(QString::fromUtf16(button));
        // The press is only queued, so the label can be read only once the operation runs. The
        // held call then keeps it running until the release below.
        ASSERT_TRUE(cvl::test::spinUntil([&] { return model.isRunning(); }));
        EXPECT_EQ(model.stateLabel(), QString::fromUtf16(label));
        client->script.release();
        ASSERT_TRUE(cvl::test::spinUntil([&] { return !model.isRunning(); }));
    }
}

TEST_F(TransportViewModel, ClippingGateRefusal)
{
    model.setStemsPath(u"/s"_s);
    client->script.reply(sessionReply(PlaybackSessionStatus::Kind::created));
    create();
    // A copy taken before the refusal, compared afterwards to show that a refused play does not
    // touch the session.
    const std::optional<PlaybackSessionState> session = model.session();

    // The three details feed different places: the requested gain goes into the message only, the
    // required gain into the message, a row and the tooltip, and the mode into its own row. The
    // integer -3 is shown as "-3.00 dB", like a floating-point value.
    client->script.reply(refusal(u"PLAYBACK_CLIPPING_WARNING_BLOCKED"_s,
        { { u"requested_gain_db"_s, CTJSONValue::integer(-3) },
            { u"required_safe_play_gain_db"_s, CTJSONValue::floatingPoint(-7.5) },
            { u"transport_gain_gate_mode"_s, CTJSONValue::string(u"block_unverified"_s) } }));
    command(u"Playing"_s, &PlaybackTransportViewModel::play);
    const QString message = u"Playback is blocked because -3.00 dB does not clear clipping. Apply the required safe "
                            u"gain -7.50 dB and retry."_s;
    EXPECT_EQ(model.state(), State::error(message));
    EXPECT_EQ(model.friendlyError(), message);
    EXPECT_EQ(model.requiredSafeGainDbFromLastError(), -7.5);
    EXPECT_EQ(model.lastTransportGainGateMode(), u"block_unverified"_s);
    EXPECT_EQ(model.session(), session);
    EXPECT_EQ(rowText(model.sessionRows(), u"Required Safe Gain"_s), u"-7.50 dB"_s);
    EXPECT_EQ(rowText(model.sessionRows(), u"Gain Gate Mode"_s), u"block_unverified"_s);
    EXPECT_EQ(model.requiredSafeGainTooltip(), u"Uses the engine-returned required safe gain: -7.50 dB"_s);

    // Applying writes the recorded gain into the input field as "-7.50" and clears the message.
    // The recorded gain itself stays, so it could be applied again.
    EXPECT_TRUE(model.applyRequiredSafeGain());
    EXPECT_EQ(model.routeProbeGainText(), u"-7.50"_s);
    EXPECT_EQ(model.friendlyError(), std::nullopt);
    EXPECT_EQ(model.requiredSafeGainDbFromLastError(), -7.5);

    // A successful reply clears the recorded gain.
    client->script.reply(sessionReply(PlaybackSessionStatus::Kind::ready));
    command(u"Refreshing"_s, &PlaybackTransportViewModel::refreshStatus);
    EXPECT_EQ(model.requiredSafeGainDbFromLastError(), std::nullopt);
    // With no recorded gain, applying fails with a message and leaves the input field as it was.
    EXPECT_FALSE(model.applyRequiredSafeGain());
    EXPECT_EQ(model.friendlyError(),
        u"The engine did not return a required safe playback gain. Rerun readiness with headroom sweep."_s);
    EXPECT_EQ(model.routeProbeGainText(), u"-7.50"_s);
}

TEST_F(TransportViewModel, RefusalTexts)
{
    struct Case {
        const char* name;
        PlaybackSessionEndpointResponse reply;
        QString message;
        std::optional<double> required;
    };
    // A default reply has no error object to take a message from, so the view model falls back on
    // its own text.
    PlaybackSessionEndpointResponse bare;
    // The second case gives the gain under the other key and as text with spaces: " -9.5 " is read
    // as -9.5 and shown as "-9.50 dB". The third uses that key with a boolean, which is not a
    // number, so no gain is recorded.
    const Case cases[] = {
        { "gate without figures", refusal(u"PLAYBACK_CLIPPING_WARNING_BLOCKED"_s),
            u"Playback is blocked because the selected gain does not clear clipping. Apply the required safe gain "
            u"the engine-required safe gain and retry."_s,
            std::nullopt },
        { "safe gain key, as text", refusal(u"PLAYBACK_CLIPPING_WARNING_BLOCKED"_s,
                                          { { u"safe_play_gain_db"_s, CTJSONValue::string(u" -9.5 "_s) } }),
            u"Playback is blocked because the selected gain does not clear clipping. Apply the required safe gain "
            u"-9.50 dB and retry."_s,
            -9.5 },
        { "other code", refusal(u"SESSION_NOT_FOUND"_s, { { u"safe_play_gain_db"_s, CTJSONValue::boolean(true) } }),
            u"Refused by the engine."_s, std::nullopt },
        { "no error object", bare, u"Playback session request failed."_s, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // First records a required gain of -1. Without it, the cases that expect no gain would
        // pass even if an old value were never cleared.
        model.handleSessionResponse(refusal(u"X"_s, { { u"required_safe_play_gain_db"_s, CTJSONValue::integer(-1) } }));
        model.handleSessionResponse(c.reply);
        EXPECT_EQ(model.state(), State::error(c.message));
        EXPECT_EQ(model.requiredSafeGainDbFromLastError(), c.required);
    }
    // None of these refusals carried a gate mode, so none may be reported.
    EXPECT_EQ(model.lastTransportGainGateMode(), std::nullopt);
}

TEST_F(TransportViewModel, DetailsReadAsTheyCome)
{
    const std::map<QString, CTJSONValue> details { { u"b"_s, CTJSONValue::boolean(true) },
        { u"i"_s, CTJSONValue::integer(12) }, { u"d"_s, CTJSONValue::floatingPoint(1.5) },
        { u"s"_s, CTJSONValue::string(u" 2e1 "_s) }, { u"n"_s, CTJSONValue::null() },
        { u"a"_s, CTJSONValue::array({}) } };
    // Read as a number, an integer is widened and text is trimmed and parsed, so " 2e1 " gives 20.
    // A boolean, a null and a missing key give nothing, and true does not become 1.
    EXPECT_EQ(doubleDetail(details, u"i"_s), 12.0);
    EXPECT_EQ(doubleDetail(details, u"d"_s), 1.5);
    EXPECT_EQ(doubleDetail(details, u"s"_s), 20.0);
    EXPECT_EQ(doubleDetail(details, u"b"_s), std::nullopt);
    EXPECT_EQ(doubleDetail(details, u"n"_s), std::nullopt);
    EXPECT_EQ(doubleDetail(details, u"missing"_s), std::nullopt);
    // Read as text, booleans and numbers are written out, and a string is returned exactly as it
    // came, spaces included. An array has no text form here and gives nothing.
    EXPECT_EQ(stringDetail(details, u"b"_s), u"true"_s);
    EXPECT_EQ(stringDetail(details, u"i"_s), u"12"_s);
    EXPECT_EQ(stringDetail(details, u"d"_s), u"1.5"_s);
    EXPECT_EQ(stringDetail(details, u"s"_s), u" 2e1 "_s);
    EXPECT_EQ(stringDetail(details, u"a"_s), std::nullopt);
}

TEST_F(TransportViewModel, ClientFailures)
{
    model.setStemsPath(u"/s"_s);
    // A failed connection is shown as advice about the helper, and the "timed out" of the error
    // itself does not appear.
    client->script.fail(EngineTransportError(
        EngineTransportError::Domain::urlLoading, EngineTransportError::timedOut, u"timed out"_s));
    create();
    EXPECT_EQ(model.friendlyError(), u"The local Corvalune helper is unavailable. Start the helper and try again."_s);
    // Here the engine did answer, so the message keeps the status and the body.
    client->script.fail(TypedEngineClientError::unexpectedStatus(500, u"boom"_s));
    create();
    EXPECT_EQ(model.friendlyError(), u"Engine request failed with status 500: boom"_s);
    // A refusal thrown by the client reads the same as one returned in a reply: its own message
    // becomes the error state.
    client->script.fail(PlaybackSessionError { u"X"_s, u"Thrown refusal"_s, {} });
    create();
    EXPECT_EQ(model.state(), State::error(u"Thrown refusal"_s));
}

TEST_F(TransportViewModel, SessionRowsResolveGainsThroughTheSafetyBlock)
{
    for (const QVariant& row : model.sessionRows()) {
        if (row.toMap().value(u"label"_s) != u"Status"_s) {
            EXPECT_EQ(row.toMap().value(u"text"_s).toString(), u"Not reported"_s);
        }
    }
    // Also keeps the loop above honest, since it would pass on an empty list.
    EXPECT_EQ(model.sessionRows().size(), 22);

    PlaybackSessionEndpointResponse reply = sessionReply(PlaybackSessionStatus::Kind::playing);
    PlaybackSessionState& s = reply.data->session;
    // 65432 ms is 65 whole seconds, shown as 1:05 with the rest dropped. 185000 ms is 185 seconds,
    // and the duration row writes it in another form, 3m 5s.
    s.positionMs = 65432;
    s.durationMs = 185000;
    s.masterGainDb = -30;
    s.requestedRouteProbeGainDb = -4;
    s.safety.emplace();
    // Deliberately unlike the -4 set on the session itself. The row must show -4.00 dB, so the
    // session's own requested gain wins over the one in the safety block. The current and safe
    // play gains below are given only in that block.
    s.safety->requestedGainDb = -99;
    s.safety->currentPlayGainDb = -5;
    s.safety->safePlayGainDb = -6;
    s.safety->requestedGainClearsClipping = true;
    s.safety->transportGainGateMode = u"verified_requested_gain"_s;
    s.safety->hardwareOpened = false;
    s.safety->playbackStarted = true;
    s.diagnostics.emplace();
    // A reported zero must show as "0". The callback count in the same block is left unset and
    // must show as "Not reported", so the two are kept apart.
    s.diagnostics->underruns = 0;
    s.currentSection = PlaybackSessionSection { std::nullopt, u"Chorus"_s, 0, 1000 };
    s.sectionSource = PlaybackReadinessSectionSource::fullSong;
    model.handleSessionResponse(reply);

    const QVariantList rows = model.sessionRows();
    EXPECT_EQ(rowText(rows, u"Status"_s), u"Playing"_s);
    EXPECT_EQ(rowText(rows, u"Position"_s), u"1:05"_s);
    EXPECT_EQ(rowText(rows, u"Duration"_s), u"3m 5s"_s);
    EXPECT_EQ(rowText(rows, u"Master Gain"_s), u"-30.00 dB"_s);
    EXPECT_EQ(rowText(rows, u"Requested Gain"_s), u"-4.00 dB"_s);
    EXPECT_EQ(rowText(rows, u"Current Play Gain"_s), u"-5.00 dB"_s);
    EXPECT_EQ(rowText(rows, u"Safe Play Gain"_s), u"-6.00 dB"_s);
    EXPECT_EQ(rowText(rows, u"Gain Gate Mode"_s), u"verified_requested_gain"_s);
    EXPECT_EQ(rowText(rows, u"Requested Gain Verified"_s), u"Yes"_s);
    EXPECT_EQ(rowText(rows, u"Section Source"_s), u"full_song"_s);
    EXPECT_EQ(rowText(rows, u"Current Section"_s), u"Chorus"_s);
    EXPECT_EQ(rowText(rows, u"Underruns"_s), u"0"_s);
    EXPECT_EQ(rowText(rows, u"Callback Count"_s), u"Not reported"_s);
    EXPECT_EQ(model.verifiedGainNote(), u"Requested gain was verified as safe by the engine."_s);
    // The gate mode is taken from a successful reply as well, not only from the details of a
    // refusal.
    EXPECT_EQ(model.lastTransportGainGateMode(), u"verified_requested_gain"_s);
}

TEST_F(TransportViewModel, NoticeRowsShowWhatTheSessionReports)
{
    struct Case {
        const char* name;
        std::optional<QString> driver;
        std::optional<bool> opened;
        std::optional<bool> started;
        QString driverRow;
        QString outputRow;
        QString openedRow;
        QString startedRow;
    };
    const QString none = u"Not reported"_s;
    // Known drivers get a readable name and others keep their raw one: "fake" stays "fake", yet
    // its output row is the same as for the silent preview. An unknown driver counts as the
    // system's default output, and only a missing driver leaves that row unreported.
    const Case cases[] = {
        { "sound through the desktop", u"pulseaudio"_s, true, true, u"PulseAudio"_s, u"The system's default output"_s,
            u"Yes"_s, u"Yes"_s },
        { "no sound device", u"silent_preview"_s, false, true, u"Silent preview"_s,
            u"None (no sound device: silent preview)"_s, u"No"_s, u"Yes"_s },
        { "an older engine's simulation", u"fake"_s, false, false, u"fake"_s,
            u"None (no sound device: silent preview)"_s, u"No"_s, u"No"_s },
        { "a driver the app does not know", u"jack"_s, std::nullopt, std::nullopt, u"jack"_s,
            u"The system's default output"_s, none, none },
        { "nothing reported", std::nullopt, std::nullopt, std::nullopt, none, none, none, none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackSessionEndpointResponse reply = sessionReply(PlaybackSessionStatus::Kind::playing);
        PlaybackSessionState& s = reply.data->session;
        s.driver = c.driver;
        // The safety block is created only when a case has a value for it, so the last case also
        // covers a session without the block.
        if (c.opened || c.started) {
            s.safety.emplace();
            s.safety->hardwareOpened = c.opened;
            s.safety->playbackStarted = c.started;
        }
        model.handleSessionResponse(reply);
        const QVariantList rows = model.noticeRows();
        EXPECT_EQ(rowText(rows, u"Driver"_s), c.driverRow);
        EXPECT_EQ(rowText(rows, u"Real Audio Output"_s), c.outputRow);
        EXPECT_EQ(rowText(rows, u"Audio Hardware Opened"_s), c.openedRow);
        EXPECT_EQ(rowText(rows, u"Playback Started"_s), c.startedRow);
    }
}

TEST_F(TransportViewModel, NoticeRowsBeforeAnySessionAreNotReported)
{
    for (const QVariant& row : model.noticeRows()) {
        EXPECT_EQ(row.toMap().value(u"text"_s).toString(), u"Not reported"_s)
            << row.toMap().value(u"label"_s).toString().toStdString();
    }
    // Guards the loop above, which would find nothing wrong in an empty list.
    EXPECT_EQ(model.noticeRows().size(), 4);
}

TEST_F(TransportViewModel, SafeGainFromAReadinessResult)
{
    // Without a readiness result there is no gain to take, so the call returns false and explains
    // what to run first.
    EXPECT_FALSE(model.applySafeGain(nullptr));
    EXPECT_EQ(model.friendlyError(), u"Run readiness with headroom sweep before applying a safe playback gain."_s);
    PlaybackReadinessResult result;
    result.gainStaging.emplace();
    result.gainStaging->safePlayGainDb = -12.5;
    // The gain comes from the result passed in, not from an earlier refusal. It is written with
    // two decimals, and the success clears the message left by the failed call.
    EXPECT_TRUE(model.applySafeGain(&result));
    EXPECT_EQ(model.routeProbeGainText(), u"-12.50"_s);
    EXPECT_EQ(model.friendlyError(), std::nullopt);
}

// The engine moves a playing session on by itself: the panel follows it on its clock, so the
// position moves without Refresh; a pause sent while a fetch was under way is not undone by that
// fetch's late answer, and nothing more is fetched once the session stands still.
TEST(TransportFollowing, APlayingSessionIsFollowedUntilItStops)
{
    cvl::VirtualClock clock;
    // Time now moves only when the test advances it, so the number of fetches depends on the steps
    // below and not on how fast the test runs.
    clock.setAutoAdvance(false);
    auto client = std::make_shared<FakeTransportClient>();
    PlaybackTransportViewModel model { client, nullptr, &clock };
    const auto at = [](PlaybackSessionStatus::Kind status, qint64 positionMs) {
        PlaybackSessionEndpointResponse reply = sessionReply(status);
        reply.data->session.positionMs = positionMs;
        return reply;
    };
    const auto position = [&] { return rowText(model.sessionRows(), u"Position"_s); };
    // Waits until the client was called and the operation has ended. The reply has to be scripted
    // before this is called.
    const auto press = [&](const QString& button) {
        const size_t before = client->calls.size();
        model.press(button);
        ASSERT_TRUE(cvl::test::spinUntil([&] { return client->calls.size() > before && !model.isRunning(); }));
    };
    // A play starts the following on a posted task: time moved before it sleeps on the clock would
    // pass it by, and it would then wait for a moment the test never brings.
    const auto advanceFollowing = [&] {
        ASSERT_TRUE(cvl::test::spinUntil([&] { return clock.pendingSleepers() > 0; }));
        clock.advance(PlaybackTransportViewModel::followInterval);
    };

    model.setStemsPath(u"/s"_s);
    client->script.reply(sessionReply(PlaybackSessionStatus::Kind::ready));
    press(u"create"_s);
    // Nothing moves before it plays.
    clock.advance(PlaybackTransportViewModel::followInterval * 4);
    QCoreApplication::processEvents();
    // Four intervals have passed with the session ready, and the create is still the only call.
    EXPECT_EQ(client->calls.size(), 1U);

    client->script.reply(at(PlaybackSessionStatus::Kind::playing, 0));
    press(u"play"_s);
    EXPECT_EQ(position(), u"0:00"_s);
    // Each round scripts one reply and moves the clock by one interval, without a press. Positions
    // are cut to whole seconds: 1500 ms shows as 0:01 and 64000 ms as 1:04.
    for (const auto& [ms, shown] : { std::pair { 1500, u"0:01"_s }, std::pair { 64000, u"1:04"_s } }) {
        client->script.reply(at(PlaybackSessionStatus::Kind::playing, ms));
        advanceFollowing();
        ASSERT_TRUE(cvl::test::spinUntil([&] { return position() == shown; }));
        EXPECT_EQ(client->calls.back(), u"status:ps-1"_s);
    }

    // A fetch under way when the user pauses answers after the pause did.
    const size_t before = client->calls.size();
    // Holds the next status fetch, so that it is sent but stays unanswered while the pause goes
    // through.
    client->script.holdCalls(true);
    clock.advance(PlaybackTransportViewModel::followInterval);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return client->calls.size() == before + 1; }));
    // Lets the pause be answered at once. The fetch already held stays held until release() is
    // called.
    client->script.holdCalls(false);
    client->script.reply(at(PlaybackSessionStatus::Kind::paused, 66000));
    press(u"pause"_s);
    EXPECT_EQ(model.state(), State::of(Kind::paused));
    // The late answer says playing at 65000 ms, behind the 66000 ms of the pause. If it were
    // applied, the state would go back to playing and the position to 1:05.
    client->script.reply(at(PlaybackSessionStatus::Kind::playing, 65000));
    client->script.release();
    // Gives the late answer the chance to arrive before the checks. Otherwise they could pass
    // simply because it had not been handled yet.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.state(), State::of(Kind::paused));
    EXPECT_EQ(position(), u"1:06"_s);

    // Paused, it is fetched no more.
    const size_t paused = client->calls.size();
    clock.advance(PlaybackTransportViewModel::followInterval * 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(client->calls.size(), paused);

    // Played again and ended by the engine while followed: the following stops there too.
    client->script.reply(at(PlaybackSessionStatus::Kind::playing, 66000));
    press(u"play"_s);
    // This reply goes to the next status fetch, not to a button, so the view model learns of the
    // stop only by following.
    client->script.reply(at(PlaybackSessionStatus::Kind::stopped, 0));
    advanceFollowing();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return model.state() == State::of(Kind::stopped); }));
    // Counted after the stopped state has arrived, so any call beyond this number would be a fetch
    // made for a session that had already ended.
    const size_t stopped = client->calls.size();
    clock.advance(PlaybackTransportViewModel::followInterval * 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(client->calls.size(), stopped);
}

} // namespace
