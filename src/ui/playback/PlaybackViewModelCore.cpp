#include "ui/playback/PlaybackViewModelCore.h"

#include "ui/playback/PlaybackFormatting.h"
#include "ui/playback/PlaybackTitleKeyInference.h"

#include "services/L10n.h"
#include "support/text/Trim.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// None for a blank text; else the number it reads as, or `refusal` of the text as typed.
std::optional<double> typedNumber(const QString& typed, PlaybackInputError (*refusal)(const QString&))
{
    if (cvl::text::isBlank(typed)) {
        return std::nullopt;
    }
    const std::optional<double> number = PlaybackFormatting::parseNumber(typed);
    if (!number) {
        throw refusal(typed);
    }
    return number;
}

std::optional<QString> unlessEmpty(QString text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(std::move(text));
}

} // namespace

PlaybackViewModelCore::PlaybackViewModelCore(const PlaybackWording& wording, QObject* parent)
    : QObject(parent)
    , m_wording(wording)
{
}

void PlaybackViewModelCore::setSongTitle(const QString& title)
{
    assign(this, m_songTitle, title, &PlaybackViewModelCore::songTitleChanged);
}

void PlaybackViewModelCore::setSongKey(const QString& key)
{
    assign(this, m_songKey, key, &PlaybackViewModelCore::songKeyChanged);
}

void PlaybackViewModelCore::setBpmText(const QString& text)
{
    assign(this, m_bpmText, text, &PlaybackViewModelCore::bpmTextChanged);
}

void PlaybackViewModelCore::setRoutingMode(PlaybackRoutingMode mode)
{
    assign(this, m_routingMode, mode, &PlaybackViewModelCore::routingModeChanged);
}

QString PlaybackViewModelCore::routingModeText() const
{
    return rawValue(m_routingMode);
}

void PlaybackViewModelCore::setRoutingModeText(const QString& text)
{
    if (const auto mode = playbackRoutingModeFromRawValue(text)) {
        setRoutingMode(*mode);
    }
}

void PlaybackViewModelCore::setRouteProbeGainText(const QString& text)
{
    assign(this, m_routeProbeGainText, text, &PlaybackViewModelCore::routeProbeGainTextChanged);
}

QString PlaybackViewModelCore::stemsDisplayText() const
{
    return PlaybackFormatting::pathDisplayText(m_stemsPath, L10n::string(u"playback.inputs.no_stems_folder"_s));
}

void PlaybackViewModelCore::setStemsPath(const QString& path)
{
    const InferredTitleAndKey previous = inferTitleAndKey(m_stemsPath);
    const InferredTitleAndKey inferred = inferTitleAndKey(path);
    // A title or key the previous folder's name gave belongs to that folder, not to the user:
    // it goes with it. One the user typed stays.
    const auto fromFolder = [](const QString& value, const std::optional<QString>& previousValue) {
        return cvl::text::isBlank(value) || value == previousValue;
    };
    const bool titleFromFolder = fromFolder(m_songTitle, previous.title);
    const bool keyFromFolder = fromFolder(m_songKey, previous.key);
    assign(this, m_stemsPath, path, &PlaybackViewModelCore::stemsPathChanged);
    if (titleFromFolder && (inferred.title || !cvl::text::isBlank(m_songTitle))) {
        setSongTitle(inferred.title.value_or(QString()));
    }
    if (keyFromFolder && (inferred.key || !cvl::text::isBlank(m_songKey))) {
        setSongKey(inferred.key.value_or(QString()));
    }
}

PlaybackViewModelCore::SongFields PlaybackViewModelCore::songFields() const
{
    SongFields fields { cvl::text::trimmed(m_stemsPath), unlessEmpty(cvl::text::trimmed(m_songTitle)),
        unlessEmpty(cvl::text::trimmed(m_songKey)) };
    if (fields.stemsPath.isEmpty()) {
        throw PlaybackTexts::missingStems(m_wording);
    }
    return fields;
}

PlaybackViewModelCore::TypedNumbers PlaybackViewModelCore::typedNumbers() const
{
    TypedNumbers numbers;
    if (m_wording.numberOrder == PlaybackWording::NumberOrder::gainFirst) {
        numbers.routeProbeGain = typedNumber(m_routeProbeGainText, &PlaybackTexts::invalidGain);
        numbers.bpm = typedNumber(m_bpmText, &PlaybackTexts::invalidBPM);
    } else {
        numbers.bpm = typedNumber(m_bpmText, &PlaybackTexts::invalidBPM);
        numbers.routeProbeGain = typedNumber(m_routeProbeGainText, &PlaybackTexts::invalidGain);
    }
    return numbers;
}

QCoro::Task<bool> PlaybackViewModelCore::runExchange(QString runningLabel, std::function<QCoro::Task<>()> work)
{
    if (isRunning()) {
        co_return false;
    }
    showRunning(std::move(runningLabel));
    setFriendlyError(std::nullopt);

    QPointer<PlaybackViewModelCore> self(this);
    std::exception_ptr error;
    try {
        co_await work();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    if (error) {
        fail(errorMessage(error));
        co_return false;
    }
    co_return true;
}

void PlaybackViewModelCore::fail(const QString& message)
{
    setFriendlyError(message);
    showError(message);
}

QString PlaybackViewModelCore::errorMessage(const std::exception_ptr& error) const
{
    return PlaybackTexts::errorMessage(error, m_wording);
}

bool PlaybackViewModelCore::applySafeGainOf(const PlaybackReadinessResult* result)
{
    if (result && result->gainStaging && result->gainStaging->safePlayGainDb) {
        setRouteProbeGainText(PlaybackFormatting::twoDecimals(*result->gainStaging->safePlayGainDb));
        setFriendlyError(std::nullopt);
        return true;
    }
    setFriendlyError(L10n::string(u"playback.error.no_safe_gain"_s));
    return false;
}

void PlaybackViewModelCore::setFriendlyError(std::optional<QString> text)
{
    assign(this, m_friendlyError, std::move(text), &PlaybackViewModelCore::friendlyErrorChanged);
}
