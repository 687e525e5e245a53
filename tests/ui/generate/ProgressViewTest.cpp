/*
 * Checks the values the progress screen computes from its job: header, status, outcome card,
 * footer, details, reconnect sheet, file opening and match review. Most tests start a job through
 * the fixture, apply progress or an ending to the state, and read the view's groups straight
 * after, with no QML loaded. Table-driven tests reuse one view for many jobs and clear the current
 * job before each row. Others trigger an action by its name and compare the recorded generation
 * calls and the current screen. The last one watches that changed properties are announced by
 * their signals.
 */
#include "ProgressTestSupport.h"
#include "../common/SilentProperties.h"
#include "../common/LookAcrossSizes.h"

#include "ui/matchreview/MatchReviewSheet.h"

#include "services/L10n.h"

#include "support/log/LogCapture.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::test::buildResult;
using Phase = ProgressHeaderCard::Phase;
using Card = ProgressOutcomeCard::ResultCard;

namespace {

class ProgressViewTest : public cvl::test::ProgressFixture { };

// Stems are switched on here because the stems texts and warnings depend on it. Passing "manual"
// as the service type makes the set a manual one, which changes how a stems failure is shown and
// the footnote's advice.
EngineGenerationRequest withStems(const QString& serviceTypeID = u"st1"_s)
{
    EngineGenerationRequest request;
    request.serviceTypeID = serviceTypeID;
    request.outputPath = u"/out"_s;
    request.options.includeStems = true;
    return request;
}

// Keeps the buttons' order, so comparing with a list checks the order on the card as well as which
// buttons are there.
QStringList ids(const std::vector<ProgressOutcomeCard::ActionButton>& buttons)
{
    QStringList out;
    for (const auto& button : buttons) {
        out.append(button.id);
    }
    return out;
}

// The properties of the screen and of each of its cards that `change` altered without their
// card's signal: a binding on one of them keeps showing the old value.
QStringList silentlyChangedProperties(ProgressView& view, const std::function<void()>& change)
{
    // The view goes first with an empty prefix, so its own properties are reported by bare name
    // and a card's as the card's property name, a dot and the property.
    std::vector<std::pair<QString, QObject*>> parts { { QString(), &view } };
    const QMetaObject* meta = view.metaObject();
    // Starting after QObject's own properties leaves out objectName.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // A constant property that points to a QObject is taken as a card of the screen. A new
        // card exposed that way is watched with no change here; one that isn't CONSTANT would be
        // left out.
        if (property.isConstant() && property.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
            parts.emplace_back(QString::fromLatin1(property.name()) + u'.', property.read(&view).value<QObject*>());
        }
    }
    QStringList silent;
    // The parts are watched one inside another, not in turn. With parts A and B, A's watch
    // encloses B's, and B's encloses the change, so a single run of the change is seen by both.
    // Going through them one by one would need a change per part, and the second would start from
    // an altered state.
    std::function<void(std::size_t)> watch = [&](std::size_t index) {
        // The innermost level: each part is under watch by now, so the change is made here.
        if (index == parts.size()) {
            change();
            return;
        }
        const auto& [prefix, part] = parts[index];
        for (const QString& name : cvl::test::ui::silentlyChangedProperties(*part, [&] { watch(index + 1); })) {
            // Names are added as the nested watches return, so those of the last part come first
            // in the list.
            silent.append(prefix + name);
        }
    };
    watch(0);
    return silent;
}

} // namespace

// Reads each group before any job exists, then shows that an engine failure without a job changes
// the status line and the log but leaves the header in the building phase.
TEST_F(ProgressViewTest, WithoutAJobTheScreenIsBuildingWithEveryFallback)
{
    EXPECT_EQ(view->header()->phase(), Phase::building);
    EXPECT_EQ(view->header()->badgeTone(), u"green"_s);
    EXPECT_EQ(view->header()->heading(), u"Building your project"_s);
    EXPECT_EQ(view->status()->statusText(), u"Getting your build ready…"_s);
    // No fraction at all, which is different from a fraction of 0: a job that has begun reports
    // 0.05.
    EXPECT_FALSE(view->status()->progressFraction());
    EXPECT_EQ(ProgressOutcomeCard::buildTimeText(view->outcome()->elapsedSeconds()), u"<1s"_s);
    EXPECT_EQ(view->outcome()->songCountText(), u"—"_s);
    EXPECT_EQ(view->outcome()->stemsSummaryText(), u"Stems off"_s);
    EXPECT_EQ(view->outcome()->stemsFootnote(), u"Stems were turned off for this build."_s);
    EXPECT_EQ(view->outcome()->readySummaryText(), u"Open it in Ableton Live and you're ready to rehearse."_s);
    EXPECT_EQ(view->outcome()->projectDisplayName(), u"Sunday Service"_s);
    EXPECT_EQ(view->outcome()->resultCard(), Card::none);
    EXPECT_EQ(view->footer()->footerLeft(), QString());
    EXPECT_EQ(view->footer()->footerRight(), u"cancel"_s);
    // The app state's own start-up lines make the details card appear before any job.
    EXPECT_EQ(view->details()->hasDetails(), !state->engine().latestLogs().isEmpty());

    state->engine().markEngineFailed(EngineStructuredErrorPayload::make(u"engine_down"_s, u"The engine stopped"_s));
    EXPECT_EQ(view->status()->statusText(), u"Something needs your attention before the build can start."_s);
    EXPECT_EQ(view->header()->phase(), Phase::building);
    state->engine().appendLog(EngineLogEntry { QUuid::createUuid(), wallTime, std::nullopt, EngineLogSource::system,
        EngineLogLevel::warning, u"Engine stopped"_s });
    EXPECT_TRUE(view->details()->hasDetails());
    // The new line is looked up as the last row, since start-up lines may stand before it.
    EXPECT_EQ(view->details()->activityLog().last().toMap().value(u"level"_s), u"warning"_s);
}

// Follows a job that is still running: the status text goes forward with the labels, the outcome
// card stays hidden and Cancel stays in the footer.
TEST_F(ProgressViewTest, ActiveJobsFollowTheirStage)
{
    begin(withStems());
    EXPECT_TRUE(view->isActive());
    EXPECT_EQ(view->status()->statusText(), u"Getting started…"_s);
    EXPECT_EQ(view->status()->progressFraction(), 0.05);
    EXPECT_EQ(view->header()->badgeText(), u"BUILDING"_s);

    progress(u"Matching songs to stems"_s);
    EXPECT_EQ(view->status()->statusText(), u"Finding your stems…"_s);
    progress(u"Preparing template"_s);
    EXPECT_EQ(view->status()->statusText(), u"Finding your stems…"_s) << "a label like the start's never takes it back";
    // The expected value is worked out from the state: the larger of the highest fraction reached
    // and the estimate for the stems label. "Preparing template" came last, yet the stems stage
    // still sets the lower bound.
    EXPECT_EQ(*view->status()->progressFraction(),
        std::max(state->currentJob()->progress.highWaterMarkFraction,
            GenerationJob::Progress::estimatedFraction(u"Matching songs to stems"_s, u"job.progress"_s)));
    EXPECT_EQ(view->outcome()->resultCard(), Card::none);
    EXPECT_EQ(view->footer()->footerRight(), u"cancel"_s);
}

// Each row ends a job in one way and checks the header's phase, heading, badge and tone together
// with the outcome card. The header and the card rank a failure's causes separately, so a row
// states both, and they may differ.
TEST_F(ProgressViewTest, PhaseHeadingAndBadgeFollowTheOutcome)
{
    struct Case {
        const char* name;
        EngineGenerationRequest request;
        std::function<void(ProgressViewTest&)> finish;
        Phase phase;
        QString heading;
        QString badge;
        QString tone;
        Card card;
    };
    // Returns the function that will fail the job later. It captures by copy, since the code,
    // message and reason are gone from this scope by the time the row runs.
    const auto failing = [](QString code, QString message = u"Stopped"_s, std::optional<QString> reason = {}) {
        return [=](ProgressViewTest& t) { t.fail(code, message, reason); };
    };
    const std::vector<Case> cases {
        { "completed", withStems(), [](auto& t) { t.complete(buildResult(R"({"cues_summary":{"tracks_wired":3}})")); },
            Phase::ready, u"Your project is ready"_s, u"PROJECT READY"_s, u"green"_s, Card::ready },
        { "completed with warnings", withStems(),
            [](auto& t) {
                // Two warnings turn the header amber with its own badge, but the heading and the
                // card stay those of a finished project.
                t.complete(
                    buildResult(R"({"cues_summary":{"tracks_wired":3,"generation_warnings":{"warning_count":2}}})"));
            },
            Phase::readyWithWarnings, u"Your project is ready"_s, u"GENERATED WITH WARNINGS"_s, u"amber"_s,
            Card::ready },
        { "no stem tracks", withStems(),
            [](auto& t) {
                // Stems were asked for and none were wired or created. That alone counts as a
                // warning, although the result reports no warning_count.
                t.complete(buildResult(R"({"cues_summary":{"tracks_wired":0,"dynamic_tracks_created":0}})"));
            },
            Phase::readyWithWarnings, u"Your project is ready"_s, u"GENERATED WITH WARNINGS"_s, u"amber"_s,
            Card::ready },
        { "cancelled", withStems(), [](auto& t) { t.cancel(); }, Phase::canceled, u"Build canceled"_s,
            u"BUILD CANCELED"_s, u"amber"_s, Card::cancelled },
        { "stems problem", withStems(), failing(u"no_usable_stems"_s), Phase::stemsSetupProblem, u"Stems not found"_s,
            u"CHECK STEMS"_s, u"amber"_s, Card::stemsProblem },
        { "stems problem of a manual set falls through", withStems(u"manual"_s), failing(u"no_usable_stems"_s),
            Phase::failed, u"Build stopped"_s, u"BUILD ERROR"_s, u"red"_s, Card::buildStopped },
        { "needs input, code in capitals", withStems(), failing(u"CT_NATIVE_CLIP_WRITER_MISSING"_s), Phase::needsInput,
            u"Almost there"_s, u"NEEDS YOUR INPUT"_s, u"amber"_s, Card::needsInput },
        { "credentials", withStems(), failing(u"pco_access_denied"_s), Phase::reconnectPlanningCenter,
            u"Reconnect needed"_s, u"RECONNECT PLANNING CENTER"_s, u"amber"_s, Card::reconnect },
        { "credentials of a manual set", withStems(u"manual"_s), failing(u"pco_access_denied"_s),
            Phase::reconnectPlanningCenter, u"Reconnect needed"_s, u"RECONNECT PLANNING CENTER"_s, u"amber"_s,
            Card::reconnect },
        { "output folder in capitals", withStems(),
            failing(u"io"_s, u"Stopped"_s, u"COULD NOT WRITE TO THE SELECTED OUTPUT FOLDER"_s),
            Phase::outputFolderError, u"Build stopped"_s, u"OUTPUT FOLDER PROBLEM"_s, u"amber"_s,
            Card::outputFolderError },
        { "full output folder", withStems(), failing(u"insufficient_disk_space"_s), Phase::outputFolderError,
            u"Build stopped"_s, u"OUTPUT FOLDER PROBLEM"_s, u"amber"_s, Card::outputFolderError },
        { "unwritable output folder", withStems(), failing(u"output_folder_unwritable"_s), Phase::outputFolderError,
            u"Build stopped"_s, u"OUTPUT FOLDER PROBLEM"_s, u"amber"_s, Card::outputFolderError },
        { "stems problem that mentions credentials: stems win", withStems(),
            failing(u"no_usable_stems"_s, u"invalid_credentials"_s), Phase::stemsSetupProblem, u"Stems not found"_s,
            u"CHECK STEMS"_s, u"amber"_s, Card::stemsProblem },
        // The card keeps its own order: output folder before credentials, needs input before stems.
        { "output folder and credentials", withStems(), failing(u"pco_access_denied"_s, u"output_permission_error"_s),
            Phase::reconnectPlanningCenter, u"Reconnect needed"_s, u"RECONNECT PLANNING CENTER"_s, u"amber"_s,
            Card::outputFolderError },
        { "needs input that names a stems problem", withStems(),
            failing(u"empty_rig_no_structure"_s, u"No usable stems were found in the selected folder"_s),
            Phase::stemsSetupProblem, u"Stems not found"_s, u"CHECK STEMS"_s, u"amber"_s, Card::needsInput },
        { "anything else", withStems(), failing(u"boom"_s), Phase::failed, u"Build stopped"_s, u"BUILD ERROR"_s,
            u"red"_s, Card::buildStopped },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one state and one view, so the former job has to go before the next
        // begins. A value the view kept from an earlier row would show up here as a mismatch.
        state->clearCurrentJob();
        begin(c.request);
        c.finish(*this);
        EXPECT_EQ(view->header()->phase(), c.phase);
        EXPECT_EQ(view->header()->heading(), c.heading);
        EXPECT_EQ(view->header()->badgeText(), c.badge);
        EXPECT_EQ(view->header()->badgeTone(), c.tone);
        EXPECT_EQ(view->outcome()->resultCard(), c.card);
        // Holds for each row: a job that has completed, failed or been cancelled is no longer
        // active.
        EXPECT_FALSE(view->isActive());
    }
}

// Covers the three endings without any progress event before them, so the fractions come from the
// ending and the job's start alone.
TEST_F(ProgressViewTest, StatusLineAndFractionOfFinishedJobs)
{
    begin(withStems());
    complete();
    EXPECT_EQ(view->status()->statusText(), u"Project ready."_s);
    // Completing fills the bar at once, though no stage was ever reported.
    EXPECT_EQ(view->status()->progressFraction(), 1.0);

    state->clearCurrentJob();
    begin(withStems());
    fail(u"boom"_s);
    EXPECT_EQ(view->status()->statusText(), u"Build stopped. Open details below if you need diagnostics."_s);
    // A failed job keeps at least the fraction it began with; the bar doesn't fall back to empty
    // or lose its value.
    EXPECT_GE(*view->status()->progressFraction(), 0.05);

    state->clearCurrentJob();
    begin(withStems());
    cancel();
    EXPECT_EQ(view->status()->statusText(), u"Build canceled."_s);
}

// A manual set has no stems library to set up, so a stems failure code isn't treated as a setup
// failure. The decision is logged when the question is asked, not once per job.
TEST_F(ProgressViewTest, ManualStemsFailureLogsItsSuppressionEachTime)
{
    cvl::LogCapture capture;
    begin(withStems(u"manual"_s));
    fail(u"no_usable_stems"_s, u"Nothing usable"_s);
    EXPECT_FALSE(view->isStemsSetupFailure());
    // Asked twice on purpose: the count below must be exactly 2, one line per call. A cached
    // answer would give 1, and a line logged while the failure was applied would give 3.
    EXPECT_FALSE(view->isStemsSetupFailure());
    int lines = 0;
    for (const auto& record : capture.records()) {
        if (record.message.contains(u"[manual] suppressing stems-setup wall"_s)) {
            ++lines;
            EXPECT_TRUE(record.message.contains(u"code=no_usable_stems"_s));
        }
    }
    EXPECT_EQ(lines, 2);
}

// Under a minute only seconds are given, and zero reads "<1s". From 60 on there are minutes and
// seconds, with no hours: 3725 is 62 × 60 + 5, so "62m 5s".
TEST_F(ProgressViewTest, BuildTimeText)
{
    for (const auto& [seconds, text] :
        std::vector<std::pair<int, QString>> { { 0, u"<1s"_s }, { 45, u"45s"_s }, { 59, u"59s"_s }, { 60, u"1m 0s"_s },
            { 125, u"2m 5s"_s }, { 3725, u"62m 5s"_s }, { 7500, u"125m 0s"_s } }) {
        EXPECT_EQ(ProgressOutcomeCard::buildTimeText(seconds), text) << seconds;
    }
}

// The elapsed time runs from the job's start to its latest update, or to the present while there
// has been none.
TEST_F(ProgressViewTest, ElapsedTimeFollowsTheClockUntilTheFirstUpdate)
{
    begin(withStems());
    wallTime = wallTime.addSecs(75);
    // No update has come yet, so the time is measured to the clock: 75 seconds after the start.
    EXPECT_EQ(view->outcome()->elapsedSeconds(), 75);
    progress(u"Reading"_s); // stamped now
    wallTime = wallTime.addSecs(30);
    // The update was stamped at 75 seconds. The 30 seconds since don't count, so the answer stays
    // 75 and not 105.
    EXPECT_EQ(view->outcome()->elapsedSeconds(), 75);

    // An update time before the start counts as no time at all.
    state->clearCurrentJob();
    begin(withStems());
    // Built by hand because the fixture's progress() sets no timestamp, and this case needs one of
    // its own.
    EngineProgressPayload payload;
    payload.jobID = u"J"_s;
    payload.eventType = u"job.progress"_s;
    payload.label = u"x"_s;
    payload.sequence = ++sequence;
    // Ten seconds before the job began, which would give -10; the result has to be 0.
    payload.timestamp = wallTime.addSecs(-10);
    ASSERT_TRUE(state->applyJobEvent(EngineJobEvent::progress(payload)));
    EXPECT_EQ(view->outcome()->elapsedSeconds(), 0);
}

// One table for three texts read from the same summary: the stems line, the optional footnote and
// the song count.
TEST_F(ProgressViewTest, StemsLineFootnoteAndSongCount)
{
    // An empty footnote means that no footnote is offered at all, not that its text is blank. The
    // manual flag chooses the request's service type.
    struct Case {
        const char* name;
        QByteArray result;
        bool manual;
        QString line;
        std::optional<QString> footnote;
        QString songs;
    };
    // The stems line adds wired and dynamic tracks: 5 + 2 gives 7 stems, and the song match "3 of
    // 4" appears only when both numbers are reported. The song count is songs_total, or a dash
    // without it. When nothing was found, a manual set is sent to the folders it picked, other
    // sets to the stems library and Planning Center. Nothing reported at all reads "Not reported",
    // not "No stems found".
    const std::vector<Case> cases {
        { "matched",
            R"({"cues_summary":{"tracks_wired":5,"dynamic_tracks_created":2,"stems_summary":{"songs_matched":3,"songs_total":4}}})",
            false, L10n::plural(u"progress.stems.added_matched"_s, 7, 3, 4), std::nullopt, u"4"_s },
        { "without a total",
            R"({"cues_summary":{"tracks_wired":5,"dynamic_tracks_created":2,"stems_summary":{"songs_matched":3}}})",
            false, L10n::plural(u"progress.stems.added"_s, 7), std::nullopt, u"—"_s },
        { "none wired", R"({"cues_summary":{"tracks_wired":0,"dynamic_tracks_created":0}})", false, u"No stems found"_s,
            u"No stems were added. Check your stems library and the song names in Planning Center."_s, u"—"_s },
        { "none wired, manual", R"({"cues_summary":{"tracks_wired":0,"dynamic_tracks_created":0}})", true,
            u"No stems found"_s, u"No stems were added. Check the stem folders you picked for your songs."_s, u"—"_s },
        { "no match reported", R"({"cues_summary":{"stems_summary":{"songs_matched":0,"songs_total":2}}})", false,
            u"No stems found"_s,
            u"No stems were added. Check your stems library and the song names in Planning Center."_s, u"2"_s },
        { "nothing reported", R"({})", false, u"Not reported"_s, std::nullopt, u"—"_s },
        { "one dropped", R"({"cues_summary":{"tracks_wired":2,"dropped_stems":1}})", false,
            L10n::plural(u"progress.stems.added"_s, 2), u"1 stem was left out because it could not be used."_s,
            u"—"_s },
        { "three dropped", R"({"cues_summary":{"tracks_wired":2,"dropped_stems":3}})", false,
            L10n::plural(u"progress.stems.added"_s, 2), L10n::format(u"progress.stems.footnote.dropped_other"_s, 3),
            u"—"_s },
        { "none dropped", R"({"cues_summary":{"tracks_wired":2,"dropped_stems":0}})", false,
            L10n::plural(u"progress.stems.added"_s, 2), std::nullopt, u"—"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row so that neither the song count nor the footnote can come from the
        // former result.
        state->clearCurrentJob();
        begin(withStems(c.manual ? u"manual"_s : u"st1"_s));
        complete(buildResult(c.result));
        EXPECT_EQ(view->outcome()->stemsSummaryText(), c.line);
        EXPECT_EQ(view->outcome()->stemsFootnote(), c.footnote);
        EXPECT_EQ(view->outcome()->songCountText(), c.songs);
    }

    // Steps stand in for the song count before any result.
    state->clearCurrentJob();
    begin(withStems());
    // progress() sets no step total, so the payload is made here. The job is left unfinished: with
    // no result to read, its 6 steps give the count.
    EngineProgressPayload payload;
    payload.jobID = u"J"_s;
    payload.eventType = u"job.progress"_s;
    payload.label = u"x"_s;
    payload.totalSteps = 6;
    payload.sequence = ++sequence;
    ASSERT_TRUE(state->applyJobEvent(EngineJobEvent::progress(payload)));
    EXPECT_EQ(view->outcome()->songCountText(), u"6"_s);
}

// Checks which Live version a finished build is told as, and the order of the paragraphs in the
// ready summary.
TEST_F(ProgressViewTest, ReadySummaryAndTargetVersion)
{
    EngineGenerationRequest request = withStems();
    // The request asks for 12 in each row, so an answer of 12 where the result names no usable
    // target shows that the request was used.
    request.targetAbletonVersion = u"12"_s;
    struct Case {
        const char* name;
        QByteArray result;
        std::optional<AbletonVersion> version;
        QStringList startsWith;
    };
    // A readable target in the result wins, here 11 over the requested 12. With no target, the
    // template's version is taken, 10. A target that is there but can't be read, "live 11" with a
    // space in place of the underscore, goes to the request's 12 and passes over the template. The
    // engine's note is trimmed and follows the version's paragraph.
    const std::vector<Case> cases {
        { "target from the result", R"({"target_ableton_version":"live_11","cues_summary":{"tracks_wired":1}})",
            AbletonVersion::v11, { L10n::format(u"progress.summary.target_ableton"_s, u"Live 11"_s) } },
        { "a Live 10 template's set for Live 12 is told as the Live 10 set it is",
            R"({"target_ableton_version":"live_12","template_ableton_version":"live_10","cues_summary":{"tracks_wired":1}})",
            AbletonVersion::v12, { L10n::format(u"progress.summary.template_ableton"_s, u"Live 10"_s, u"Live 12"_s) } },
        { "template when no target", R"({"template_ableton_version":"live_10","cues_summary":{"tracks_wired":1}})",
            AbletonVersion::v10, {} },
        { "unreadable target: the request decides",
            R"({"target_ableton_version":"live 11","template_ableton_version":"live_10","cues_summary":{"tracks_wired":1}})",
            AbletonVersion::v12, {} },
        { "engine note",
            R"({"cues_summary":{"tracks_wired":1,"generation_warnings":{"message":"  Two songs had no guide.  "}}})",
            AbletonVersion::v12,
            { L10n::format(u"progress.summary.target_ableton"_s, u"Live 12"_s), u"Two songs had no guide."_s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->clearCurrentJob();
        begin(request);
        complete(buildResult(c.result));
        EXPECT_EQ(view->targetAbletonVersion(), c.version);
        // Paragraphs are parted by a blank line. Only the leading ones are compared, so a row with
        // an empty list checks the version alone and later paragraphs are free to vary.
        const QStringList paragraphs = view->outcome()->readySummaryText().split(u"\n\n"_s);
        for (qsizetype i = 0; i < c.startsWith.size(); ++i) {
            // value() gives an empty string past the end, so a missing paragraph fails the
            // comparison and doesn't read out of range.
            EXPECT_EQ(paragraphs.value(i), c.startsWith[i]);
        }
    }

    // No stems tracks adds its paragraph.
    state->clearCurrentJob();
    begin(withStems());
    complete(buildResult(R"({"cues_summary":{"tracks_wired":0}})"));
    EXPECT_TRUE(view->outcome()->readySummaryText().contains(u"The project was built without stem tracks."_s));

    // AbleSet Sections asked for a Live 10 set: the result says what was written instead.
    EngineGenerationRequest sections = withStems();
    // The same sections request is built twice with one stem track wired. Only what the result
    // reports on markers differs, so the paragraph has to follow the result and not the request.
    sections.locatorMode = u"sections"_s;
    state->clearCurrentJob();
    begin(sections);
    complete(buildResult(R"({"cues_summary":{"tracks_wired":1,"marker_mode_written":"ableset"}})"));
    EXPECT_TRUE(view->outcome()->readySummaryText().contains(L10n::string(u"progress.summary.sections_as_locators"_s)));
    state->clearCurrentJob();
    begin(sections);
    // Section clips were written this time, so there is nothing to explain and the paragraph must
    // stay away.
    complete(buildResult(R"({"cues_summary":{"tracks_wired":1,"section_clips":8}})"));
    EXPECT_FALSE(view->outcome()->readySummaryText().contains(L10n::string(u"progress.summary.sections_as_locators"_s)));
}

// The songs the engine shifted to the set's key are named on the result from its report's records,
// with the word that the click and the guide, which have no key, were left as they are; a report
// without them names none.
TEST_F(ProgressViewTest, TheResultNamesTheShiftedSongs)
{
    // The text said for each result, or empty when no song may be named. A shift up carries a plus
    // sign and one down a minus; a record without a title is passed over while its neighbour is
    // kept, and a number in place of the list counts as no records.
    const struct {
        const char* name;
        QByteArray result;
        QString said;
    } cases[] = {
        { "records", R"({"cues_summary":{"tracks_wired":1,"transposed_songs":[{"song_index":0,"song_title":"Way Maker","semitones":-2},{"song_index":2,"song_title":"Holy","semitones":4}]}})",
            u"Way Maker (-2), Holy (+4)"_s },
        { "a record without a title", R"({"cues_summary":{"tracks_wired":1,"transposed_songs":[{"song_index":1,"semitones":-2},{"song_index":2,"song_title":"Holy","semitones":4}]}})",
            u"Holy (+4)"_s },
        { "none", R"({"cues_summary":{"tracks_wired":1}})", QString() },
        { "of another shape", R"({"cues_summary":{"tracks_wired":1,"transposed_songs":3}})", QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state->clearCurrentJob();
        begin(withStems());
        complete(buildResult(c.result));
        const QString summary = view->outcome()->readySummaryText();
        if (c.said.isEmpty()) {
            // With nothing expected, the word itself is looked for, so that a sentence with an
            // empty list of songs would fail as well.
            EXPECT_FALSE(summary.contains(u"shifted"_s)) << summary.toStdString();
        } else {
            EXPECT_TRUE(summary.contains(L10n::format(u"progress.summary.shifted_songs"_s, c.said)))
                << summary.toStdString();
        }
    }

    // The sentence on the click and the guide is written out in both languages, not fetched by its
    // key, so a missing translation would be noticed.
    const struct {
        const char* language;
        QString unshifted;
    } languages[] = {
        { "en", u"Click and Guide are not shifted."_s },
        { "es", u"El click y la guía no se transportan."_s },
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.language);
        const cvl::test::ui::InterfaceLanguage shown { QString::fromUtf8(language.language) };
        state->clearCurrentJob();
        begin(withStems());
        // The first row's result serves both languages, as it has songs that were shifted.
        complete(buildResult(cases[0].result));
        EXPECT_TRUE(view->outcome()->readySummaryText().contains(language.unshifted));
    }
}

// Cues the engine heard in a guide and could not name are told song by song, with the bars whose
// locators to check, in the screen's language; the engine's English sentence on them is not said as
// well, while its other sentences stay. An issue without bars tells nothing.
TEST_F(ProgressViewTest, TheResultTellsTheDoubtfulCuesByBarInTheScreensLanguage)
{
    // The adjacent literals join into one JSON document. Its message holds three sentences: one on
    // missing stems and two that the issues repeat word for word, which is how the summary can
    // leave those two out. The third issue has an empty list of bars.
    const QByteArray result = R"({"cues_summary":{"tracks_wired":2,"generation_warnings":{"warning_count":3,)"
        R"("message":"Songs without stems: Holy. 2 cues in the guide of Way Maker were not heard clearly enough to name their sections: bars 9, 17 have no locator. A cue in the guide of Egypt was not heard clearly enough to name its section: bar 5 has no locator.",)"
        R"("issues":[{"reason":"doubtful_cues","song":"Way Maker","count":2,"bars":[9,17],"message":"2 cues in the guide of Way Maker were not heard clearly enough to name their sections: bars 9, 17 have no locator."},)"
        R"({"reason":"doubtful_cues","song":"Egypt","count":1,"bars":[5],"message":"A cue in the guide of Egypt was not heard clearly enough to name its section: bar 5 has no locator."},)"
        R"({"reason":"doubtful_cues","song":"Holy","bars":[]}]}}})";
    // Each language gives a sentence for several cues and one for a single cue: two cues with bars
    // 9 and 17, one cue with bar 5. Verb, noun and "bars" or "bar" all change with the number.
    const struct {
        const char* language;
        QString several;
        QString one;
    } languages[] = {
        { "en", u"2 cues in the guide of “Way Maker” were not heard clearly enough to name their sections: check bars 9, 17, which have no locator."_s,
            u"A cue in the guide of “Egypt” was not heard clearly enough to name its section: check bar 5, which has no locator."_s },
        { "es", u"2 indicaciones de la guía de “Way Maker” no se oyeron con claridad suficiente para nombrar sus secciones: revisa los compases 9, 17, que no tienen localizador."_s,
            u"Una indicación de la guía de “Egypt” no se oyó con claridad suficiente para nombrar su sección: revisa el compás 5, que no tiene localizador."_s },
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.language);
        const cvl::test::ui::InterfaceLanguage shown { QString::fromUtf8(language.language) };
        state->clearCurrentJob();
        begin(withStems());
        complete(buildResult(result));
        const QString summary = view->outcome()->readySummaryText();
        EXPECT_TRUE(summary.contains(language.several)) << summary.toStdString();
        EXPECT_TRUE(summary.contains(language.one)) << summary.toStdString();
        // No issue repeats this sentence, so it stays in the engine's English on the Spanish
        // screen too.
        EXPECT_TRUE(summary.contains(u"Songs without stems: Holy."_s)) << summary.toStdString();
        // This run of words exists only where the engine's two cue sentences meet, so finding it
        // would mean they were said a second time.
        EXPECT_FALSE(summary.contains(u"have no locator. A cue"_s)) << summary.toStdString();
        // A cue sentence puts the song in quotation marks. The stems sentence names Holy without
        // them, so a closing mark after it could only come from the issue that has no bars.
        EXPECT_FALSE(summary.contains(u"Holy”"_s)) << summary.toStdString();
    }
}

// A Spanish screen says every heading and badge in Spanish, the template's ones too.
TEST_F(ProgressViewTest, HeadingsAndBadgesAreInTheScreensLanguage)
{
    // Set before the jobs begin and held to the end of the test, so each text below is made in
    // Spanish.
    const cvl::test::ui::InterfaceLanguage shown(u"es"_s);
    const struct {
        QString code;
        QString heading;
        QString badge;
    } cases[] = {
        { u"template_workflow_no_stem_lanes_hold"_s, u"Ya casi está"_s, u"NECESITA TU RESPUESTA"_s },
        { u"pco_access_denied"_s, u"Hay que volver a conectar"_s, u"VUELVE A CONECTAR PLANNING CENTER"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        state->clearCurrentJob();
        begin(withStems());
        fail(c.code);
        EXPECT_EQ(view->header()->heading(), c.heading);
        EXPECT_EQ(view->header()->badgeText(), c.badge);
        // The card's badge has to be the header's word for word in these two cases.
        EXPECT_EQ(view->outcome()->cardBadge(), c.badge);
    }
}

// Blank values count as missing when the path and the name are worked out, each with a fallback of
// its own.
TEST_F(ProgressViewTest, OutputPathAndProjectName)
{
    begin(withStems());
    // The result's output_als is only spaces, so the path comes from the completion event and
    // loses its trailing space. The project name is blank as well, and the name is then taken from
    // the file: "Sunday.als" gives "Sunday", ahead of the plan title "Sunday Service".
    complete(buildResult(R"({"output_als":"   ","project_name":"  "})"), u"/out/Sunday.als "_s);
    EXPECT_EQ(view->projectOutputPath(), u"/out/Sunday.als"_s);
    EXPECT_EQ(view->outcome()->projectDisplayName(), u"Sunday"_s);

    state->clearCurrentJob();
    // With the job gone there is no file to name the project after, and a title of spaces doesn't
    // serve either, so the general name is used.
    view->setPlanTitle(u"   "_s);
    EXPECT_EQ(view->outcome()->projectDisplayName(), u"Your Ableton project"_s);
    // The header shows a title of spaces as it is, and the fallback only for an empty one.
    EXPECT_EQ(view->header()->headerSubtitle(), u"   "_s);
    view->setPlanTitle(QString());
    EXPECT_EQ(view->header()->headerSubtitle(), u"Building your Ableton project"_s);
}

// Ties each ending to the card's buttons, in order, and to the footer's left and right links. An
// empty footer value means that side has no link.
TEST_F(ProgressViewTest, CardButtonsPerOutcome)
{
    struct Case {
        const char* name;
        std::function<void(ProgressViewTest&)> finish;
        QStringList buttons;
        QString footerLeft;
        QString footerRight;
    };
    // Codes that look alike can differ: the template code ending in "_hold" offers no retry, the
    // one without it does. Codes are matched whatever their case, as the rows in capitals show. A
    // stems failure keeps its retry on the card and not in the footer, and a failure without card
    // buttons leaves Try Again to the footer.
    const std::vector<Case> cases {
        { "ready", [](auto& t) { t.complete(); },
            { u"openAbleton"_s, u"openFileManager"_s, u"generateAgain"_s, u"newProject"_s }, u"newProject"_s, QString() },
        { "cancelled", [](auto& t) { t.cancel(); }, { u"tryAgain"_s, u"newProject"_s }, u"back"_s, u"tryAgain"_s },
        { "needs input", [](auto& t) { t.fail(u"ct_partial_guide_coverage"_s); },
            { u"tryAgain"_s, u"chooseAnotherTemplate"_s }, u"back"_s, u"tryAgain"_s },
        // The same template fails the same way on every try: no retry is offered, anywhere.
        { "template with no place for stems", [](auto& t) { t.fail(u"template_workflow_no_stem_lanes_hold"_s); },
            { u"chooseAnotherTemplate"_s }, u"back"_s, QString() },
        { "template asking where its stems go", [](auto& t) { t.fail(u"template_workflow_no_stem_lanes"_s); },
            { u"tryAgain"_s, u"chooseAnotherTemplate"_s }, u"back"_s, u"tryAgain"_s },
        { "template needing a clip writer", [](auto& t) { t.fail(u"CT_NATIVE_CLIP_WRITER_MISSING"_s); },
            { u"chooseAnotherTemplate"_s }, u"back"_s, QString() },
        { "stems", [](auto& t) { t.fail(u"stems_root_missing"_s); },
            { u"chooseStemsLibrary"_s, u"tryAgain"_s, u"backToService"_s }, u"back"_s, QString() },
        { "output folder", [](auto& t) { t.fail(u"x"_s, u"output_permission_error"_s); }, { u"chooseOutputFolder"_s },
            u"back"_s, u"tryAgain"_s },
        { "credentials", [](auto& t) { t.fail(u"pco_credentials_rejected"_s); }, { u"reconnectPCO"_s }, u"back"_s,
            u"tryAgain"_s },
        { "lost helper", [](auto& t) { t.fail(u"local_helper_disconnect_during_generation"_s); },
            { u"viewDiagnostics"_s, u"retry"_s }, u"back"_s, u"tryAgain"_s },
        { "lost helper, recovery failed", [](auto& t) { t.fail(u"LOCAL_HELPER_DISCONNECT_RECOVERY_FAILED"_s); },
            { u"viewDiagnostics"_s, u"restart"_s }, u"back"_s, u"tryAgain"_s },
        { "other failure", [](auto& t) { t.fail(u"boom"_s); }, {}, u"back"_s, u"tryAgain"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->clearCurrentJob();
        begin(withStems());
        c.finish(*this);
        EXPECT_EQ(ids(view->outcome()->cardButtons()), c.buttons);
        EXPECT_EQ(view->footer()->footerLeft(), c.footerLeft);
        EXPECT_EQ(view->footer()->footerRight(), c.footerRight);
    }
}

// Two stems failures get wording of the screen's own, told apart by their code. A failure that
// isn't about the stems setup passes on the friendly message made from the engine's error.
TEST_F(ProgressViewTest, CardWordingFallbacksAndStemsFolderRow)
{
    begin(withStems());
    fail(u"stems_root_missing"_s);
    EXPECT_EQ(view->outcome()->cardTitle(), u"Corvalune can't open your stems folder"_s);
    EXPECT_EQ(view->outcome()->cardBody(), u"Choose your stems library again so Corvalune has permission to read it."_s);
    EXPECT_EQ(view->outcome()->currentStemsFolder(), QString()); // no stems manager given

    state->clearCurrentJob();
    begin(withStems());
    fail(u"no_usable_stems"_s);
    EXPECT_EQ(view->outcome()->cardTitle(), u"We couldn't find stems for these songs"_s);

    state->clearCurrentJob();
    begin(withStems());
    fail(u"ct_partial_guide_coverage"_s);
    // Made from the job's own error, so the check is that the card passes the message on
    // unchanged, whatever its wording becomes.
    const FriendlyMessage message = FriendlyMessage::fromEngineError(*state->currentJob()->structuredError);
    EXPECT_EQ(view->outcome()->cardTitle(), message.title);
    EXPECT_EQ(view->outcome()->cardBody(), message.body);
}

// A finished job without a known file keeps its four buttons, but the two that would open the file
// can't be pressed.
TEST_F(ProgressViewTest, OpenButtonsNeedACompletedJobWithAPath)
{
    EngineGenerationRequest request = withStems();
    // Emptied along with the completion's path: the folder in the request must not be there to
    // stand in for the missing file.
    request.outputPath = QString();
    begin(request);
    complete(std::nullopt, QString());
    // Asserted first, since the button checks mean nothing if a path was found after all.
    ASSERT_FALSE(view->projectOutputPath());
    const auto buttons = view->outcome()->cardButtons();
    // The indexes follow the ready card's order: openAbleton, openFileManager, generateAgain,
    // newProject.
    EXPECT_FALSE(buttons[0].enabled);
    EXPECT_FALSE(buttons[1].enabled);
    EXPECT_TRUE(buttons[2].enabled);
    EXPECT_TRUE(buttons[3].enabled);
}

// Covers three panels: the short failure text, the longer one in the details, and the log with its
// limit of 40 rows.
TEST_F(ProgressViewTest, PanelsShowPathsFailureAndTheLastFortyLogLines)
{
    begin(withStems());
    fail(u"boom"_s, u"boom: it broke, boom: again"_s);
    const QString body = FriendlyMessage::fromEngineError(*state->currentJob()->structuredError).body;
    // The panel leaves the code out wherever it stands before a colon, not just at the start:
    // "boom: it broke, boom: again" would read "it broke, again". The details below keep the whole
    // body and add the code at the end.
    EXPECT_EQ(view->status()->panelFailureText(), QString(body).remove(u"boom: "_s));
    const FriendlyMessage message = FriendlyMessage::fromEngineError(*state->currentJob()->structuredError);
    EXPECT_EQ(view->details()->detailsFailureText(), message.title + u" — "_s + message.body + u" (code: boom)"_s);
    EXPECT_TRUE(view->details()->hasDetails());

    state->clearCurrentJob();
    begin(withStems());
    // One step more than the log shows, so the oldest has to drop out.
    for (int i = 1; i <= 41; ++i) {
        progress(u"step %1"_s.arg(i));
    }
    const QList<EngineLogEntry> logs = state->currentJob()->logs;
    const QVariantList shown = view->details()->activityLog();
    ASSERT_EQ(shown.size(), 40);
    // The window is counted from the end: with n lines the first one shown is number n - 40, and
    // the last is the newest.
    EXPECT_EQ(shown.first().toMap().value(u"message"_s), logs[logs.size() - 40].message);
    EXPECT_EQ(shown.last().toMap().value(u"message"_s), logs.last().message);

    complete();
    EXPECT_EQ(view->status()->panelOutputPath(), u"/out/Sunday.als"_s);
    EXPECT_EQ(view->details()->detailsOutputPath(), u"/out/Sunday.als"_s);
}

// A Spanish screen says which song's guide is listened to and how many follow, its activity log
// gives the engine's build lines in Spanish, one line for a counting step, and its failure details
// in the app's words with the engine's code.
TEST_F(ProgressViewTest, TheListeningTheLogAndTheFailureDetailsAreInTheScreensLanguage)
{
    const cvl::test::ui::InterfaceLanguage shown(u"es"_s);
    begin(withStems());
    // From here to "Writing Sunday.als" the engine's labels arrive in English, and each must come
    // out of the status line or the log in Spanish.
    progress(u"Fetching the plan from Planning Center"_s);
    progress(u"Matching stems: song 1 of 3"_s);
    progress(u"Listening to the guide: song 1 of 3"_s);
    // The songs still to come are the total less the current one: 3 - 1 = 2. The next label leaves
    // 1 and takes the singular, and the last song has a sentence of its own with no remainder.
    EXPECT_EQ(view->status()->statusText(), u"Escuchando la guía de la canción 1 de 3; quedan 2 canciones más"_s);
    progress(u"Listening to the guide: song 2 of 3"_s);
    EXPECT_EQ(view->status()->statusText(), u"Escuchando la guía de la canción 2 de 3; queda 1 canción más"_s);
    progress(u"Listening to the guide: song 3 of 3"_s);
    EXPECT_EQ(view->status()->statusText(), u"Escuchando la guía de la última canción, 3 de 3"_s);

    // Twenty-one updates that differ only in their number. The log has to fold them into one row
    // that shows the latest, "21 de 21".
    for (int i = 1; i <= 21; ++i) {
        progress(u"Wiring the stems into the project folder: %1 of 21"_s.arg(i));
    }
    // The file counts by method and the decoding note are dropped in the log, where only the 21
    // files are told.
    progress(u"Carried 21 audio files into the project's Samples/Imported: 0 reflinked, 21 hard-linked, 0 copied "
             u"(0 B), 2 decoded into WAV files Live plays"_s);
    progress(u"Carried Intro.m4a as Intro.wav: Live cannot play this file as it is"_s);
    progress(u"Writing Sunday.als"_s);
    QStringList lines;
    for (const QVariant& row : view->details()->activityLog()) {
        lines.append(row.toMap().value(u"message"_s).toString());
    }
    // Nine rows are left from the labels sent: plan, matching, three of listening, one folded row
    // of copying, two on carried files and the writing. Taking them from the end leaves out lines
    // logged before.
    EXPECT_EQ(lines.mid(lines.size() - 9),
        (QStringList { u"Obteniendo el plan de Planning Center"_s, u"Buscando stems: canción 1 de 3"_s,
            u"Escuchando la guía: canción 1 de 3"_s, u"Escuchando la guía: canción 2 de 3"_s,
            u"Escuchando la guía: canción 3 de 3"_s, u"Copiando los stems a la carpeta del proyecto: 21 de 21"_s,
            u"Se copiaron 21 archivos de audio al proyecto"_s, u"Se copió Intro.m4a como Intro.wav"_s,
            u"Escribiendo Sunday.als"_s }));
    // The count has to be of the folded rows, not of the 21 updates behind one of them.
    EXPECT_EQ(view->details()->activityLogCount(), lines.size());

    fail(u"template_file_unreadable"_s, u"The template could not be read: it is cut short."_s);
    // Title and body come from the app's texts, so the engine's English sentence isn't repeated;
    // the code is added as it is, under a Spanish label.
    EXPECT_EQ(view->details()->detailsFailureText(),
        L10n::string(u"engine.message.template_access.title"_s) + u" — "_s
            + L10n::string(u"engine.message.template_access.body"_s) + u" (código: template_file_unreadable)"_s);
}

// A full output folder on a Spanish screen: the card names the folder and the sizes in Spanish,
// offers another folder, and keeps the engine's English sentence for the details only.
TEST_F(ProgressViewTest, AFullOutputFolderIsToldInTheScreensLanguageWithItsWayOn)
{
    const cvl::test::ui::InterfaceLanguage shown(u"es"_s);
    begin(withStems());
    const QString english = u"There is not enough free space in /srv/Proyectos to carry the stems into the project: "
                            u"2.4 GB needed, 310.0 MB free. Nothing was written."_s;
    // Sent by hand because the fixture's fail() passes no details, and the card takes the folder
    // and the sizes from them.
    ASSERT_TRUE(state->applyJobEvent(EngineJobEvent::failed(EngineStructuredErrorPayload::make(
        u"insufficient_disk_space"_s, english, std::nullopt,
        { { u"output_path"_s, u"/srv/Proyectos"_s }, { u"bytes_needed"_s, u"2400000000"_s },
            { u"bytes_free"_s, u"310000000"_s } },
        std::nullopt, u"J"_s, ++sequence, std::nullopt))));
    EXPECT_EQ(view->outcome()->resultCard(), ProgressOutcomeCard::ResultCard::outputFolderError);
    EXPECT_EQ(view->outcome()->cardTitle(), u"No hay espacio suficiente en «Proyectos»"_s);
    // 2400000000 bytes are told in units of a thousand million, with the decimal comma of Spanish:
    // "2,4 GB". The English sentence writes "2.4 GB", so finding the comma shows that the size was
    // formatted anew.
    EXPECT_TRUE(view->outcome()->cardBody().contains(u"2,4 GB"_s)) << view->outcome()->cardBody().toStdString();
    EXPECT_FALSE(view->outcome()->cardBody().contains(u"There is not"_s));
    EXPECT_EQ(ids(view->outcome()->cardButtons()), QStringList { u"chooseOutputFolder"_s });
    EXPECT_TRUE(view->details()->detailsFailureText().contains(u"insufficient_disk_space"_s));
}

// The accepted job is cleared and the access released while the progress screen is still the
// current one; the screen shown next can then start a build of its own.
TEST_F(ProgressViewTest, LeavingReleasesAccessBeforeTheScreenChanges)
{
    // The plan's screen comes before the progress screen so that generateAgain has one to return
    // to.
    state->navigation().setCurrentScreen(Screen::generate(u"st"_s, u"p"_s, u"Sunday"_s, u""_s));
    state->navigation().showProgress(u"Sunday"_s);
    begin(withStems());
    complete();
    QStringList order;
    // Copies the calls made so far at the moment the screen changes. Reading them after the
    // trigger would show the same names even if the release came too late.
    QObject::connect(&state->navigation(), &AppNavigation::currentScreenChanged, [&] { order = generation.calls; });
    view->trigger(u"generateAgain"_s);
    EXPECT_EQ(order, (QStringList { u"clearAcceptedJob"_s, u"releaseGenerationAccess"_s }));
    EXPECT_EQ(state->navigation().currentScreen().kind(), Screen::Kind::generate);
    EXPECT_FALSE(state->currentJob());

    // Emptied so that the second way of leaving is compared with its own calls only.
    generation.calls.clear();
    state->navigation().showProgress(u"Sunday"_s);
    view->trigger(u"newProject"_s);
    EXPECT_EQ(generation.calls, (QStringList { u"clearAcceptedJob"_s, u"releaseGenerationAccess"_s }));
    EXPECT_EQ(state->navigation().currentScreen().kind(), Screen::Kind::modePicker);
}

// A Live 12 template for a Live 11 build: the card leads with the reason in the interface's
// language, offers the build for Live 12 in one press, and every way back keeps the plan.
TEST_F(ProgressViewTest, ATemplateForANewerLiveLeadsWithTheReasonAndItsFix)
{
    // Puts screen, version and job back to the same start each time it is called, since the fix
    // changes the target to 12 and leaves the progress screen. The error's details carry the file
    // and both versions, from which the card makes its wording.
    const auto failForLive11 = [this] {
        state->navigation().setCurrentScreen(Screen::generate(u"st"_s, u"p"_s, u"Sunday"_s, u""_s));
        state->navigation().showProgress(u"Sunday"_s);
        state->setAbletonVersion(AbletonVersion::v11);
        begin(withStems());
        ASSERT_TRUE(state->applyJobEvent(EngineJobEvent::failed(EngineStructuredErrorPayload::make(
            u"template_incompatible_live_version"_s, u"The template is a Live 12 set, which Live 11 cannot open."_s,
            std::nullopt,
            { { u"template_file"_s, u"Sunday Template.als"_s }, { u"template_live_version"_s, u"12"_s },
                { u"target_live_version"_s, u"11"_s } },
            std::nullopt, u"J"_s, ++sequence, std::nullopt))));
    };
    const struct {
        const char* language;
        QString title;
        QString body;
        QString fix;
    } languages[] = {
        { "en", u"Live 11 cannot open this template"_s,
            u"“Sunday Template.als” is a Live 12 set, which Live 11 cannot open. Build for Live 12, or choose a "
            u"template saved in Live 11."_s,
            u"Build for Live 12"_s },
        { "es", u"Live 11 no puede abrir esta plantilla"_s,
            u"«Sunday Template.als» es un set de Live 12, que Live 11 no puede abrir. Crea el proyecto para Live 12 "
            u"o elige una plantilla guardada en Live 11."_s,
            u"Crear para Live 12"_s },
    };
    // Each pass begins its own job after the language is set. No action is triggered in the loop,
    // so the last job is still failed when the fix is pressed below.
    for (const auto& language : languages) {
        SCOPED_TRACE(language.language);
        const cvl::test::ui::InterfaceLanguage shown { QString::fromUtf8(language.language) };
        state->clearCurrentJob();
        failForLive11();
        EXPECT_EQ(view->outcome()->cardTitle(), language.title);
        EXPECT_EQ(view->outcome()->cardBody(), language.body);
        const auto buttons = view->outcome()->cardButtons();
        // There is no plain retry: the same template and target would fail again, so one of the
        // two has to change.
        EXPECT_EQ(ids(buttons), (QStringList { u"buildForTemplateLive"_s, u"chooseAnotherTemplate"_s }));
        EXPECT_EQ(buttons.front().title, language.fix);
    }

    // The fix: the target becomes the template's Live and the plan's screen comes back to build at
    // once (TemplateLiveTest follows it to the build).
    view->trigger(u"buildForTemplateLive"_s);
    EXPECT_EQ(state->abletonVersion(), AbletonVersion::v12);
    EXPECT_EQ(state->navigation().currentScreen().kind(), Screen::Kind::generate);
    // An exact list: the fix leaves through the same two calls, in the same order, as any other
    // way out.
    EXPECT_EQ(generation.calls, (QStringList { u"clearAcceptedJob"_s, u"releaseGenerationAccess"_s }));
    EXPECT_TRUE(state->navigation().takeBuildRequest());

    // Back, and choosing another template, return to the plan too, not to "How do you want to start?".
    for (const QString& action : { u"back"_s, u"chooseAnotherTemplate"_s }) {
        SCOPED_TRACE(action.toStdString());
        state->clearCurrentJob();
        failForLive11();
        view->trigger(action);
        EXPECT_EQ(state->navigation().currentScreen().kind(), Screen::Kind::generate);
        // Going back must not take the fix along: the target stays 11 and no build is asked for.
        EXPECT_EQ(state->abletonVersion(), AbletonVersion::v11);
        EXPECT_FALSE(state->navigation().takeBuildRequest());
    }

    // A build asked for holds for the screen it came back to only: gone elsewhere first, the plan's
    // screen shown later builds nothing by itself.
    state->clearCurrentJob();
    failForLive11();
    view->trigger(u"buildForTemplateLive"_s);
    // Kept as a copy so that the very same plan can be shown again after the detour to the mode
    // picker.
    const Screen plan = state->navigation().currentScreen();
    state->navigation().setCurrentScreen(Screen::modePicker());
    state->navigation().setCurrentScreen(plan);
    EXPECT_FALSE(state->navigation().takeBuildRequest());
}

// Closing the sheet means two things, decided by the stored skip flag: stay on the failed build
// when the setup was skipped, or go back to the plan when it was not.
TEST_F(ProgressViewTest, PlanningCenterSheetClosingLeavesUnlessSkipped)
{
    state->navigation().setCurrentScreen(Screen::generate(u"st"_s, u"p"_s, u"Sunday"_s, u""_s));
    state->navigation().showProgress(u"Sunday"_s);
    begin(withStems());
    fail(u"pco_access_denied"_s);
    view->trigger(u"reconnectPCO"_s);
    EXPECT_TRUE(view->reconnect()->isShowingPCOSetupSheet());

    // Set while the sheet is open, as skipping it would do. The flag must be read at closing time,
    // not when the sheet was opened.
    defaults.setBool(SetupProgress::kPCOSetupSkippedKey, true);
    view->reconnect()->pcoSetupSheetClosed();
    EXPECT_FALSE(view->reconnect()->isShowingPCOSetupSheet());
    EXPECT_EQ(state->navigation().currentScreen().kind(), Screen::Kind::progress);
    // Staying on the screen releases nothing, because the job is still shown.
    EXPECT_TRUE(generation.calls.isEmpty());

    defaults.setBool(SetupProgress::kPCOSetupSkippedKey, false);
    // The same handler runs again without the sheet being opened anew, so the flag is the one
    // thing that differs from the first closing.
    view->reconnect()->pcoSetupSheetClosed();
    EXPECT_EQ(generation.calls, (QStringList { u"clearAcceptedJob"_s, u"releaseGenerationAccess"_s }));
    EXPECT_EQ(state->navigation().currentScreen().kind(), Screen::Kind::generate);
}

// Follows actions that leave the screen where it is: cancelling, opening the details and
// restarting the app.
TEST_F(ProgressViewTest, DiagnosticsRestartAndCancel)
{
    begin(withStems());
    view->trigger(u"cancel"_s);
    // A second press is passed on too; the view itself doesn't hold back repeats.
    view->trigger(u"cancel"_s);
    // Cancelling starts a task, so the event loop gets its turn before the calls are counted.
    drain();
    EXPECT_EQ(generation.calls.count(u"cancelGeneration"_s), 2);

    fail(u"local_helper_disconnect_recovery_failed"_s);
    view->trigger(u"viewDiagnostics"_s);
    EXPECT_TRUE(view->details()->isShowingDetails());

    // Makes the fake desktop refuse the relaunch. Its reason is shown word for word as the open
    // error, which stays until it is dismissed.
    desktop.relaunchFailure = u"no new instance"_s;
    view->trigger(u"restart"_s);
    EXPECT_EQ(view->opener()->openActionError(), u"no new instance"_s);
    view->opener()->dismissOpenError();
    EXPECT_FALSE(view->opener()->openActionError());
}

// A review is shown exactly while the generation control has a confirmation pending. The view
// opens and closes it by following that, and answers by calling the control.
TEST_F(ProgressViewTest, MatchReviewFollowsThePendingConfirmation)
{
    StemMatchEntry entry;
    entry.stemKey = u"Song/Bass.wav"_s;
    // Left to the user with one competing track, so the sheet needs a pick before it can confirm.
    entry.action = StemMatchEntry::userDecides;
    entry.competingTracks = { u"Bass"_s };
    StemMatchResult result;
    result.matches = { entry };

    EXPECT_FALSE(view->matchReview()->isShowingMatchReview());
    generation.present(ProgressGenerationControl::MatchReviewConfirmation { u"r1"_s, result, u"Sunday"_s });
    ASSERT_TRUE(view->matchReview()->isShowingMatchReview());
    EXPECT_EQ(view->matchReview()->matchReviewID(), u"r1"_s);

    // The sheet takes the proposal as it is handed to it and answers through the screen.
    MatchReviewSheet sheet;
    sheet.setProposal(view->matchReview()->matchReviewProposal());
    QObject::connect(&sheet, &MatchReviewSheet::confirmed, view->matchReview(), &ProgressMatchReview::confirmMatchReview);
    // Row 0, choice 1. That choice is the first competing track, "Bass", which is the target name
    // expected in the confirmed entry.
    sheet.pick(0, 1);
    sheet.confirm();
    // Confirming makes one call and no cancel, though the sheet closes as a result.
    EXPECT_EQ(generation.calls, (QStringList { u"confirmMatchReview"_s }));
    ASSERT_EQ(generation.confirmedEntries.size(), 1U);
    EXPECT_EQ(generation.confirmedEntries[0].targetTrackName, u"Bass"_s);
    EXPECT_FALSE(view->matchReview()->isShowingMatchReview());
    // A dismissal arriving after the confirmation finds nothing pending.
    view->matchReview()->setShowingMatchReview(false);
    // Counts only the real cancel. Asking whether something is presented is allowed here, since
    // with nothing pending the fake stops at that.
    EXPECT_EQ(generation.calls.count(u"cancelMatchReview"_s), 0);

    generation.calls.clear();
    // The same proposal under a new ID opens the review again after the first was answered.
    generation.present(ProgressGenerationControl::MatchReviewConfirmation { u"r2"_s, result, u"Sunday"_s });
    view->matchReview()->setShowingMatchReview(true); // ignored
    EXPECT_TRUE(generation.calls.isEmpty());
    view->matchReview()->setShowingMatchReview(false);
    // The first name is the view's call; the second is added by the fake because a confirmation
    // was pending, and it is what clears the review.
    EXPECT_EQ(generation.calls, (QStringList { u"cancelMatchReviewIfPresented"_s, u"cancelMatchReview"_s }));
    EXPECT_FALSE(view->matchReview()->isShowingMatchReview());
}

// ---- Announcing ----

TEST_F(ProgressViewTest, EveryValueThatMovesIsAnnouncedByItsGroup)
{
    // One screen through a job's life; after each step, no value the look reads may have changed
    // without its group's signal.
    const struct {
        // The steps run in order on one view and build on each other, so each begins from the
        // state the last one left. Moving or removing one changes what the later ones test.
        const char* step;
        std::function<void()> change;
    } steps[] = {
        { "the job starts", [&] { begin(withStems()); } },
        { "the clock moves on", [&] {
             wallTime = wallTime.addSecs(90);
             // Setting wallTime alone sends no signal. The elapsed time changes with it, so
             // refreshClock() has to run within the same step to announce it.
             view->outcome()->refreshClock();
         } },
        { "a stage is reported", [&] { progress(u"Reading the plan"_s); } },
        { "a log line arrives", [&] {
             ASSERT_TRUE(state->applyJobEvent(EngineJobEvent::log(EngineLogEntry { QUuid::createUuid(), wallTime,
                 u"J"_s, EngineLogSource::engineStdout, EngineLogLevel::info, u"Reading songs"_s })));
         } },
        { "the plan title changes", [&] { view->setPlanTitle(u"Easter Sunday"_s); } },
        { "the job completes", [&] { complete(); } },
        { "the job is left and another fails", [&] {
             // Clearing, beginning and failing count as one change: what matters is that a
             // property that differs at the end was announced somewhere along the way.
             state->clearCurrentJob();
             begin(withStems());
             fail(u"engine_terminated"_s);
         } },
        { "the details open", [&] { view->details()->setShowingDetails(true); } },
        { "another is cancelled", [&] {
             state->clearCurrentJob();
             begin(withStems());
             cancel();
         } },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        // Compared with an empty list and not tested for emptiness, so a failure prints the names
        // of the properties that changed in silence.
        EXPECT_EQ(silentlyChangedProperties(*view, s.change), QStringList());
    }
}
