/*
 * Holds the typed song inputs and signals the screen when one really changes. Each setter ends in
 * `assign`, which does nothing for an equal value, so a binding that writes the same text back
 * stops there. Choosing a stems folder can also fill the title and key. Numbers stay text until a
 * request needs them; the typed readers then return an optional or throw an error that carries the
 * raw text.
 */
#include "ui/playback/PlaybackSongInputs.h"

#include "ui/playback/PlaybackFormatting.h"
#include "ui/playback/PlaybackTitleKeyInference.h"

#include "services/L10n.h"
#include "support/text/Trim.h"

using namespace Qt::StringLiterals;

PlaybackInputError PlaybackSongInputs::invalidBPM(const QString& typed)
{
    return { PlaybackInputError::Kind::invalidBPM, L10n::format(u"playback.error.invalid_bpm"_s, typed) };
}

PlaybackInputError PlaybackSongInputs::invalidGain(const QString& typed)
{
    return { PlaybackInputError::Kind::invalidGain, L10n::format(u"playback.error.invalid_gain"_s, typed) };
}

PlaybackSongInputs::PlaybackSongInputs(QObject* parent)
    : QObject(parent)
{
}

void PlaybackSongInputs::setSongTitle(const QString& title)
{
    assign(this, m_songTitle, title, &PlaybackSongInputs::songTitleChanged);
}

void PlaybackSongInputs::setSongKey(const QString& key)
{
    assign(this, m_songKey, key, &PlaybackSongInputs::songKeyChanged);
}

void PlaybackSongInputs::setBpmText(const QString& text)
{
    assign(this, m_bpmText, text, &PlaybackSongInputs::bpmTextChanged);
}

void PlaybackSongInputs::setRoutingMode(PlaybackRoutingMode mode)
{
    assign(this, m_routingMode, mode, &PlaybackSongInputs::routingModeChanged);
}

QString PlaybackSongInputs::routingModeText() const
{
    return rawValue(m_routingMode);
}

void PlaybackSongInputs::setRoutingModeText(const QString& text)
{
    if (const auto mode = playbackRoutingModeFromRawValue(text)) {
        setRoutingMode(*mode);
    }
}

void PlaybackSongInputs::setRouteProbeGainText(const QString& text)
{
    assign(this, m_routeProbeGainText, text, &PlaybackSongInputs::routeProbeGainTextChanged);
}

QString PlaybackSongInputs::stemsDisplayText() const
{
    return PlaybackFormatting::pathDisplayText(m_stemsPath, L10n::string(u"playback.inputs.no_stems_folder"_s));
}

void PlaybackSongInputs::setStemsPath(const QString& path)
{
    assign(this, m_stemsPath, path, &PlaybackSongInputs::stemsPathChanged);
    // Runs even when the path has not changed, so choosing the same folder again refills a title
    // or key cleared since. Title and key are judged separately, and text already there stays,
    // even if an earlier folder supplied it.
    const InferredTitleAndKey inferred = inferTitleAndKey(path);
    if (cvl::text::isBlank(m_songTitle) && inferred.title) {
        setSongTitle(*inferred.title);
    }
    if (cvl::text::isBlank(m_songKey) && inferred.key) {
        setSongKey(*inferred.key);
    }
}

std::optional<double> PlaybackSongInputs::typedBpm() const
{
    if (cvl::text::isBlank(m_bpmText)) {
        return std::nullopt;
    }
    const std::optional<double> bpm = PlaybackFormatting::parseNumber(m_bpmText);
    // Unreadable text throws instead of returning none, because none already means the field was
    // left blank.
    if (!bpm) {
        throw invalidBPM(m_bpmText);
    }
    return bpm;
}

std::optional<double> PlaybackSongInputs::typedRouteProbeGain() const
{
    if (cvl::text::isBlank(m_routeProbeGainText)) {
        return std::nullopt;
    }
    const std::optional<double> gain = PlaybackFormatting::parseNumber(m_routeProbeGainText);
    // Tests the optional, not the number, so a gain that parses to 0 passes.
    if (!gain) {
        throw invalidGain(m_routeProbeGainText);
    }
    return gain;
}

bool PlaybackSongInputs::applySafeGainOf(const PlaybackReadinessResult* result)
{
    // The order matters: the result may be null and the gain staging absent, so each is tested
    // before the next is read.
    if (result && result->gainStaging && result->gainStaging->safePlayGainDb) {
        // Stored as text, so the next request parses it through `typedRouteProbeGain` just like a
        // typed gain.
        setRouteProbeGainText(PlaybackFormatting::twoDecimals(*result->gainStaging->safePlayGainDb));
        setFriendlyError(std::nullopt);
        return true;
    }
    // The gain text keeps its old value here; only the error text changes.
    setFriendlyError(L10n::string(u"playback.error.no_safe_gain"_s));
    return false;
}

void PlaybackSongInputs::setFriendlyError(std::optional<QString> text)
{
    assign(this, m_friendlyError, std::move(text), &PlaybackSongInputs::friendlyErrorChanged);
}
