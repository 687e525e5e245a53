#include "ui/playback/PlaybackTransportViewModel.h"

#include "ui/playback/PlaybackFormatting.h"

#include "services/L10n.h"
#include "support/async/CancellationError.h"
#include "support/async/PostTask.h"
#include "support/async/SystemClock.h"
#include "support/text/Trim.h"

#include <QPointer>

using namespace Qt::StringLiterals;
using namespace PlaybackFormatting;

namespace {

// The drivers the engine names in a session.
constexpr const char* pulseAudioDriver = "pulseaudio";
constexpr const char* silentPreviewDriver = "silent_preview";
constexpr const char* fakeDriver = "fake";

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

const PlaybackTransportViewModel::SessionCommandEntry PlaybackTransportViewModel::prepare { u"prepare",
    [] { return L10n::string(u"playback.session.preparing"_s); }, &PlaybackTransportClienting::prepare };
const PlaybackTransportViewModel::SessionCommandEntry PlaybackTransportViewModel::play { u"play",
    [] { return L10n::string(u"playback.session.playing"_s); }, &PlaybackTransportClienting::play };
const PlaybackTransportViewModel::SessionCommandEntry PlaybackTransportViewModel::pause { u"pause",
    [] { return L10n::string(u"playback.session.pausing"_s); }, &PlaybackTransportClienting::pause };
const PlaybackTransportViewModel::SessionCommandEntry PlaybackTransportViewModel::stop { u"stop",
    [] { return L10n::string(u"playback.session.stopping"_s); }, &PlaybackTransportClienting::stop };
const PlaybackTransportViewModel::SessionCommandEntry PlaybackTransportViewModel::fade { u"fade",
    [] { return L10n::string(u"playback.session.fading"_s); }, &PlaybackTransportClienting::fade };
const PlaybackTransportViewModel::SessionCommandEntry PlaybackTransportViewModel::refreshStatus { u"refresh",
    [] { return L10n::string(u"playback.session.refreshing"_s); },
    &PlaybackTransportClienting::fetchPlaybackSessionStatus };
const PlaybackTransportViewModel::SessionCommandEntry PlaybackTransportViewModel::dispose { u"dispose",
    [] { return L10n::string(u"playback.session.disposing"_s); }, &PlaybackTransportClienting::closePlaybackSession };

namespace {

cvl::Clock& clockOrSystem(cvl::Clock* clock)
{
    static cvl::SystemClock systemClock;
    return clock != nullptr ? *clock : systemClock;
}

} // namespace

PlaybackTransportViewModel::PlaybackTransportViewModel(
    std::shared_ptr<PlaybackTransportClienting> client, QObject* parent, cvl::Clock* clock)
    : PlaybackViewModelCore(PlaybackWording::transport, parent)
    , m_client(std::move(client))
    , m_clock(clockOrSystem(clock))
{
    relay<PlaybackTransportViewModel>({ &PlaybackTransportViewModel::stateChanged,
                                          &PlaybackTransportViewModel::sessionChanged,
                                          &PlaybackTransportViewModel::stemsPathChanged },
        &PlaybackTransportViewModel::enablingChanged);
    relay<PlaybackTransportViewModel>({ &PlaybackTransportViewModel::stateChanged,
                                          &PlaybackTransportViewModel::sessionChanged,
                                          &PlaybackTransportViewModel::gainGateChanged },
        &PlaybackTransportViewModel::detailsChanged);
}

PlaybackTransportViewModel::~PlaybackTransportViewModel()
{
    m_following.cancel();
}

QString PlaybackTransportViewModel::stateLabel() const
{
    switch (m_state.kind) {
    case StateKind::running:
        return m_state.text;
    case StateKind::error:
        return L10n::string(u"playback.session.error"_s);
    case StateKind::idle:
        return L10n::string(u"playback.session.idle"_s);
    case StateKind::created:
        return L10n::string(u"playback.session.created"_s);
    case StateKind::ready:
        return L10n::string(u"playback.session.ready"_s);
    case StateKind::playing:
        return L10n::string(u"playback.session.playing"_s);
    case StateKind::paused:
        return L10n::string(u"playback.session.paused"_s);
    case StateKind::stopped:
        return L10n::string(u"playback.session.stopped"_s);
    case StateKind::fading:
        return L10n::string(u"playback.session.fading"_s);
    case StateKind::disposed:
        break;
    }
    return L10n::string(u"playback.session.disposed"_s);
}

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

std::optional<QString> PlaybackTransportViewModel::hardwareOpenedText() const
{
    return yesNoText(safetyField(m_session, &PlaybackSessionSafety::hardwareOpened));
}

std::optional<QString> PlaybackTransportViewModel::playbackStartedText() const
{
    return yesNoText(safetyField(m_session, &PlaybackSessionSafety::playbackStarted));
}

std::optional<QString> PlaybackTransportViewModel::driverText() const
{
    const std::optional<QString> driver = sessionField(m_session, &PlaybackSessionState::driver);
    if (driver == QLatin1String(pulseAudioDriver)) {
        return L10n::string(u"playback.transport.driver.pulseaudio"_s);
    }
    if (driver == QLatin1String(silentPreviewDriver)) {
        return L10n::string(u"playback.transport.driver.silent_preview"_s);
    }
    return driver;
}

std::optional<QString> PlaybackTransportViewModel::realAudioOutputText() const
{
    const std::optional<QString> driver = sessionField(m_session, &PlaybackSessionState::driver);
    if (!driver) {
        return std::nullopt;
    }
    // A session without a sound device (or an engine that only simulates one) is heard by nobody.
    if (*driver == QLatin1String(silentPreviewDriver) || *driver == QLatin1String(fakeDriver)) {
        return L10n::string(u"playback.transport.output.silent"_s);
    }
    return L10n::string(u"playback.transport.output.default_device"_s);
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
    return { detailRow(L10n::string(u"playback.row.driver"_s), driverText()),
        detailRow(L10n::string(u"playback.row.real_audio_output"_s), realAudioOutputText()),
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
        detailRow(L10n::string(u"playback.row.status"_s), status ? sessionStatusText(*status) : stateLabel()),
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
    auto work = [this, action = std::move(action)] { return action(*this); };
    const bool succeeded = co_await runExchange(std::move(label), std::move(work));
    // An operation that set no state of its own ends in the session's.
    if (succeeded && isRunning()) {
        applyStatus(m_session ? m_session->status : std::nullopt);
    }
}

PlaybackSessionCreateRequest PlaybackTransportViewModel::makeCreateRequest() const
{
    const SongFields song = songFields();
    const TypedNumbers numbers = typedNumbers();

    PlaybackSessionCreateRequest request;
    request.stemsPath = song.stemsPath;
    request.autoCreateManifest = true;
    request.title = song.title;
    request.songKey = song.key;
    request.bpm = numbers.bpm;
    request.routingMode = routingMode();
    request.routeProbeGainDb = numbers.routeProbeGain;
    // The engine plays through the machine's default output when it has one and otherwise reports a
    // silent preview; the panel shows which from the session.
    request.driver = PlaybackSessionDriver::sounddevice;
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
        throw PlaybackTexts::missingSession();
    }
    QPointer<PlaybackTransportViewModel> self(this);
    const std::shared_ptr<PlaybackTransportClienting> client = m_client;
    const PlaybackSessionEndpointResponse response = co_await ((*client).*(command->call))(*m_session->sessionId);
    if (self) {
        handleSessionResponse(response);
    }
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
        setGainGate(requiredSafeGainDetail(details), stringDetail(details, u"transport_gain_gate_mode"_s));
        message = sessionErrorMessage(*response.error);
    } else {
        setGainGate(std::nullopt, std::nullopt);
    }
    fail(message);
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
    QString label;
    Action action;
    if (button == u"create"_s) {
        label = L10n::string(u"playback.session.creating"_s);
        action = [](PlaybackTransportViewModel& model) { return model.createSession(); };
    }
    for (SessionCommand command : { &prepare, &play, &pause, &stop, &fade, &refreshStatus, &dispose }) {
        if (button == QStringView(command->button)) {
            label = command->runningLabel();
            action = [command](PlaybackTransportViewModel& model) { return model.runSessionCommand(command); };
        }
    }
    if (!action) {
        return;
    }
    auto run = [this, label, action]() { return perform(label, action); };
    cvl::postTask(this, std::move(run));
}

void PlaybackTransportViewModel::showRunning(QString label)
{
    ++m_operations;
    setState(State::running(std::move(label)));
}

void PlaybackTransportViewModel::showError(QString message)
{
    setState(State::error(std::move(message)));
}

void PlaybackTransportViewModel::setState(State state)
{
    assign(this, m_state, std::move(state), &PlaybackTransportViewModel::stateChanged);
    if (m_state.kind == StateKind::playing || m_state.kind == StateKind::fading) {
        followSession();
    }
}

bool PlaybackTransportViewModel::sessionMoves() const
{
    if (!m_session || !m_session->sessionId || !m_session->status) {
        return false;
    }
    const PlaybackSessionStatus::Kind kind = m_session->status->kind();
    return kind == PlaybackSessionStatus::Kind::playing || kind == PlaybackSessionStatus::Kind::fading;
}

void PlaybackTransportViewModel::followSession()
{
    if (m_isFollowing) {
        return;
    }
    m_isFollowing = true;
    const cvl::CancellationToken token = m_following.token();
    cvl::postTask(this, [this, token]() { return followWhileMoving(token); });
}

QCoro::Task<> PlaybackTransportViewModel::followWhileMoving(cvl::CancellationToken token)
{
    QPointer<PlaybackTransportViewModel> self(this);
    cvl::Clock& clock = m_clock;
    while (true) {
        try {
            co_await cvl::sleepFor(clock, followInterval, token);
        } catch (const cvl::CancellationError&) {
            co_return;
        }
        if (!self) {
            co_return;
        }
        // An operation of the user's is under way: its reply tells the session's state.
        if (isRunning()) {
            continue;
        }
        // Paused, stopped, ended, failed or gone: nothing moves until the user plays again.
        if ((m_state.kind != StateKind::playing && m_state.kind != StateKind::fading) || !sessionMoves()) {
            break;
        }
        const quint64 operations = m_operations;
        const std::shared_ptr<PlaybackTransportClienting> client = m_client;
        std::optional<PlaybackSessionEndpointResponse> response;
        std::exception_ptr error;
        try {
            response = co_await client->fetchPlaybackSessionStatus(*m_session->sessionId);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self || token.isCancelled()) {
            co_return;
        }
        // The user acted meanwhile: what the engine said before that is out of date.
        if (operations != m_operations || isRunning()) {
            continue;
        }
        if (error) {
            fail(errorMessage(error));
        } else {
            handleSessionResponse(*response);
        }
    }
    m_isFollowing = false;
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
