// The progress estimate and the stage texts of a generation job. The engine reports progress as
// free text written for humans, so both are keyword lists tested in order; the first list with a
// keyword inside the text decides. Keywords are lower-case and their spaces count ("wired ").

#include "protocol/GenerationJob.h"

#include "support/text/Trim.h"

#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

using Keywords = std::initializer_list<QStringView>;

bool matches(const QString& text, Keywords keywords)
{
    return std::any_of(keywords.begin(), keywords.end(), [&](QStringView keyword) { return text.contains(keyword); });
}

// Shared by both tables: completion, writing, building, songs and Planning Center rows.
constexpr Keywords completionKeywords { u"generate_project_done", u"wire_audio_done", u"generation completed",
    u"build completed" };
constexpr Keywords writingKeywords { u"save", u"saved", u"saving", u"writing", u"finaliz", u".als", u"output path",
    u"written" };
constexpr Keywords wiringKeywords { u"wire", u"wiring", u"tracks_wired", u"audio track", u"loaded into track",
    u"build-phase", u"stems placed", u"wired " };
constexpr Keywords songKeywords { u"/plans/", u"items: fetched", u"returning ", u"song(s) for", u"song ", u"songs" };
constexpr Keywords planningCenterKeywords { u"pco", u"service_type", u"/service_types", u"service type",
    u"service types", u"plans: fetched" };

constexpr Keywords estimateGuideKeywords { u"guide", u"cue", u"whisper", u"section_events", u"section#", u"sections ",
    u"section ", u"marker", u"locator", u"timeline", u"onset", u"transcrib", u"speech", u"inference", u"fallback path",
    u"cue_detector", u"cue labels", u"raw cue", u"aligned cue" };
constexpr Keywords estimateStemsKeywords { u"stem", u"stems", u"multitrack", u"songs matched", u"arrangement", u"match",
    u"scan_stems" };

constexpr Keywords stageGuideKeywords { u"section_events", u"section#", u"section ", u"sections ", u"guide selected",
    u"guide discovery reason", u"cue_detector", u"cue labels", u"raw cue", u"aligned cue", u"timing ", u"fallback path",
    u"timeline_ready", u"timeline", u"marker", u"locator", u"marker_source", u"naming_source", u"onset", u"whisper",
    u"transcrib", u"speech", u"inference", u"guide", u"cue" };
constexpr Keywords stageStemsKeywords { u"matching stems", u"stems_scan", u"stem", u"multitrack", u"songs matched",
    u"arrangement", u"match" };
constexpr Keywords stageStartKeywords { u"clone", u"template", u"song block", u"queued", u"starting", u"preparing",
    u"generate", u"build", u"adapt", u"accept", u"ableton_version", u"config" };

// The share of a counted step done by the time the engine starts its n-th of m ("song 2 of 5",
// "3 of 21"), none when the label counts nothing.
std::optional<double> countedShare(const QString& label)
{
    static const QRegularExpression counted(uR"((\d+) of (\d+)\s*$)"_s);
    const QRegularExpressionMatch match = counted.match(label);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const double step = match.captured(1).toDouble();
    const double steps = match.captured(2).toDouble();
    if (steps < 1 || step < 1) {
        return std::nullopt;
    }
    return std::clamp((step - 1) / steps, 0.0, 1.0);
}

// Where a stage begins and how much of the bar it takes: listening to the guides is most of a
// build's work, so it spans most of the bar, song by song, rather than sitting at one point.
double within(double begin, double span, const std::optional<double>& share)
{
    return begin + span * share.value_or(0.0);
}

} // namespace

double GenerationJob::Progress::estimatedFraction(QStringView label, QStringView eventType)
{
    const QString l = label.toString().toLower();
    const QString e = eventType.toString().toLower();
    if (matches(l, completionKeywords) || e.contains(u"completed"_s)) {
        return 0.95;
    }
    if (matches(l, writingKeywords)) {
        return 0.9;
    }
    if (matches(l, wiringKeywords)) {
        return within(0.75, 0.13, countedShare(l));
    }
    if (matches(l, estimateGuideKeywords)) {
        return within(0.2, 0.55, countedShare(l));
    }
    if (matches(l, estimateStemsKeywords)) {
        return within(0.12, 0.08, countedShare(l));
    }
    if (matches(l, songKeywords)) {
        return 0.2;
    }
    if (matches(l, planningCenterKeywords)) {
        return 0.1;
    }
    return 0.05;
}

GenerationJob::Progress::Stage GenerationJob::Progress::stage() const
{
    // The engine names its stage; the label's words are read only where it names none.
    if (engineStage) {
        static const std::map<QString, Stage> engineStages {
            { u"queued"_s, Stage::startingUp },
            { u"fetching"_s, Stage::planningCenter },
            { u"inspecting"_s, Stage::stems },
            { u"listening"_s, Stage::guide },
            { u"collecting"_s, Stage::building },
            { u"writing"_s, Stage::writing },
            { u"completed"_s, Stage::finalizing },
        };
        if (const auto known = engineStages.find(engineStage->toLower()); known != engineStages.end()) {
            return known->second;
        }
    }
    const QString trimmedLabel = cvl::text::trimmed(label);
    if (trimmedLabel.isEmpty()) {
        return Stage::working;
    }
    const QString l = trimmedLabel.toLower();
    const QString e = lastEventType.toLower();
    if (matches(l, completionKeywords) || e.contains(u"completed"_s)) {
        return Stage::finalizing;
    }
    if (matches(l, writingKeywords)) {
        return Stage::writing;
    }
    if (matches(l, wiringKeywords)) {
        return Stage::building;
    }
    if (matches(l, stageGuideKeywords)) {
        return Stage::guide;
    }
    if (matches(l, stageStemsKeywords)) {
        return Stage::stems;
    }
    if (matches(l, songKeywords)) {
        return Stage::songs;
    }
    if (matches(l, planningCenterKeywords)) {
        return Stage::planningCenter;
    }
    if (matches(l, stageStartKeywords)) {
        return Stage::startingUp;
    }
    return Stage::working;
}

namespace {

int stageRank(GenerationJob::Progress::Stage stage)
{
    using Stage = GenerationJob::Progress::Stage;
    switch (stage) {
    case Stage::startingUp:
        return 0;
    case Stage::working:
        return 1;
    case Stage::planningCenter:
        return 2;
    case Stage::songs:
        return 3;
    case Stage::stems:
        return 4;
    case Stage::guide:
        return 5;
    case Stage::building:
        return 6;
    case Stage::writing:
        return 7;
    case Stage::finalizing:
        return 8;
    }
    return 1;
}

} // namespace

GenerationJob::Progress::Stage GenerationJob::Progress::laterStage(std::optional<Stage> reached, Stage next)
{
    return reached && stageRank(*reached) >= stageRank(next) ? *reached : next;
}
