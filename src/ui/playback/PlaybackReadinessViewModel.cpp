/*
 * Turns the readiness inputs into a request, sends it through the client and keeps the reply
 * together with a display state. A run validates the inputs first, then clears the old reply,
 * awaits the new one and derives the state from it. The row and tile getters hold no data of their
 * own: they read the kept reply through result() and leave the formatting to
 * PlaybackReadinessPanel. Signals for the state and the inputs are relayed to canRunCheckChanged,
 * so the run button follows them.
 */
#include "ui/playback/PlaybackReadinessViewModel.h"

#include "ui/playback/PlaybackFormatting.h"
#include "ui/playback/PlaybackReadinessPanel.h"

#include "services/L10n.h"
#include "support/text/Trim.h"

#include <QPointer>

using namespace Qt::StringLiterals;

PlaybackReadinessViewModel::PlaybackReadinessViewModel(std::shared_ptr<TypedEngineClienting> client, QObject* parent)
    : PlaybackViewModelCore(PlaybackWording::readiness, parent)
    , m_client(std::move(client))
{
    // Everything the run button's enabling depends on.
    relay<PlaybackReadinessViewModel>({ &PlaybackReadinessViewModel::stateChanged,
                                          &PlaybackReadinessViewModel::stemsPathChanged,
                                          &PlaybackReadinessViewModel::manifestPathChanged,
                                          &PlaybackReadinessViewModel::sourceModeChanged },
        &PlaybackReadinessViewModel::canRunCheckChanged);
}

PlaybackReadinessViewModel::~PlaybackReadinessViewModel() = default;

void PlaybackReadinessViewModel::setSourceMode(SourceMode mode)
{
    assign(this, m_sourceMode, mode, &PlaybackReadinessViewModel::sourceModeChanged);
}

// A two-way switch over the source mode, which remains the one stored value.
void PlaybackReadinessViewModel::setExplicitManifestMode(bool on)
{
    setSourceMode(on ? SourceMode::explicitManifest : SourceMode::autoFromStems);
}

// The path is kept as given; makeRequest trims it when a check starts.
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
        // Leaves the switch for the shared return below, so the function returns a name on every
        // path.
        break;
    }
    return u"fail"_s;
}

// The pointer refers into the stored reply, so it must not be kept across setResponse. It is null
// before the first reply, while a new one is awaited, and when a reply came without data. A reply
// marked as not ok still gives a result if it carries data.
const PlaybackReadinessResult* PlaybackReadinessViewModel::result() const
{
    if (!m_response || !m_response->data) {
        return nullptr;
    }
    return &m_response->data->readiness;
}

std::optional<PlaybackReadinessManifestSource> PlaybackReadinessViewModel::manifestSource() const
{
    // A source sent beside the readiness result wins over the one inside it.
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
    // A blank manifest path blocks the run only in explicit mode. With a stems folder set and no
    // manifest, the automatic mode can run and the explicit one cannot.
    return m_sourceMode == SourceMode::autoFromStems || !cvl::text::isBlank(m_manifestPath);
}

// One of the four gain values is enough, whichever form the engine sent it in.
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

// Builds the whole request before anything is sent and throws on unusable input, which runCheck
// turns into an error state. No member is changed here, so a throw leaves the previous reply as it
// was.
PlaybackReadinessRequest PlaybackReadinessViewModel::makeRequest() const
{
    const SongFields song = songFields();
    const QString manifest = cvl::text::trimmed(m_manifestPath);
    const bool explicitManifest = m_sourceMode == SourceMode::explicitManifest;
    // Repeats the test in canRunCheck, because runCheck itself does not consult that one. It comes
    // before the typed numbers are read, so a missing manifest is reported ahead of them.
    if (explicitManifest && manifest.isEmpty()) {
        throw PlaybackTexts::missingManifest();
    }
    const TypedNumbers numbers = typedNumbers();

    PlaybackReadinessRequest request;
    // A path left over from explicit mode is not sent in automatic mode. With /a/m.json still in
    // the field, the automatic request has no manifest path set here and asks for one to be
    // created.
    if (explicitManifest) {
        request.manifestPath = manifest;
    }
    request.stemsPath = song.stemsPath;
    request.autoCreateManifest = !explicitManifest;
    request.title = song.title;
    request.songKey = song.key;
    request.bpm = numbers.bpm;
    request.routingMode = routingMode();
    request.outputDevice = m_outputDevice;
    request.runHeadroomSweep = m_runHeadroomSweep;
    // The probe settings and the flags below are the same for every check; only the route probe
    // gain comes from the typed fields.
    request.probeWindowMs = 1000;
    request.probeIntervalSeconds = 30;
    request.probeSectionStarts = true;
    request.routeProbeGainDb = numbers.routeProbeGain;
    request.failOnClipping = false;
    request.allowPathOutput = false;
    request.viewModel = true;
    return request;
}

QCoro::Task<> PlaybackReadinessViewModel::runCheck()
{
    // A second start during a run does nothing, so the running check keeps its state and reply.
    if (isRunning()) {
        co_return;
    }
    PlaybackReadinessRequest request;
    try {
        request = makeRequest();
    } catch (...) {
        // The previous reply stays: the check never started.
        fail(errorMessage(std::current_exception()));
        co_return;
    }
    // The client is held for the whole exchange, even if the view model goes away meanwhile.
    auto check = [this, client = m_client, request = std::move(request)]() -> QCoro::Task<> {
        // Cleared only after the request was built, so old rows do not stand beside a check in
        // progress.
        setResponse(std::nullopt);
        // Taken before the wait, because the view model may be destroyed before the reply arrives;
        // the reply is then dropped.
        QPointer<PlaybackReadinessViewModel> self(this);
        const PlaybackReadinessEndpointResponse reply = co_await client->checkPlaybackReadiness(request);
        if (self) {
            applyReply(reply);
        }
    };
    co_await runExchange(QString(), std::move(check));
}

// Stores the reply before setting the state, so a listener to stateChanged already reads the new
// result. A check that ran but found the bundle unfit ends in fail, while a reply that is not ok
// or has no data ends through fail() with a message.
void PlaybackReadinessViewModel::applyReply(const PlaybackReadinessEndpointResponse& reply)
{
    setResponse(reply);
    if (!reply.ok || !reply.data) {
        // The engine's own message is preferred, and the default text covers a reply without an
        // error.
        fail(reply.error ? reply.error->message : PlaybackReadinessError::defaultMessage());
        return;
    }
    switch (reply.data->readiness.status) {
    case PlaybackReadinessStatus::pass:
        setState(State::of(StateKind::pass));
        return;
    case PlaybackReadinessStatus::warning:
        setState(State::of(StateKind::warning));
        return;
    case PlaybackReadinessStatus::fail:
        break;
    }
    setState(State::of(StateKind::fail));
}

// The returned flag tells the view whether to pass the gain on to the transport view model as
// well.
bool PlaybackReadinessViewModel::applySafePlaybackGain()
{
    return applySafeGainOf(result());
}

QString PlaybackReadinessViewModel::statusWord() const
{
    switch (m_state.kind) {
    case State::Kind::idle:
        // Idle reads as ready to start, not as a passed check; a pass has its own word.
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

// A failed check and an error share the red, so only the status word and state name tell them
// apart.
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
    // A null result is passed on as it is, since the panel has its own line for that case.
    return PlaybackReadinessPanel::verdictLine(result());
}

QVariantList PlaybackReadinessViewModel::summaryTiles() const
{
    const PlaybackReadinessResult* readiness = result();
    // No summary gives no tiles at all, unlike a summary with absent counts, which still shows its
    // tiles with dashes.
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
    // Uses the member lookup rather than the result's own field, so a source sent beside the
    // result is found too.
    return PlaybackReadinessPanel::manifestSourceRows(manifestSource(), readiness->summary);
}

QVariantList PlaybackReadinessViewModel::manifestRows() const
{
    const PlaybackReadinessResult* readiness = result();
    // An empty list here means there is no result. A result without a manifest still goes to the
    // panel, which decides what to show; the other row getters below work the same way.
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

void PlaybackReadinessViewModel::showRunning(QString label)
{
    setState(State::running(std::move(label)));
}

void PlaybackReadinessViewModel::showError(QString message)
{
    setState(State::error(std::move(message)));
}

// Every state change in the code here passes through this method, whose signal is relayed to
// canRunCheckChanged. Writing m_state directly would leave the run button out of date.
void PlaybackReadinessViewModel::setState(State state)
{
    assign(this, m_state, std::move(state), &PlaybackReadinessViewModel::stateChanged);
}

void PlaybackReadinessViewModel::setResponse(std::optional<PlaybackReadinessEndpointResponse> response)
{
    // Clearing what is already empty emits nothing. Other calls do emit, even for a reply equal to
    // the last, as the two are not compared.
    if (!m_response && !response) {
        return;
    }
    m_response = std::move(response);
    Q_EMIT responseChanged();
}
