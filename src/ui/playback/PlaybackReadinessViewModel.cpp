#include "ui/playback/PlaybackReadinessViewModel.h"

#include "ui/playback/PlaybackFormatting.h"
#include "ui/playback/PlaybackReadinessPanel.h"

#include "engine/client/EngineTransportError.h"
#include "engine/client/EngineTransportFailure.h"
#include "engine/client/TypedEngineClientError.h"

#include "services/L10n.h"
#include "support/text/Trim.h"

#include <QPointer>

using namespace Qt::StringLiterals;

PlaybackInputError PlaybackReadinessViewModel::missingManifest()
{
    return { PlaybackInputError::Kind::missingManifest, L10n::string(u"playback.error.missing_manifest"_s) };
}

PlaybackInputError PlaybackReadinessViewModel::missingStems()
{
    return { PlaybackInputError::Kind::missingStems, L10n::string(u"playback.error.missing_stems"_s) };
}

PlaybackReadinessViewModel::PlaybackReadinessViewModel(std::shared_ptr<TypedEngineClienting> client, QObject* parent)
    : PlaybackSongInputs(parent)
    , m_client(std::move(client))
{
    // Everything the run button's enabling depends on.
    using Signal = void (PlaybackReadinessViewModel::*)();
    for (Signal signal : std::initializer_list<Signal> { &PlaybackReadinessViewModel::stateChanged,
             &PlaybackReadinessViewModel::stemsPathChanged, &PlaybackReadinessViewModel::manifestPathChanged,
             &PlaybackReadinessViewModel::sourceModeChanged }) {
        connect(this, signal, this, &PlaybackReadinessViewModel::canRunCheckChanged);
    }
}

PlaybackReadinessViewModel::~PlaybackReadinessViewModel() = default;

void PlaybackReadinessViewModel::setSourceMode(SourceMode mode)
{
    assign(this, m_sourceMode, mode, &PlaybackReadinessViewModel::sourceModeChanged);
}

void PlaybackReadinessViewModel::setExplicitManifestMode(bool on)
{
    setSourceMode(on ? SourceMode::explicitManifest : SourceMode::autoFromStems);
}

void PlaybackReadinessViewModel::setManifestPath(const QString& path)
{
    assign(this, m_manifestPath, path, &PlaybackReadinessViewModel::manifestPathChanged);
}

void PlaybackReadinessViewModel::setRunHeadroomSweep(bool on)
{
    assign(this, m_runHeadroomSweep, on, &PlaybackReadinessViewModel::runHeadroomSweepChanged);
}

void PlaybackReadinessViewModel::setOutputDevice(std::optional<QString> device)
{
    assign(this, m_outputDevice, std::move(device), &PlaybackReadinessViewModel::outputDeviceChanged);
}

QString PlaybackReadinessViewModel::stateName() const
{
    switch (m_state.kind) {
    case State::Kind::error:
        return u"error"_s;
    case State::Kind::idle:
        return u"idle"_s;
    case State::Kind::running:
        return u"running"_s;
    case State::Kind::pass:
        return u"pass"_s;
    case State::Kind::warning:
        return u"warning"_s;
    case State::Kind::fail:
        break;
    }
    return u"fail"_s;
}

const PlaybackReadinessResult* PlaybackReadinessViewModel::result() const
{
    if (!m_response || !m_response->data) {
        return nullptr;
    }
    return &m_response->data->readiness;
}

std::optional<PlaybackReadinessManifestSource> PlaybackReadinessViewModel::manifestSource() const
{
    if (m_response && m_response->data && m_response->data->manifestSource) {
        return m_response->data->manifestSource;
    }
    if (const PlaybackReadinessResult* readiness = result()) {
        return readiness->manifestSource;
    }
    return std::nullopt;
}

bool PlaybackReadinessViewModel::canRunCheck() const
{
    if (isRunning() || cvl::text::isBlank(stemsPath())) {
        return false;
    }
    return m_sourceMode == SourceMode::autoFromStems || !cvl::text::isBlank(m_manifestPath);
}

bool PlaybackReadinessViewModel::hasGainSuggestion() const
{
    const PlaybackReadinessResult* readiness = result();
    if (!readiness || !readiness->gainStaging) {
        return false;
    }
    const PlaybackReadinessGainStagingSummary& gain = *readiness->gainStaging;
    return gain.suggestedMasterGainDbDisplay || gain.suggestedMasterGainDb || gain.suggestedMasterGainDbExact
        || gain.safePlayGainDb;
}

QString PlaybackReadinessViewModel::manifestDisplayText() const
{
    return PlaybackFormatting::pathDisplayText(m_manifestPath, L10n::string(u"playback.inputs.no_manifest"_s));
}

PlaybackReadinessRequest PlaybackReadinessViewModel::makeRequest() const
{
    const QString manifest = cvl::text::trimmed(m_manifestPath);
    const QString stems = cvl::text::trimmed(stemsPath());
    const QString title = cvl::text::trimmed(songTitle());
    const QString key = cvl::text::trimmed(songKey());
    if (stems.isEmpty()) {
        throw missingStems();
    }
    const bool explicitManifest = m_sourceMode == SourceMode::explicitManifest;
    if (explicitManifest && manifest.isEmpty()) {
        throw missingManifest();
    }
    // The gain is judged before the BPM.
    const std::optional<double> gain = typedRouteProbeGain();
    const std::optional<double> tempo = typedBpm();

    PlaybackReadinessRequest request;
    if (explicitManifest) {
        request.manifestPath = manifest;
    }
    request.stemsPath = stems;
    request.autoCreateManifest = !explicitManifest;
    if (!title.isEmpty()) {
        request.title = title;
    }
    if (!key.isEmpty()) {
        request.songKey = key;
    }
    request.bpm = tempo;
    request.routingMode = routingMode();
    request.outputDevice = m_outputDevice;
    request.runHeadroomSweep = m_runHeadroomSweep;
    request.probeWindowMs = 1000;
    request.probeIntervalSeconds = 30;
    request.probeSectionStarts = true;
    request.routeProbeGainDb = gain;
    request.failOnClipping = false;
    request.allowPathOutput = false;
    request.viewModel = true;
    return request;
}

QCoro::Task<> PlaybackReadinessViewModel::runCheck()
{
    if (isRunning()) {
        co_return;
    }
    PlaybackReadinessRequest request;
    try {
        request = makeRequest();
    } catch (...) {
        fail(readinessErrorMessage(std::current_exception()));
        co_return;
    }
    setState(State::of(State::Kind::running));
    setFriendlyError(std::nullopt);
    setResponse(std::nullopt);

    QPointer<PlaybackReadinessViewModel> self(this);
    // The client is held for the whole exchange, even if the view model goes away meanwhile.
    const std::shared_ptr<TypedEngineClienting> client = m_client;
    std::optional<PlaybackReadinessEndpointResponse> reply;
    std::exception_ptr error;
    try {
        reply = co_await client->checkPlaybackReadiness(std::move(request));
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (error) {
        fail(readinessErrorMessage(error));
        co_return;
    }
    setResponse(reply);
    if (reply->ok && reply->data) {
        switch (reply->data->readiness.status) {
        case PlaybackReadinessStatus::pass:
            setState(State::of(State::Kind::pass));
            break;
        case PlaybackReadinessStatus::warning:
            setState(State::of(State::Kind::warning));
            break;
        case PlaybackReadinessStatus::fail:
            setState(State::of(State::Kind::fail));
            break;
        }
        co_return;
    }
    fail(reply->error ? reply->error->message : PlaybackReadinessError::defaultMessage());
}

bool PlaybackReadinessViewModel::applySafePlaybackGain()
{
    return applySafeGainOf(result());
}

QString PlaybackReadinessViewModel::statusWord() const
{
    switch (m_state.kind) {
    case State::Kind::idle:
        return L10n::string(u"playback.state.ready"_s);
    case State::Kind::running:
        return L10n::string(u"playback.state.checking"_s);
    case State::Kind::pass:
        return L10n::string(u"playback.state.pass"_s);
    case State::Kind::warning:
        return L10n::string(u"playback.state.warning"_s);
    case State::Kind::fail:
        return L10n::string(u"playback.state.fail"_s);
    case State::Kind::error:
        break;
    }
    return L10n::string(u"playback.state.error"_s);
}

QColor PlaybackReadinessViewModel::statusColor() const
{
    switch (m_state.kind) {
    case State::Kind::idle:
    case State::Kind::running:
        return PlaybackFormatting::infoBlue();
    case State::Kind::pass:
        return PlaybackFormatting::passGreen();
    case State::Kind::warning:
        return PlaybackFormatting::warningAmber();
    case State::Kind::fail:
    case State::Kind::error:
        break;
    }
    return PlaybackFormatting::errorRed();
}

QString PlaybackReadinessViewModel::verdictLine() const
{
    return PlaybackReadinessPanel::verdictLine(result());
}

QVariantList PlaybackReadinessViewModel::summaryTiles() const
{
    const PlaybackReadinessResult* readiness = result();
    if (!readiness || !readiness->summary) {
        return {};
    }
    return PlaybackReadinessPanel::summaryTiles(*readiness->summary);
}

QVariantList PlaybackReadinessViewModel::manifestSourceRows() const
{
    const PlaybackReadinessResult* readiness = result();
    if (!readiness) {
        return {};
    }
    return PlaybackReadinessPanel::manifestSourceRows(manifestSource(), readiness->summary);
}

QVariantList PlaybackReadinessViewModel::manifestRows() const
{
    const PlaybackReadinessResult* readiness = result();
    return readiness ? PlaybackReadinessPanel::manifestRows(readiness->manifest) : QVariantList();
}

QVariantList PlaybackReadinessViewModel::sectionRows() const
{
    const PlaybackReadinessResult* readiness = result();
    return readiness ? PlaybackReadinessPanel::sectionRows(readiness->manifest) : QVariantList();
}

QVariantList PlaybackReadinessViewModel::sectionPreview() const
{
    const PlaybackReadinessResult* readiness = result();
    return readiness ? PlaybackReadinessPanel::sectionPreview(readiness->manifest) : QVariantList();
}

QString PlaybackReadinessViewModel::sectionsEmptyText() const
{
    const PlaybackReadinessResult* readiness = result();
    return readiness ? PlaybackReadinessPanel::sectionsEmptyText(readiness->manifest) : QString();
}

QVariantList PlaybackReadinessViewModel::stemsRows() const
{
    const PlaybackReadinessResult* readiness = result();
    return readiness ? PlaybackReadinessPanel::stemsRows(readiness->stems) : QVariantList();
}

QVariantList PlaybackReadinessViewModel::routingRows() const
{
    const PlaybackReadinessResult* readiness = result();
    return readiness ? PlaybackReadinessPanel::routingRows(readiness->routing) : QVariantList();
}

QVariantList PlaybackReadinessViewModel::gainRows() const
{
    const PlaybackReadinessResult* readiness = result();
    return readiness ? PlaybackReadinessPanel::gainRows(readiness->gainStaging) : QVariantList();
}

QVariantList PlaybackReadinessViewModel::issues() const
{
    const PlaybackReadinessResult* readiness = result();
    return readiness ? PlaybackReadinessPanel::issues(readiness->issues) : QVariantList();
}

QVariantList PlaybackReadinessViewModel::recommendationRows() const
{
    const PlaybackReadinessResult* readiness = result();
    return readiness ? PlaybackReadinessPanel::recommendationRows(readiness->recommendations) : QVariantList();
}

QVariantList PlaybackReadinessViewModel::diagnosticsRows() const
{
    const PlaybackReadinessResult* readiness = result();
    return readiness ? PlaybackReadinessPanel::diagnosticsRows(*readiness, readiness->guideAnalysisCacheSummary())
                     : QVariantList();
}

void PlaybackReadinessViewModel::setState(State state)
{
    assign(this, m_state, std::move(state), &PlaybackReadinessViewModel::stateChanged);
}

void PlaybackReadinessViewModel::setResponse(std::optional<PlaybackReadinessEndpointResponse> response)
{
    if (!m_response && !response) {
        return;
    }
    m_response = std::move(response);
    Q_EMIT responseChanged();
}

void PlaybackReadinessViewModel::fail(const QString& message)
{
    setFriendlyError(message);
    setState(State::error(message));
}

QString readinessErrorMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PlaybackInputError& input) {
        return input.description();
    } catch (const PlaybackReadinessError& readiness) {
        return readiness.message;
    } catch (const TypedEngineClientError& client) {
        switch (client.kind()) {
        case TypedEngineClientError::Kind::unexpectedStatus:
            return L10n::string(u"playback.error.check_incomplete"_s);
        case TypedEngineClientError::Kind::structuredFailure:
            return client.errorDescription();
        case TypedEngineClientError::Kind::invalidEventPayload:
            return L10n::string(u"playback.error.invalid_data"_s);
        case TypedEngineClientError::Kind::authenticationRequired:
            return L10n::string(u"playback.error.sign_in"_s);
        case TypedEngineClientError::Kind::invalidResponse:
            break;
        }
        return L10n::string(u"playback.error.unexpected_response"_s);
    } catch (const EngineTransportError& transport) {
        if (transport.domain() == EngineTransportError::Domain::urlLoading) {
            return L10n::string(u"playback.error.helper_unavailable_restart"_s);
        }
        return transport.description();
    } catch (...) {
        return engineErrorDescription(std::current_exception());
    }
}
