/*
 * Turns the state of the screen's current job into the texts, badge, tone and buttons of one
 * result card. resultCard() makes the single choice of card, and the badge, tone, title, body and
 * button methods switch on it, so they agree as long as the job does not change between reads. The
 * ready card's body gathers paragraphs from the build result, and the tile methods read the job
 * for time, songs and stems. Nothing is cached, so readers learn of new values only through
 * changed(), which refreshClock() and the project opener's announceBusy() emit.
 */
#include "ui/generate/ProgressOutcomeCard.h"

#include "ui/generate/ProgressDoubtfulCues.h"
#include "ui/generate/ProgressView.h"

#include "services/L10n.h"
#include "services/StemsPathManager.h"
#include "state/FriendlyMessage.h"

#include <QFileInfo>
#include <QVariantMap>

using namespace Qt::Literals::StringLiterals;

namespace {

// "Way Maker (-2)" for each song the engine says it shifted to the set's key: the cues summary's
// "transposed_songs" records ("song_index", "song_title", "semitones"). A record without a title or
// a shift names no song.
QStringList shiftedSongs(const EngineBuildResult& result)
{
    QStringList names;
    // The summary is loosely typed JSON: a missing summary or one that is not an object ends as a
    // null pointer, and the caller then gets an empty list and adds no paragraph.
    const EngineLooseJSONValue::Object* cues = result.cuesSummary ? result.cuesSummary->objectValue() : nullptr;
    if (cues == nullptr) {
        return names;
    }
    const auto found = cues->find(u"transposed_songs"_s);
    const EngineLooseJSONValue::Array* songs = found != cues->end() ? found->second.arrayValue() : nullptr;
    if (songs == nullptr) {
        return names;
    }
    for (const EngineLooseJSONValue& song : *songs) {
        // A malformed record is skipped on its own, so the songs after it are still listed.
        const EngineLooseJSONValue::Object* record = song.objectValue();
        if (record == nullptr) {
            continue;
        }
        const auto title = record->find(u"song_title"_s);
        const auto semitones = record->find(u"semitones"_s);
        if (title == record->end() || semitones == record->end()) {
            continue;
        }
        const QString name = title->second.stringValue().value_or(QString()).trimmed();
        const std::optional<qint64> shift = semitones->second.intValue();
        // A title of blanks only is empty after trimming and counts as missing. A shift of 0 means
        // the song kept its key.
        if (name.isEmpty() || !shift || *shift == 0) {
            continue;
        }
        // Only a positive shift needs a sign added, since QString::number() already writes the
        // minus: 3 gives "(+3)" and -2 gives "(-2)". The three-argument arg() fills all places in
        // one pass, so a title that contains "%2" is left as it is.
        names.append(u"%1 (%2%3)"_s.arg(name, *shift > 0 ? u"+"_s : QString(), QString::number(*shift)));
    }
    return names;
}

// The marker mode the engine wrote where it could not write the one asked for ("marker_mode_written"
// of the cues summary), or "".
QString markersWrittenAs(const EngineBuildResult& result)
{
    const EngineLooseJSONValue::Object* cues = result.cuesSummary ? result.cuesSummary->objectValue() : nullptr;
    if (cues == nullptr) {
        return QString();
    }
    const auto found = cues->find(u"marker_mode_written"_s);
    // A value that is not a string counts as absent, so the caller's comparison with a mode name
    // simply fails.
    return found == cues->end() ? QString() : found->second.stringValue().value_or(QString());
}

} // namespace

ProgressOutcomeCard::ProgressOutcomeCard(ProgressView& screen)
    : QObject(&screen)
    , m_screen(screen)
{
}

// Measures from the job's start to its last progress update, or to the screen's clock while there
// has been no update. The result is in whole seconds and is never negative.
int ProgressOutcomeCard::elapsedSeconds() const
{
    const GenerationJob* job = m_screen.currentJob();
    if (job == nullptr) {
        return 0;
    }
    const QDateTime end = job->progress.updatedAt.value_or(m_screen.now());
    const qint64 milliseconds = job->startTime.msecsTo(end);
    // An end before the start, as after a clock change, counts as 0. The division drops the rest:
    // 90500 ms gives 90 s, and 999 ms gives 0, which buildTimeText() shows as "<1s".
    return milliseconds <= 0 ? 0 : static_cast<int>(milliseconds / 1000);
}

QString ProgressOutcomeCard::buildTimeText(int seconds)
{
    // A build the engine had already made takes less than a second: "0s" read as if nothing had
    // been done.
    if (seconds < 1) {
        return u"<1s"_s;
    }
    if (seconds <= 59) {
        return QString::number(seconds) + u's';
    }
    // Minutes are not rolled over into hours: 90 gives "1m 30s", 60 gives "1m 0s" and 3725 gives
    // "62m 5s".
    return QString::number(seconds / 60) + u"m "_s + QString::number(seconds % 60) + u's';
}

// Takes the first name there is: the job's own display name, then the plan's title, then a
// localized fallback. It also serves as the ready card's title.
QString ProgressOutcomeCard::projectDisplayName() const
{
    if (const GenerationJob* job = m_screen.currentJob()) {
        if (const std::optional<QString> name = job->displayProjectName()) {
            return *name;
        }
    }
    const QString title = m_screen.planTitle().trimmed();
    // The title is trimmed first, so one made of spaces gives way to the fallback instead of
    // showing a blank name.
    return title.isEmpty() ? L10n::string(u"progress.project.fallback_name"_s) : title;
}

// Prefers the count the build result reports over the number of progress steps. Presence is
// tested, not the value, so a reported 0 is shown as "0" and the dash appears only when neither
// number exists.
QString ProgressOutcomeCard::songCountText() const
{
    const GenerationJob* job = m_screen.currentJob();
    if (job != nullptr && job->buildResult) {
        if (const std::optional<qint64> total = job->buildResult->songsTotal()) {
            return QString::number(*total);
        }
    }
    if (job != nullptr && job->progress.totalSteps) {
        return QString::number(*job->progress.totalSteps);
    }
    return u"—"_s;
}

// Tells four cases apart: stems not asked for, tracks added, stems looked for but none found, and
// no usable report. The order of the checks decides which one a result falls into.
QString ProgressOutcomeCard::stemsSummaryText() const
{
    const GenerationJob* job = m_screen.currentJob();
    if (job == nullptr || !job->requestPayload.options.includeStems) {
        return L10n::string(u"progress.stems.off"_s);
    }
    const std::optional<EngineBuildResult>& result = job->buildResult;
    const std::optional<qint64> wired = result ? result->tracksWired() : std::nullopt;
    const std::optional<qint64> dynamic = result ? result->dynamicTracksCreated() : std::nullopt;
    // A missing count adds nothing: 6 wired and 2 dynamic tracks give 8, and 6 wired with no
    // dynamic count gives 6. Both optionals are kept, because "reported as 0" and "not reported"
    // lead to different texts below.
    const qint64 added = wired.value_or(0) + dynamic.value_or(0);
    if (added > 0) {
        // A sum above zero can only come from an existing result, so the dereference needs no
        // check of its own. The summary is held in a local because the lambda refers to it.
        const EngineLooseJSONValue::Object summary = result->stemsSummary();
        const auto intOf = [&summary](const QString& key) -> std::optional<qint64> {
            const auto found = summary.find(key);
            return found == summary.end() ? std::nullopt : found->second.intValue();
        };
        const std::optional<qint64> matched = intOf(u"songs_matched"_s);
        const std::optional<qint64> total = intOf(u"songs_total"_s);
        // The "matched of total" wording needs both numbers. With only one of them the plain text
        // with the track count is used.
        if (matched && total) {
            return L10n::plural(u"progress.stems.added_matched"_s, added, *matched, *total);
        }
        return L10n::plural(u"progress.stems.added"_s, added);
    }
    // At least one count was reported and the sum is not positive, so the build did deal with
    // stems and added no track.
    if (result && (wired || dynamic)) {
        return L10n::string(u"progress.stems.none_found"_s);
    }
    // Without either count the result can still say that no song matched. Anything less, such as a
    // job without a result, ends as "unavailable".
    if (result && result->noSongsMatched()) {
        return L10n::string(u"progress.stems.none_found"_s);
    }
    return L10n::string(u"progress.stems.unavailable"_s);
}

// Returns at most one footnote, the first that applies: stems off, no stem tracks produced, then
// dropped stems. A missing job reads as stems off, as in stemsSummaryText().
std::optional<QString> ProgressOutcomeCard::stemsFootnote() const
{
    const GenerationJob* job = m_screen.currentJob();
    if (job == nullptr || !job->requestPayload.options.includeStems) {
        return L10n::string(u"progress.stems.footnote.off"_s);
    }
    if (m_screen.producedNoStemTracks()) {
        return L10n::string(
            m_screen.isManualSet() ? u"progress.stems.footnote.manual_none"_s : u"progress.stems.footnote.none"_s);
    }
    if (job->buildResult) {
        const std::optional<qint64> dropped = job->buildResult->droppedStems();
        // One dropped stem has a text of its own without a number, while 3 dropped stems put the 3
        // into the other text. A count of 0 or no count leaves the card without a footnote.
        if (dropped && *dropped == 1) {
            return L10n::string(u"progress.stems.footnote.dropped_one"_s);
        }
        if (dropped && *dropped > 1) {
            return L10n::format(u"progress.stems.footnote.dropped_other"_s, *dropped);
        }
    }
    return std::nullopt;
}

// Builds the ready card's body as a list of paragraphs in display order, each added only when its
// condition holds. Moving a block here moves its paragraph on the card.
QString ProgressOutcomeCard::readySummaryText() const
{
    QStringList paragraphs;
    if (const std::optional<AbletonVersion> version = m_screen.targetAbletonVersion()) {
        // A set built inside an older Live's template stays in that Live's format: saying it was
        // built for the newer Live would tell the user something their file is not.
        const GenerationJob* built = m_screen.currentJob();
        const std::optional<QString> templateText
            = built && built->buildResult ? built->buildResult->templateAbletonVersion : std::nullopt;
        const std::optional<AbletonVersion> templateVersion
            = templateText ? abletonVersionFromVersionText(*templateText) : std::nullopt;
        // Both versions are named only when the template's version could be read and differs from
        // the target: a Live 11 template with a Live 12 target names both. Without a result, or
        // with version text that does not parse, the plain target text is used.
        if (templateVersion && *templateVersion != *version) {
            paragraphs.append(L10n::format(u"progress.summary.template_ableton"_s,
                u"Live "_s + rawValue(*templateVersion), u"Live "_s + rawValue(*version)));
        } else {
            paragraphs.append(L10n::format(u"progress.summary.target_ableton"_s, u"Live "_s + rawValue(*version)));
        }
    }
    const GenerationJob* job = m_screen.currentJob();
    // The template the set was built inside, when it is the user's own: the card said it would be.
    if (job != nullptr && job->requestPayload.templateStrategy == u"matched_deep_merge"_s) {
        // Only the file name is shown, not the folder. A missing path becomes an empty string,
        // whose file name is empty too, so the paragraph is left out.
        if (const QString name = QFileInfo(job->requestPayload.selectedALSPath.value_or(QString())).fileName();
            !name.isEmpty()) {
            paragraphs.append(L10n::format(u"progress.summary.template_used"_s, name));
        }
    }
    if (m_screen.producedNoStemTracks()) {
        paragraphs.append(L10n::string(u"progress.summary.no_stems"_s));
    }
    if (job != nullptr && job->buildResult) {
        const EngineLooseJSONValue::Object warnings = job->buildResult->generationWarnings();
        if (const auto found = warnings.find(u"message"_s); found != warnings.end()) {
            if (const std::optional<QString> note = found->second.stringValue()) {
                // The engine's message passes through withoutDoubtfulCues() before it is shown,
                // and doubtfulCuesParagraphs() adds its own text next. The two calls belong
                // together: change one and the body may repeat or lose that text.
                paragraphs.append(withoutDoubtfulCues(*note, *job->buildResult));
            }
        }
        // This stands outside the message check, so these paragraphs appear even when the engine
        // sent no message.
        paragraphs.append(doubtfulCuesParagraphs(*job->buildResult));
        // The note is due only when the request asked for sections and the engine reports that it
        // wrote "ableset" instead. Either condition alone says nothing about a replaced mode.
        if (markersWrittenAs(*job->buildResult) == u"ableset"_s
            && job->requestPayload.locatorMode == u"sections"_s) {
            paragraphs.append(L10n::string(u"progress.summary.sections_as_locators"_s));
        }
        if (const QStringList shifted = shiftedSongs(*job->buildResult); !shifted.isEmpty()) {
            paragraphs.append(L10n::format(u"progress.summary.shifted_songs"_s, shifted.join(u", "_s)));
        }
        // The more specific case is tested first. If both tests hold, only the Live 11 note is
        // added.
        if (job->buildResult->isLive10TemplateOnLive11()) {
            paragraphs.append(L10n::string(u"progress.summary.live11_beta"_s));
        } else if (job->buildResult->isLive10Build()) {
            paragraphs.append(L10n::string(u"progress.summary.live10_beta"_s));
        }
    }
    // Helpers and translations may yield empty strings. Left in, they would widen the gaps in the
    // joined text, and a list of nothing but empty strings would hide the general "ready" text.
    paragraphs.removeIf([](const QString& paragraph) { return paragraph.isEmpty(); });
    return paragraphs.isEmpty() ? L10n::string(u"progress.summary.ready"_s) : paragraphs.join(u"\n\n"_s);
}

// Picks the card for the job's state; the other card methods depend on this choice. Completed and
// cancelled are settled first, and anything else that has not failed gets no card. From there on
// only failures remain, sorted from the specific causes to the general one.
ProgressOutcomeCard::ResultCard ProgressOutcomeCard::resultCard() const
{
    if (m_screen.isCompleted()) {
        return ResultCard::ready;
    }
    if (m_screen.isCancelled()) {
        return ResultCard::cancelled;
    }
    if (!m_screen.isFailed()) {
        return ResultCard::none;
    }
    // The card keeps its own order, which differs from the header's phase on purpose.
    if (m_screen.needsTemplateInput()) {
        // The first matching cause wins. A failure that needs template input and also counts as a
        // stems setup failure shows the template card, so reordering these checks changes the
        // title, text and buttons together.
        return ResultCard::needsInput;
    }
    if (m_screen.isStemsSetupFailure()) {
        return ResultCard::stemsProblem;
    }
    // The generic lambda accepts any error type that has the tested method, so the predicate is
    // not tied to one error class.
    if (m_screen.failureMatches([](const auto& error) { return error.isOutputFolderProblem(); })) {
        return ResultCard::outputFolderError;
    }
    if (m_screen.failureMatches([](const auto& error) { return error.isPlanningCenterCredentialsProblem(); })) {
        return ResultCard::reconnect;
    }
    // The catch-all: a failure no check above recognizes still gets a card.
    return ResultCard::buildStopped;
}

// The names are what QML reads as the resultCard property, so renaming one here means changing the
// bindings that compare it. The switch has no default, which lets the compiler warn when a new
// card is not handled.
QString ProgressOutcomeCard::resultCardName() const
{
    switch (resultCard()) {
    case ResultCard::none:
        return u"none"_s;
    case ResultCard::ready:
        return u"ready"_s;
    case ResultCard::cancelled:
        return u"cancelled"_s;
    case ResultCard::needsInput:
        return u"needsInput"_s;
    case ResultCard::stemsProblem:
        return u"stemsProblem"_s;
    case ResultCard::outputFolderError:
        return u"outputFolderError"_s;
    case ResultCard::reconnect:
        return u"reconnect"_s;
    case ResultCard::buildStopped:
        return u"buildStopped"_s;
    }
    return u"none"_s;
}

// The badge is empty only without a card. The ready card's wording depends on warnings, by the
// same test cardBadgeTone() uses, so text and colour change together.
QString ProgressOutcomeCard::cardBadge() const
{
    switch (resultCard()) {
    case ResultCard::none:
        return {};
    case ResultCard::ready:
        return L10n::string(m_screen.isCompletedWithWarnings() ? u"progress.badge.generated_with_warnings"_s
                                                      : u"progress.badge.project_ready"_s);
    case ResultCard::cancelled:
        return L10n::string(u"progress.badge.build_canceled"_s);
    case ResultCard::needsInput:
        return L10n::string(u"progress.badge.needs_input"_s);
    case ResultCard::stemsProblem:
        return L10n::string(u"progress.badge.check_stems"_s);
    case ResultCard::outputFolderError:
        return L10n::string(u"progress.badge.output_error"_s);
    case ResultCard::reconnect:
        return L10n::string(u"progress.badge.reconnect_pco"_s);
    case ResultCard::buildStopped:
        return L10n::string(u"progress.failure.build_stopped"_s);
    }
    return {};
}

QString ProgressOutcomeCard::cardBadgeTone() const
{
    switch (resultCard()) {
    case ResultCard::ready:
        return m_screen.isCompletedWithWarnings() ? u"amber"_s : u"green"_s;
    case ResultCard::buildStopped:
        return u"red"_s;
    // Amber covers the cards that are neither ready nor stopped. It is also returned for no card,
    // where the badge text is empty.
    default:
        return u"amber"_s;
    }
}

// For the input, output folder and stopped cards the engine's error is turned into a friendly
// title, with a fixed text when the job carries no error. The other cards take their titles from
// elsewhere, even when an error exists.
QString ProgressOutcomeCard::cardTitle() const
{
    const EngineStructuredErrorPayload* error = m_screen.jobError();
    const std::optional<FriendlyMessage> message
        = error != nullptr ? std::optional(FriendlyMessage::fromEngineError(*error)) : std::nullopt;
    switch (resultCard()) {
    case ResultCard::none:
        return {};
    case ResultCard::ready:
        return projectDisplayName();
    case ResultCard::cancelled:
        return L10n::string(u"progress.cancelled.title"_s);
    case ResultCard::needsInput:
        return message ? message->title : L10n::string(u"engine.message.partial_guide.title"_s);
    case ResultCard::stemsProblem:
        // cardBody() splits on the same test. Keep the two in step, or the title will speak of an
        // unreachable folder while the text explains stems that were not found.
        return m_screen.failureMatches([](const auto& e) { return e.isStemsFolderProblem(); })
            ? L10n::string(u"progress.stems.error.inaccessible"_s)
            : L10n::string(u"progress.stems.error.not_found"_s);
    case ResultCard::outputFolderError:
        // The folder's own fault (full, read-only, gone), named, in the app's words.
        return message ? message->title : L10n::string(u"progress.output_error.title"_s);
    case ResultCard::reconnect:
        return L10n::string(u"progress.pco_error.title"_s);
    case ResultCard::buildStopped:
        return message ? message->title : L10n::string(u"progress.failure.generic"_s);
    }
    return {};
}

// Follows cardTitle() case by case, using the friendly message's body in place of its title.
QString ProgressOutcomeCard::cardBody() const
{
    const EngineStructuredErrorPayload* error = m_screen.jobError();
    const std::optional<FriendlyMessage> message
        = error != nullptr ? std::optional(FriendlyMessage::fromEngineError(*error)) : std::nullopt;
    switch (resultCard()) {
    case ResultCard::none:
        return {};
    case ResultCard::ready:
        return readySummaryText();
    case ResultCard::cancelled:
        return L10n::string(u"progress.cancelled.subtitle"_s);
    case ResultCard::needsInput:
        // Unlike the title, this has no fallback text, so without an error the card shows its
        // title alone.
        return message ? message->body : QString();
    case ResultCard::stemsProblem:
        return m_screen.failureMatches([](const auto& e) { return e.isStemsFolderProblem(); })
            ? L10n::string(u"progress.stems.error.inaccessible_detail"_s)
            : L10n::string(u"progress.stems.error.not_found_detail"_s);
    case ResultCard::outputFolderError:
        return message ? message->body : L10n::string(u"progress.output_error.subtitle"_s);
    case ResultCard::reconnect:
        return L10n::string(u"progress.pco_error.subtitle"_s);
    case ResultCard::buildStopped:
        return message ? message->body : L10n::string(u"progress.failure.subtitle"_s);
    }
    return {};
}

// Lists the buttons in the order they are shown, left to right. Fields left out of an entry take
// the struct's defaults, which means enabled and not loading.
std::vector<ProgressOutcomeCard::ActionButton> ProgressOutcomeCard::cardButtons() const
{
    using S = ActionButtonStyle;
    switch (resultCard()) {
    case ResultCard::none:
        return {};
    case ResultCard::ready: {
        // A completed job without a known output path keeps both open buttons visible but
        // disabled, since there is nothing to open.
        const bool canOpen = m_screen.isCompleted() && m_screen.projectOutputPath().has_value();
        return {
            { u"openAbleton"_s, L10n::string(u"progress.action.open_ableton"_s), u"play.circle.fill"_s, S::primary,
                canOpen && !m_screen.opener()->isResolvingAbletonOpen(), m_screen.opener()->isResolvingAbletonOpen() },
            { u"openFileManager"_s, L10n::string(u"progress.action.open_finder"_s), u"folder.fill"_s, S::secondary,
                canOpen && !m_screen.opener()->isResolvingFileManagerOpen(),
                m_screen.opener()->isResolvingFileManagerOpen() },
            { u"generateAgain"_s, L10n::string(u"progress.action.generate_again"_s), u"arrow.clockwise"_s,
                S::secondary },
            { u"newProject"_s, L10n::string(u"progress.action.new_project"_s), u"chevron.left"_s, S::subtle },
        };
    }
    case ResultCard::cancelled:
        return {
            { u"tryAgain"_s, L10n::string(u"progress.action.try_again"_s), u"arrow.clockwise"_s, S::primary },
            { u"newProject"_s, L10n::string(u"progress.action.new_project"_s), u"chevron.left"_s, S::secondary },
        };
    case ResultCard::needsInput: {
        // A template the engine holds back as it is (no track to place stems on, a clip writer this
        // build lacks) fails the same way on every try: its way on is another template.
        if (m_screen.isTemplateHeldBack()) {
            return { { u"chooseAnotherTemplate"_s, L10n::string(u"engine.message.button.another_template"_s),
                u"square.grid.2x2"_s, S::primary } };
        }
        return {
            { u"tryAgain"_s, L10n::string(u"progress.action.try_again"_s), u"arrow.clockwise"_s, S::primary },
            { u"chooseAnotherTemplate"_s, L10n::string(u"engine.message.button.another_template"_s), u"square.grid.2x2"_s,
                S::secondary },
        };
    }
    case ResultCard::stemsProblem:
        return {
            { u"chooseStemsLibrary"_s, L10n::string(u"progress.action.choose_stems_library"_s),
                u"folder.badge.gearshape"_s, S::primary },
            { u"tryAgain"_s, L10n::string(u"progress.action.try_again"_s), u"arrow.clockwise"_s, S::secondary },
            { u"backToService"_s, L10n::string(u"progress.action.back_to_service"_s), u"chevron.left"_s, S::subtle },
        };
    case ResultCard::outputFolderError:
        // Trying the same folder again (after freeing space) is the footer's.
        return { { u"chooseOutputFolder"_s, L10n::string(u"progress.action.choose_output_folder"_s),
            u"folder.badge.gearshape"_s, S::primary } };
    case ResultCard::reconnect:
        return { { u"reconnectPCO"_s, L10n::string(u"progress.action.reconnect_pco"_s),
            u"arrow.triangle.2.circlepath"_s, S::primary } };
    case ResultCard::buildStopped: {
        // A template saved in a newer Live: the build for that Live is the one-click way on.
        if (const std::optional<int> release = m_screen.templateLiveRelease()) {
            return {
                { u"buildForTemplateLive"_s,
                    L10n::format(u"engine.message.button.build_for_live"_s, static_cast<qint64>(*release)),
                    u"arrow.clockwise"_s, S::primary },
                { u"chooseAnotherTemplate"_s, L10n::string(u"engine.message.button.another_template"_s),
                    u"square.grid.2x2"_s, S::secondary },
            };
        }
        // Other stopped builds get no buttons on the card itself.
        if (!m_screen.isLocalHelperDisconnect()) {
            return {};
        }
        std::vector<ActionButton> buttons {
            { u"viewDiagnostics"_s, L10n::string(u"engine.message.button.view_diagnostics"_s), u"waveform.path.ecg"_s,
                S::secondary },
        };
        // The primary button is pushed last and so stands to the right of the diagnostics button.
        // Once the helper's recovery has failed it offers a restart, and until then a retry.
        if (m_screen.isLocalHelperRecoveryFailed()) {
            buttons.push_back(
                { u"restart"_s, L10n::string(u"engine.message.button.restart"_s), u"power"_s, S::primary });
        } else {
            buttons.push_back(
                { u"retry"_s, L10n::string(u"engine.message.button.retry"_s), u"arrow.clockwise"_s, S::primary });
        }
        return buttons;
    }
    }
    return {};
}

// Converts the typed buttons into maps that QML can read. The keys are the names the delegates
// look up, so a field added to ActionButton stays invisible to QML until it is added here.
QVariantList ProgressOutcomeCard::cardButtonList() const
{
    QVariantList list;
    for (const ActionButton& button : cardButtons()) {
        // A style that is neither primary nor secondary becomes "subtle", so a new enum value
        // would pass under that name unless it is added here.
        const QString style = button.style == ActionButtonStyle::primary ? u"primary"_s
            : button.style == ActionButtonStyle::secondary               ? u"secondary"_s
                                                                         : u"subtle"_s;
        list.append(QVariantMap { { u"id"_s, button.id }, { u"title"_s, button.title }, { u"symbol"_s, button.symbol },
            { u"style"_s, style }, { u"enabled"_s, button.enabled }, { u"loading"_s, button.loading } });
    }
    return list;
}

// Reads the path afresh from the manager's display state. A missing manager and a missing path
// both give an empty string.
QString ProgressOutcomeCard::currentStemsFolder() const
{
    if (!m_screen.stemsPathManager()) {
        return {};
    }
    return m_screen.stemsPathManager()->inner()->displayState().effectivePath.value_or(QString());
}

void ProgressOutcomeCard::refreshClock()
{
    // The build time is the only value read against the clock.
    Q_EMIT changed();
}
