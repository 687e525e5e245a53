#include "ui/playback/PlaybackTransportViewModel.h"

#include "ui/playback/PlaybackFormatting.h"

#include "engine/client/EngineTransportError.h"
#include "engine/client/EngineTransportFailure.h"
#include "engine/client/TypedEngineClientError.h"

#include "services/L10n.h"
#include "support/async/PostTask.h"
#include "support/text/Trim.h"

#include <QPointer>

using namespace Qt::StringLiterals;
using namespace PlaybackFormatting;

namespace {

const QString clippingBlockedCode = u"PLAYBACK_CLIPPING_WARNING_BLOCKED"_s;

template <typename T>
std::optional<T> firstPresent(std::initializer_list<std::optional<T>> values)
{
    for (const std::optional<T>& value : values) {
        if (value) {
            return value;
        }
    }
    return std::nullopt;
}

template <typename T>
std::optional<T> safetyField(const std::optional<PlaybackSessionState>& session, std::optional<T> PlaybackSessionSafety::*member)
{
    if (!session || !session->safety) {
        return std::nullopt;
    }
    return (*session->safety).*member;
}

template <typename T>
std::optional<T> sessionField(const std::optional<PlaybackSessionState>& session, std::optional<T> PlaybackSessionState::*member)
{
    if (!session) {
        return std::nullopt;
    }
    return (*session).*member;
}

// The engine's session status in the user's words; a status the app does not know stays as sent.
QString sessionStatusText(const PlaybackSessionStatus& status)
{
    using Kind = PlaybackSessionStatus::Kind;
    switch (status.kind()) {
    case Kind::created:
        return L10n::string(u"playback.session.created"_s);
    case Kind::preparing:
        return L10n::string(u"playback.session.preparing"_s);
    case Kind::ready:
        return L10n::string(u"playback.session.ready"_s);
    case Kind::playing:
        return L10n::string(u"playback.session.playing"_s);
    case Kind::paused:
        return L10n::string(u"playback.session.paused"_s);
    case Kind::stopped:
        return L10n::string(u"playback.session.stopped"_s);
    case Kind::fading:
        return L10n::string(u"playback.session.fading"_s);
    case Kind::disposed:
        return L10n::string(u"playback.session.disposed"_s);
    case Kind::error:
        return L10n::string(u"playback.session.error"_s);
    default:
        return status.displayLabel();
    }
}

} // namespace

QString PlaybackTransportViewModel::State::label() const
{
    switch (kind) {
    case Kind::running:
        return text;
    case Kind::error:
        return L10n::string(u"playback.session.error"_s);
    case Kind::idle:
        return L10n::string(u"playback.session.idle"_s);
    case Kind::created:
        return L10n::string(u"playback.session.created"_s);
    case Kind::ready:
        return L10n::string(u"playback.session.ready"_s);
    case Kind::playing:
        return L10n::string(u"playback.session.playing"_s);
    case Kind::paused:
        return L10n::string(u"playback.session.paused"_s);
    case Kind::stopped:
        return L10n::string(u"playback.session.stopped"_s);
    case Kind::fading:
        return L10n::string(u"playback.session.fading"_s);
    case Kind::disposed:
        break;
    }
    return L10n::string(u"playback.session.disposed"_s);
}

PlaybackInputError PlaybackTransportViewModel::missingStems()
{
    return { PlaybackInputError::Kind::missingStems, L10n::string(u"playback.error.session_needs_stems"_s) };
}

PlaybackInputError PlaybackTransportViewModel::missingSession()
{
    return { PlaybackInputError::Kind::missingSession, L10n::string(u"playback.error.no_session"_s) };
}

PlaybackTransportViewModel::PlaybackTransportViewModel(std::shared_ptr<PlaybackTransportClienting> client, QObject* parent)
    : PlaybackSongInputs(parent)
    , m_client(std::move(client))
{
    using Signal = void (PlaybackTransportViewModel::*)();
    for (Signal signal : std::initializer_list<Signal> { &PlaybackTransportViewModel::stateChanged,
             &PlaybackTransportViewModel::sessionChanged, &PlaybackTransportViewModel::stemsPathChanged }) {
        connect(this, signal, this, &PlaybackTransportViewModel::enablingChanged);
    }
    for (auto signal : { &PlaybackTransportViewModel::stateChanged, &PlaybackTransportViewModel::sessionChanged,
             &PlaybackTransportViewModel::gainGateChanged }) {
        connect(this, signal, this, &PlaybackTransportViewModel::detailsChanged);
    }
}

PlaybackTransportViewModel::~PlaybackTransportViewModel() = default;

QString PlaybackTransportViewModel::requiredSafeGainTooltip() const
{
    if (!m_requiredSafeGainDb) {
        return {};
    }
    return L10n::format(u"playback.transport.required_gain_tooltip"_s, *decibelText(m_requiredSafeGainDb));
}

bool PlaybackTransportViewModel::canCreateSession() const
{
    return !isRunning() && !cvl::text::isBlank(stemsPath());
}

bool PlaybackTransportViewModel::canSendCommands() const
{
    if (isRunning() || !m_session || !m_session->sessionId) {
        return false;
    }
    return !(m_session->status && m_session->status->kind() == PlaybackSessionStatus::Kind::disposed);
}

QString PlaybackTransportViewModel::hardwareOpenedText() const
{
    return safetyField(m_session, &PlaybackSessionSafety::hardwareOpened) == true ? L10n::string(u"common.yes"_s) : L10n::string(u"common.no"_s);
}

QString PlaybackTransportViewModel::playbackStartedText() const
{
    const std::optional<bool> started = safetyField(m_session, &PlaybackSessionSafety::playbackStarted);
    if (!started) {
        return L10n::string(u"playback.transport.no_real_audio"_s);
    }
    return *started ? L10n::string(u"playback.transport.fake_driver_only"_s) : L10n::string(u"common.no"_s);
}

std::optional<QString> PlaybackTransportViewModel::verifiedGainNote() const
{
    const std::optional<bool> clears
        = firstPresent({ sessionField(m_session, &PlaybackSessionState::requestedGainClearsClipping),
            safetyField(m_session, &PlaybackSessionSafety::requestedGainClearsClipping) });
    const std::optional<QString> mode = firstPresent({ sessionField(m_session, &PlaybackSessionState::transportGainGateMode),
        safetyField(m_session, &PlaybackSessionSafety::transportGainGateMode) });
    if (clears == true && mode == u"verified_requested_gain"_s) {
        return L10n::string(u"playback.transport.gain_verified"_s);
    }
    return std::nullopt;
}

QVariantList PlaybackTransportViewModel::noticeRows() const
{
    return { detailRow(L10n::string(u"playback.row.driver"_s), L10n::string(u"playback.transport.fake"_s)), detailRow(L10n::string(u"playback.row.real_audio_output"_s), L10n::string(u"playback.transport.disabled"_s)),
        detailRow(L10n::string(u"playback.row.audio_hardware_opened"_s), hardwareOpenedText()),
        detailRow(L10n::string(u"playback.row.playback_started"_s), playbackStartedText()) };
}

QVariantList PlaybackTransportViewModel::sessionRows() const
{
    using S = PlaybackSessionState;
    using F = PlaybackSessionSafety;
    const std::optional<PlaybackSessionState>& s = m_session;
    const std::optional<double> requestedGain = firstPresent({ sessionField(s, &S::requestedGainDb),
        sessionField(s, &S::requestedRouteProbeGainDb), safetyField(s, &F::requestedGainDb),
        safetyField(s, &F::requestedRouteProbeGainDb) });
    const std::optional<double> currentGain
        = firstPresent({ sessionField(s, &S::currentPlayGainDb), safetyField(s, &F::currentPlayGainDb) });
    const std::optional<double> safeGain
        = firstPresent({ sessionField(s, &S::safePlayGainDb), safetyField(s, &F::safePlayGainDb) });
    const std::optional<double> requiredGain = firstPresent({ sessionField(s, &S::requiredSafePlayGainDb),
        safetyField(s, &F::requiredSafePlayGainDb), m_requiredSafeGainDb });
    const std::optional<QString> gateMode = firstPresent(
        { sessionField(s, &S::transportGainGateMode), safetyField(s, &F::transportGainGateMode), m_lastGateMode });
    const std::optional<bool> clears = firstPresent(
        { sessionField(s, &S::requestedGainClearsClipping), safetyField(s, &F::requestedGainClearsClipping) });
    const std::optional<bool> blocked
        = firstPresent({ sessionField(s, &S::clippingBlocked), safetyField(s, &F::clippingBlocked) });
    const std::optional<QString> blockReason
        = firstPresent({ sessionField(s, &S::clippingBlockReason), safetyField(s, &F::clippingBlockReason) });

    const std::optional<PlaybackSessionStatus> status = sessionField(s, &S::status);
    const std::optional<qint64> position = sessionField(s, &S::positionMs);
    const std::optional<qint64> duration = sessionField(s, &S::durationMs);
    const std::optional<PlaybackReadinessSectionSource> sectionSource = sessionField(s, &S::sectionSource);
    const std::optional<PlaybackSessionSection> section = sessionField(s, &S::currentSection);
    const std::optional<PlaybackSessionDiagnostics> diagnostics = sessionField(s, &S::diagnostics);
    const auto counter = [&](std::optional<qint64> PlaybackSessionDiagnostics::*member) {
        return diagnostics ? countText((*diagnostics).*member) : std::nullopt;
    };

    return { detailRow(L10n::string(u"playback.row.session_id"_s), sessionField(s, &S::sessionId)),
        detailRow(L10n::string(u"playback.row.status"_s), status ? sessionStatusText(*status) : m_state.label()),
        detailRow(L10n::string(u"playback.row.position"_s), position ? std::optional<QString>(clockText(*position)) : std::nullopt),
        detailRow(L10n::string(u"playback.row.duration"_s), duration ? std::optional<QString>(minutesSecondsText(*duration)) : std::nullopt),
        detailRow(L10n::string(u"playback.row.song"_s), sessionField(s, &S::currentSongTitle)),
        detailRow(L10n::string(u"playback.row.section_source"_s), sectionSource ? std::optional<QString>(rawValue(*sectionSource)) : std::nullopt),
        detailRow(L10n::string(u"playback.row.current_section"_s), section ? section->name : std::nullopt),
        detailRow(L10n::string(u"playback.row.routing_mode"_s), sessionField(s, &S::routingMode)),
        detailRow(L10n::string(u"playback.row.master_gain"_s), decibelText(sessionField(s, &S::masterGainDb))),
        detailRow(L10n::string(u"playback.row.requested_gain"_s), decibelText(requestedGain)),
        detailRow(L10n::string(u"playback.row.current_play_gain"_s), decibelText(currentGain)),
        detailRow(L10n::string(u"playback.row.safe_play_gain"_s), decibelText(safeGain)),
        detailRow(L10n::string(u"playback.row.required_safe_gain"_s), decibelText(requiredGain)), detailRow(L10n::string(u"playback.row.gain_gate_mode"_s), gateMode),
        detailRow(L10n::string(u"playback.row.requested_gain_verified"_s), yesNoText(clears)),
        detailRow(L10n::string(u"playback.row.clipping_blocked"_s), yesNoText(blocked)), detailRow(L10n::string(u"playback.row.clipping_block_reason"_s), blockReason),
        detailRow(L10n::string(u"playback.row.underruns"_s), counter(&PlaybackSessionDiagnostics::underruns)),
        detailRow(L10n::string(u"playback.row.drift_events"_s), counter(&PlaybackSessionDiagnostics::driftEvents)),
        detailRow(L10n::string(u"playback.row.errors"_s), counter(&PlaybackSessionDiagnostics::errors)),
        detailRow(L10n::string(u"playback.row.callback_count"_s), counter(&PlaybackSessionDiagnostics::callbackCount)),
        detailRow(L10n::string(u"playback.row.resources_closed"_s),
            diagnostics ? yesNoText(diagnostics->resourcesClosed) : std::nullopt) };
}

QCoro::Task<> PlaybackTransportViewModel::perform(QString label, Action action)
{
    if (isRunning()) {
        co_return;
    }
    setState(State::running(std::move(label)));
    setFriendlyError(std::nullopt);

    QPointer<PlaybackTransportViewModel> self(this);
    std::exception_ptr error;
    try {
        co_await action(*this);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (error) {
        const QString message = transportErrorMessage(error);
        setFriendlyError(message);
        setState(State::error(message));
        co_return;
    }
    if (isRunning()) {
        applyStatus(m_session ? m_session->status : std::nullopt);
    }
}

PlaybackSessionCreateRequest PlaybackTransportViewModel::makeCreateRequest() const
{
    const QString stems = cvl::text::trimmed(stemsPath());
    const QString title = cvl::text::trimmed(songTitle());
    const QString key = cvl::text::trimmed(songKey());
    if (stems.isEmpty()) {
        throw missingStems();
    }
    // The BPM is judged before the gain.
    const std::optional<double> tempo = typedBpm();
    const std::optional<double> probeGain = typedRouteProbeGain();

    PlaybackSessionCreateRequest request;
    request.stemsPath = stems;
    request.autoCreateManifest = true;
    if (!title.isEmpty()) {
        request.title = title;
    }
    if (!key.isEmpty()) {
        request.songKey = key;
    }
    request.bpm = tempo;
    request.routingMode = routingMode();
    request.routeProbeGainDb = probeGain;
    // Previews never reach real hardware.
    request.driver = PlaybackSessionDriver::fake;
    request.outputDevice = std::nullopt;
    request.masterGainDb = -30.0;
    request.allowPathOutput = false;
    return request;
}

QCoro::Task<> PlaybackTransportViewModel::createSession()
{
    PlaybackSessionCreateRequest request = makeCreateRequest();
    QPointer<PlaybackTransportViewModel> self(this);
    const std::shared_ptr<PlaybackTransportClienting> client = m_client;
    const PlaybackSessionEndpointResponse response = co_await client->createPlaybackSession(std::move(request));
    if (self) {
        handleSessionResponse(response);
    }
}

QCoro::Task<> PlaybackTransportViewModel::runSessionCommand(SessionCommand command)
{
    if (!m_session || !m_session->sessionId) {
        throw missingSession();
    }
    QPointer<PlaybackTransportViewModel> self(this);
    const PlaybackSessionEndpointResponse response = co_await (this->*command)(*m_session->sessionId);
    if (self) {
        handleSessionResponse(response);
    }
}

QCoro::Task<PlaybackSessionEndpointResponse> PlaybackTransportViewModel::prepare(QString sessionId)
{
    const std::shared_ptr<PlaybackTransportClienting> client = m_client;
    co_return co_await client->prepare(std::move(sessionId));
}

QCoro::Task<PlaybackSessionEndpointResponse> PlaybackTransportViewModel::play(QString sessionId)
{
    const std::shared_ptr<PlaybackTransportClienting> client = m_client;
    co_return co_await client->play(std::move(sessionId));
}

QCoro::Task<PlaybackSessionEndpointResponse> PlaybackTransportViewModel::pause(QString sessionId)
{
    const std::shared_ptr<PlaybackTransportClienting> client = m_client;
    co_return co_await client->pause(std::move(sessionId));
}

QCoro::Task<PlaybackSessionEndpointResponse> PlaybackTransportViewModel::stop(QString sessionId)
{
    const std::shared_ptr<PlaybackTransportClienting> client = m_client;
    co_return co_await client->stop(std::move(sessionId));
}

QCoro::Task<PlaybackSessionEndpointResponse> PlaybackTransportViewModel::fade(QString sessionId)
{
    const std::shared_ptr<PlaybackTransportClienting> client = m_client;
    co_return co_await client->fade(std::move(sessionId));
}

QCoro::Task<PlaybackSessionEndpointResponse> PlaybackTransportViewModel::refreshStatus(QString sessionId)
{
    const std::shared_ptr<PlaybackTransportClienting> client = m_client;
    co_return co_await client->fetchPlaybackSessionStatus(std::move(sessionId));
}

QCoro::Task<PlaybackSessionEndpointResponse> PlaybackTransportViewModel::dispose(QString sessionId)
{
    const std::shared_ptr<PlaybackTransportClienting> client = m_client;
    co_return co_await client->closePlaybackSession(std::move(sessionId));
}

void PlaybackTransportViewModel::handleSessionResponse(const PlaybackSessionEndpointResponse& response)
{
    if (response.ok && response.data) {
        const PlaybackSessionState& session = response.data->session;
        std::optional<QString> gateMode = session.transportGainGateMode;
        if (!gateMode && session.safety) {
            gateMode = session.safety->transportGainGateMode;
        }
        setSession(session);
        setGainGate(std::nullopt, gateMode);
        applyStatus(session.status);
        return;
    }
    QString message = PlaybackSessionError::defaultMessage();
    if (response.error) {
        const auto& details = response.error->details;
        std::optional<double> required = doubleDetail(details, u"required_safe_play_gain_db"_s);
        if (!required) {
            required = doubleDetail(details, u"safe_play_gain_db"_s);
        }
        setGainGate(required, stringDetail(details, u"transport_gain_gate_mode"_s));
        message = sessionErrorMessage(*response.error);
    } else {
        setGainGate(std::nullopt, std::nullopt);
    }
    setFriendlyError(message);
    setState(State::error(message));
}

void PlaybackTransportViewModel::applyStatus(const std::optional<PlaybackSessionStatus>& status)
{
    using Kind = PlaybackSessionStatus::Kind;
    if (!status) {
        setState(State::of(State::Kind::created));
        return;
    }
    switch (status->kind()) {
    case Kind::created:
    case Kind::unknown:
        setState(State::of(State::Kind::created));
        return;
    case Kind::preparing:
    case Kind::ready:
        setState(State::of(State::Kind::ready));
        return;
    case Kind::playing:
        setState(State::of(State::Kind::playing));
        return;
    case Kind::paused:
        setState(State::of(State::Kind::paused));
        return;
    case Kind::stopped:
        setState(State::of(State::Kind::stopped));
        return;
    case Kind::fading:
        setState(State::of(State::Kind::fading));
        return;
    case Kind::disposed:
        setState(State::of(State::Kind::disposed));
        return;
    case Kind::error:
        break;
    }
    setState(State::error(L10n::string(u"playback.error.session_failed"_s)));
}

bool PlaybackTransportViewModel::applySafeGain(const PlaybackReadinessResult* result)
{
    return applySafeGainOf(result);
}

bool PlaybackTransportViewModel::applyRequiredSafeGain()
{
    if (m_requiredSafeGainDb) {
        setRouteProbeGainText(twoDecimals(*m_requiredSafeGainDb));
        setFriendlyError(std::nullopt);
        return true;
    }
    setFriendlyError(L10n::string(u"playback.error.no_required_gain"_s));
    return false;
}

void PlaybackTransportViewModel::press(const QString& button)
{
    struct Button {
        const char16_t* name;
        const char16_t* label;
        SessionCommand command;
    };
    static const Button buttons[] = {
        { u"prepare", u"Preparing", &PlaybackTransportViewModel::prepare },
        { u"play", u"Playing", &PlaybackTransportViewModel::play },
        { u"pause", u"Pausing", &PlaybackTransportViewModel::pause },
        { u"stop", u"Stopping", &PlaybackTransportViewModel::stop },
        { u"fade", u"Fading", &PlaybackTransportViewModel::fade },
        { u"dispose", u"Disposing", &PlaybackTransportViewModel::dispose },
        { u"refresh", u"Refreshing", &PlaybackTransportViewModel::refreshStatus },
    };
    QString label;
    Action action;
    if (button == u"create"_s) {
        label = L10n::string(u"playback.session.creating"_s);
        action = [](PlaybackTransportViewModel& model) { return model.createSession(); };
    } else {
        for (const Button& candidate : buttons) {
            if (button == QStringView(candidate.name)) {
                label = QString::fromUtf16(candidate.label);
                const SessionCommand command = candidate.command;
                action = [command](PlaybackTransportViewModel& model) { return model.runSessionCommand(command); };
            }
        }
    }
    if (!action) {
        return;
    }
    auto run = [this, label, action]() { return perform(label, action); };
    cvl::postTask(this, std::move(run));
}

void PlaybackTransportViewModel::setState(State state)
{
    assign(this, m_state, std::move(state), &PlaybackTransportViewModel::stateChanged);
}

void PlaybackTransportViewModel::setSession(std::optional<PlaybackSessionState> session)
{
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}

void PlaybackTransportViewModel::setGainGate(std::optional<double> requiredSafeGainDb, std::optional<QString> gateMode)
{
    if (m_requiredSafeGainDb == requiredSafeGainDb && m_lastGateMode == gateMode) {
        return;
    }
    m_requiredSafeGainDb = requiredSafeGainDb;
    m_lastGateMode = std::move(gateMode);
    Q_EMIT gainGateChanged();
}

std::optional<double> doubleDetail(const std::map<QString, CTJSONValue>& details, const QString& key)
{
    const auto found = details.find(key);
    if (found == details.end()) {
        return std::nullopt;
    }
    const CTJSONValue& value = found->second;
    switch (value.kind()) {
    case CTJSONValue::Kind::integer:
        return static_cast<double>(*value.intValue());
    case CTJSONValue::Kind::floatingPoint:
        return value.doubleValue();
    case CTJSONValue::Kind::string:
        return parseNumber(*value.stringValue());
    default:
        return std::nullopt;
    }
}

std::optional<QString> stringDetail(const std::map<QString, CTJSONValue>& details, const QString& key)
{
    const auto found = details.find(key);
    if (found == details.end()) {
        return std::nullopt;
    }
    const CTJSONValue& value = found->second;
    switch (value.kind()) {
    case CTJSONValue::Kind::boolean:
        return *value.boolValue() ? u"true"_s : u"false"_s;
    case CTJSONValue::Kind::integer:
        return QString::number(*value.intValue());
    case CTJSONValue::Kind::floatingPoint:
        return QString::number(*value.doubleValue(), 'g', QLocale::FloatingPointShortest);
    case CTJSONValue::Kind::string:
        return value.stringValue();
    default:
        return std::nullopt;
    }
}

QString sessionErrorMessage(const PlaybackSessionError& error)
{
    if (error.code != clippingBlockedCode) {
        return error.message;
    }
    const std::optional<double> requested = doubleDetail(error.details, u"requested_gain_db"_s);
    std::optional<double> required = doubleDetail(error.details, u"required_safe_play_gain_db"_s);
    if (!required) {
        required = doubleDetail(error.details, u"safe_play_gain_db"_s);
    }
    const QString selectedText = requested ? *decibelText(requested) : L10n::string(u"playback.error.selected_gain"_s);
    const QString requiredText = required ? *decibelText(required) : L10n::string(u"playback.error.engine_required_gain"_s);
    return L10n::format(u"playback.error.clipping_blocked"_s, selectedText, requiredText);
}

QString transportErrorMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PlaybackSessionError& session) {
        return sessionErrorMessage(session);
    } catch (const PlaybackInputError& input) {
        return input.description();
    } catch (const TypedEngineClientError& client) {
        return client.errorDescription();
    } catch (const EngineTransportError& transport) {
        if (transport.domain() == EngineTransportError::Domain::urlLoading) {
            return L10n::string(u"playback.error.helper_unavailable"_s);
        }
        return transport.description();
    } catch (...) {
        return engineErrorDescription(std::current_exception());
    }
}
