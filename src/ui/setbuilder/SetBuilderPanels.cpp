/*
 * Translates a session, or an arrangement preview, into the maps and lists that the panels
 * display. Each panel function reads its part of the session, turns model values into localized
 * words and packs them with small shared helpers for tiles, badges and choices, while raw model
 * values travel alongside the words as identifiers. Nothing here keeps state between calls apart
 * from constant tables, and the session is only read. Two helpers work in other directions: one
 * parses a bar choice back into a number, the other derives output settings from the mirrored
 * folder and Live version.
 */
#include "ui/setbuilder/SetBuilderPanels.h"

#include "sources/SourcePath.h"
#include "model/SetBuilderSourceSummaries.h"
#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "ui/setbuilder/SetBuilderTexts.h"

#include <QVariantList>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace Qt::StringLiterals;

namespace cvl::ui::setbuilder {

namespace {

// Keeps the shown text apart from the value that identifies the choice, so a translated menu entry
// still names a value the model knows.
QVariantMap textValue(const QString& text, const QString& value)
{
    return { { u"text"_s, text }, { u"value"_s, value } };
}

// The detail key is present even when there is nothing to say; it then holds an empty string, so a
// reader of the map need not test for it.
QVariantMap tile(const QString& label, const QString& value, const QString& detail = {})
{
    return { { u"label"_s, label }, { u"value"_s, value }, { u"detail"_s, detail } };
}

// Rows merge this map into themselves, so the keys "status" and "text" are reserved there: a row
// that set either one before the merge would have it overwritten.
QVariantMap badge(SetBuilderReadinessStatus status)
{
    return { { u"status"_s, rawValue(status) }, { u"text"_s, statusWord(status) } };
}

QString fileName(const QString& path)
{
    return cvl::discovery::lastPathComponent(path);
}

// An absent text and a present but empty one both come out empty, which lets callers test
// isEmpty() alone.
QString nonEmpty(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

// The words of the model's fixed option lists; the values stay the model's own texts.
QString assignmentText(const QString& assignment)
{
    // The table holds localization keys, not finished words, so the static data stays valid
    // whatever language is active when the lookup runs.
    static const std::array<std::pair<QString, QString>, 4> keys { {
        { u"Keep Grouped"_s, u"set_builder.track_groups.keep_grouped"_s },
        { u"Cue Group"_s, u"set_builder.track_groups.cue_group"_s },
        { u"Playback Group"_s, u"set_builder.track_groups.playback_group"_s },
        { u"Review Later"_s, u"set_builder.track_groups.review_later"_s },
    } };
    for (const auto& [value, key] : keys) {
        if (value == assignment) {
            return L10n::string(key);
        }
    }
    // A value outside the table is shown as stored rather than hidden, so an assignment from
    // elsewhere stays recognizable.
    return assignment;
}

QString extraSpaceKindText(const QString& kind)
{
    // The left column must match the model's stored English texts exactly, hyphen included:
    // "Count-Off" finds its key, while "Count Off" would fall through and be shown untranslated.
    static const std::array<std::pair<QString, QString>, 6> keys { {
        { u"Transition"_s, u"set_builder.extra_space.kind.transition"_s },
        { u"Talk Break"_s, u"set_builder.extra_space.kind.talk_break"_s },
        { u"Open Section"_s, u"set_builder.extra_space.kind.open_section"_s },
        { u"Pad Section"_s, u"set_builder.extra_space.kind.pad_section"_s },
        { u"Count-Off"_s, u"set_builder.extra_space.kind.count_off"_s },
        { u"Custom"_s, u"set_builder.extra_space.kind.custom"_s },
    } };
    for (const auto& [value, key] : keys) {
        if (value == kind) {
            return L10n::string(key);
        }
    }
    return kind;
}

QString templateChoiceText(SetBuilderTemplateLayoutChoice choice)
{
    return choice == SetBuilderTemplateLayoutChoice::customTemplate
        ? L10n::string(u"set_builder.template.custom_template"_s)
        : L10n::string(u"set_builder.template.default_layout"_s);
}

// Three of the folder states borrow the general readiness words, so the folder tile and the badges
// use the same wording. Only notSelected has no counterpart among those words and takes its text
// from the common strings.
QString folderReadinessWord(SetBuilderOutputFolderReadiness readiness)
{
    switch (readiness) {
    case SetBuilderOutputFolderReadiness::ready:
        return statusWord(SetBuilderReadinessStatus::ready);
    case SetBuilderOutputFolderReadiness::needsReview:
        return statusWord(SetBuilderReadinessStatus::needsReview);
    case SetBuilderOutputFolderReadiness::blocked:
        return statusWord(SetBuilderReadinessStatus::blocked);
    case SetBuilderOutputFolderReadiness::notSelected:
        return L10n::string(u"set_builder.common.not_selected"_s);
    }
    return {};
}

// The raw version, such as "12", is put into a localized pattern, so the word order around the
// number is up to the translation.
QString liveLabel(const QString& raw)
{
    return L10n::format(u"set_builder.header.live_version"_s, raw);
}

QString sectionSourceTypeText(ArrangementSectionSourceType type)
{
    switch (type) {
    case ArrangementSectionSourceType::marker:
        return L10n::string(u"set_builder.analysis.source.marker"_s);
    case ArrangementSectionSourceType::locator:
        return L10n::string(u"set_builder.analysis.source.locator"_s);
    case ArrangementSectionSourceType::ambiguous:
        return L10n::string(u"set_builder.preview.source.ambiguous"_s);
    case ArrangementSectionSourceType::midi:
        return L10n::string(u"set_builder.analysis.source.midi"_s);
    case ArrangementSectionSourceType::unknown:
        return L10n::string(u"set_builder.analysis.source.unknown"_s);
    }
    return {};
}

// Edit states are expressed in the readiness vocabulary instead of getting strings of their own;
// notEditableYet therefore reads the same as a panel that is not ready.
QString editStatusText(ArrangementSectionEditStatus status)
{
    switch (status) {
    case ArrangementSectionEditStatus::previewOnly:
        return statusWord(SetBuilderReadinessStatus::previewOnly);
    case ArrangementSectionEditStatus::safeCandidate:
        return statusWord(SetBuilderReadinessStatus::safeCandidate);
    case ArrangementSectionEditStatus::needsReview:
        return statusWord(SetBuilderReadinessStatus::needsReview);
    case ArrangementSectionEditStatus::notEditableYet:
        return statusWord(SetBuilderReadinessStatus::notReady);
    }
    return {};
}

// The "Source" metric of the sheet: only the three known sources have a word of their own.
QString sheetSourceText(const std::optional<QString>& source)
{
    // Comparing an empty optional with a string gives false, so an absent source passes all three
    // tests and ends at the unknown word without a separate check.
    if (source == u"marker_track"_s) {
        return L10n::string(u"set_builder.analysis.source.marker"_s);
    }
    if (source == u"locator"_s) {
        return L10n::string(u"set_builder.analysis.source.locator"_s);
    }
    if (source == u"midi_clip"_s) {
        return L10n::string(u"set_builder.analysis.source.midi"_s);
    }
    return L10n::string(u"set_builder.analysis.source.unknown"_s);
}

// At most the first six entries, each with its underscores read as spaces.
QStringList firstSix(const QStringList& list)
{
    // mid copes with lists shorter than six and yields a separate list, so replacing characters
    // below leaves the analysis untouched. An entry "no_tempo_found" is shown as "no tempo found".
    QStringList shown = list.mid(0, 6);
    for (QString& entry : shown) {
        entry.replace(u'_', u' ');
    }
    return shown;
}

} // namespace

// ---- Song Source --------------------------------------------------------------------------------

QString songSourceSummaryLine(const SetBuilderSongSourceSummary& summary)
{
    QStringList parts;
    // An explicit stem decision wins over the source type. Without one, the generic stems note
    // appears only for types that include stems, so a song never gets both wordings.
    if (summary.stemDecision) {
        parts.append(L10n::format(u"set_builder.source.stems_line"_s, stemDecisionWord(*summary.stemDecision)));
    } else if (summary.sourceType == SetBuilderSongSourceType::stems
        || summary.sourceType == SetBuilderSongSourceType::both) {
        parts.append(L10n::string(u"set_builder.song_source_panel.stems_mirrored"_s));
    }
    // A path that is present but empty counts as no attachment; otherwise the line would name a
    // session without a file name.
    if (summary.attachedSongSessionPath && !summary.attachedSongSessionPath->isEmpty()) {
        parts.append(
            L10n::format(u"set_builder.song_source_panel.song_session"_s, fileName(*summary.attachedSongSessionPath)));
    }
    if (summary.songSessionMediaReferences) {
        parts.append(
            L10n::format(u"set_builder.song_source_panel.media"_s, statusWord(summary.songSessionMediaReferences->status)));
    }
    // The detector's recommendation is added to whatever is already there. The plain type
    // description is a last resort, used only when there is neither a detection nor an earlier
    // part, so the line is not left without parts. A song of type stems with no decision, no
    // session and no detection yields just the stems note.
    if (summary.sourceDetection) {
        parts.append(L10n::format(
            u"set_builder.song_source_panel.detector"_s, sourceTypeText(summary.sourceDetection->recommendedSourceType)));
    } else if (parts.isEmpty()) {
        parts.append(sourceTypeDescription(summary.sourceType));
    }
    return parts.join(u" - "_s);
}

QVariantMap songSourcePanel(const SetBuilderSession& session)
{
    const std::vector<SetBuilderSongSourceSummary> summaries = songSourceSummaries(session);
    // Each tile counts one exact source type. A song of type both is counted under the advanced
    // tile alone and does not raise the stems or song session numbers.
    const auto count = [&summaries](SetBuilderSongSourceType type) {
        return QString::number(std::count_if(summaries.begin(), summaries.end(),
            [type](const SetBuilderSongSourceSummary& summary) { return summary.sourceType == type; }));
    };
    // An unset library and an empty path take the same route: the name stays empty and the tile
    // shows the not-selected text. The same text also covers a path from which no file name can be
    // taken.
    const QString library = nonEmpty(session.stemsState.primaryLibraryPath);
    const QString libraryName = library.isEmpty() ? QString() : fileName(library);
    const QVariantList tiles {
        tile(L10n::string(u"set_builder.source_type.stems"_s), count(SetBuilderSongSourceType::stems)),
        tile(L10n::string(u"set_builder.source_type.song_session"_s), count(SetBuilderSongSourceType::songSession)),
        tile(L10n::string(u"set_builder.song_source_panel.structure_only"_s),
            count(SetBuilderSongSourceType::structureOnly)),
        tile(L10n::string(u"set_builder.song_source_panel.advanced_options"_s), count(SetBuilderSongSourceType::both)),
        tile(L10n::string(u"set_builder.song_source_panel.primary_library"_s),
            libraryName.isEmpty() ? L10n::string(u"set_builder.common.not_selected"_s) : libraryName),
    };
    QVariantList rows;
    for (const SetBuilderSongSourceSummary& summary : summaries) {
        QVariantMap row { { u"songID"_s, summary.songID.toString(QUuid::WithoutBraces) },
            { u"title"_s, summary.title }, { u"pillText"_s, sourceTypeText(summary.sourceType) },
            { u"line"_s, songSourceSummaryLine(summary) } };
        // Inserting a map merges its entries into the row, which adds the status and text keys of
        // this song's badge beside its own pillText.
        row.insert(badge(summary.status));
        rows.append(row);
    }
    return { { u"tiles"_s, tiles }, { u"rows"_s, rows } };
}

// ---- Template / Set Layout and Generation Options ----------------------------------------------------

QVariantMap templateLayoutPanel(const SetBuilderSession& session)
{
    const SetBuilderTemplateLayoutState& state = session.templateLayoutState;
    const bool custom = state.choice == SetBuilderTemplateLayoutChoice::customTemplate;
    QVariantList choices;
    for (const SetBuilderTemplateLayoutChoice choice : allSetBuilderTemplateLayoutChoices()) {
        choices.append(textValue(templateChoiceText(choice), rawValue(choice)));
    }
    // With the custom choice and no template name yet, the tile says that no custom template is
    // set. With the default layout a stored name is ignored, so a template chosen earlier does not
    // appear as the source.
    const QString source = custom ? state.templateName.value_or(L10n::string(u"set_builder.template.no_custom"_s))
                                  : L10n::string(u"set_builder.template.standard_layout"_s);
    const QVariantList tiles {
        tile(L10n::string(u"set_builder.template.selected_layout"_s), templateChoiceText(state.choice),
            custom ? L10n::string(u"set_builder.template.custom_detail"_s)
                   : L10n::string(u"set_builder.template.default_detail"_s)),
        tile(L10n::string(u"set_builder.template.layout_source"_s), source, nonEmpty(state.templateALSPath)),
        tile(L10n::string(u"set_builder.template.preflight"_s), statusWord(state.status),
            nonEmpty(state.validationSummary)),
    };
    // The line needs both the custom choice and a known project folder; in the other cases it is
    // an empty string under the same key, not a missing entry.
    const QString projectFolderLine = custom && state.templateProjectDir
        ? L10n::format(u"set_builder.template.project_folder"_s, *state.templateProjectDir)
        : QString();
    return { { u"choice"_s, rawValue(state.choice) }, { u"choices"_s, choices }, { u"tiles"_s, tiles },
        { u"projectFolderLine"_s, projectFolderLine }, { u"notes"_s, state.warnings } };
}

// The marker modes as the generate screen names them, in the user's language (the session keeps
// the English names it stores for the project file).
QString markerModeName(GenerationMarkerMode mode)
{
    switch (mode) {
    case GenerationMarkerMode::ableset:
        return L10n::string(u"generate.options.markers.ableset"_s);
    case GenerationMarkerMode::sections:
        return L10n::string(u"generate.options.markers.sections"_s);
    case GenerationMarkerMode::off:
        return L10n::string(u"generate.options.markers.off"_s);
    // Regular leaves the switch and shares the final return, which also catches a value outside
    // the enum, so a name comes back in every case.
    case GenerationMarkerMode::regular:
        break;
    }
    return L10n::string(u"generate.options.markers.regular"_s);
}

// Follows the same case order and the same fallback as markerModeName; a new mode needs an entry
// in both, or its name and subtitle will describe regular.
QString markerModeDetail(GenerationMarkerMode mode)
{
    switch (mode) {
    case GenerationMarkerMode::ableset:
        return L10n::string(u"generate.options.markers.ableset.subtitle"_s);
    case GenerationMarkerMode::sections:
        return L10n::string(u"generate.options.markers.sections.subtitle"_s);
    case GenerationMarkerMode::off:
        return L10n::string(u"generate.options.markers.off.subtitle"_s);
    case GenerationMarkerMode::regular:
        break;
    }
    return L10n::string(u"generate.options.markers.regular.subtitle"_s);
}

QVariantMap generationOptionsPanel(const SetBuilderSession& session)
{
    const SetBuilderGenerationOptionsState& state = session.generationOptionsState;
    // Used only to tick an entry in the language menu. A stored value that cannot be parsed ticks
    // English, while the tile and the button go on showing the label stored in the session.
    const GuideLanguage currentLanguage = guideLanguageFromRawValue(state.guideLanguage).value_or(GuideLanguage::english);
    const std::optional<GenerationMarkerMode> storedMode = generationMarkerModeFromRawValue(state.markerMode);
    // The parsed optional is kept beside this fallback because they serve different purposes: the
    // menu needs a mode to tick, while the tile must be able to tell that the stored one is
    // unknown. For an unknown mode the Regular entry is ticked, yet the tile and button show the
    // stored label.
    const GenerationMarkerMode currentMode = storedMode.value_or(GenerationMarkerMode::regular);
    // A mode this version does not know is shown as the session stored it.
    const QString markerName = storedMode ? markerModeName(*storedMode) : state.markerModeLabel;
    const QString markerDetail = storedMode ? markerModeDetail(*storedMode) : state.markerModeDetail;

    QVariantList languages;
    for (const GuideLanguage language : allGuideLanguages()) {
        QVariantMap item = textValue(label(language), rawValue(language));
        // Exactly this comparison marks the current entry; the item otherwise holds just its text
        // and raw value.
        item.insert(u"checked"_s, language == currentLanguage);
        languages.append(item);
    }
    QVariantList modes;
    for (const GenerationMarkerMode mode : allGenerationMarkerModes()) {
        QVariantMap item = textValue(markerModeName(mode), rawValue(mode));
        item.insert(u"checked"_s, mode == currentMode);
        modes.append(item);
    }
    const QString languageTitle = L10n::string(u"set_builder.options.guide_language"_s);
    const QString markerTitle = L10n::string(u"set_builder.options.marker_mode"_s);
    const QVariantList tiles {
        tile(languageTitle, state.guideLanguageLabel, L10n::string(u"set_builder.options.guide_language_detail"_s)),
        tile(markerTitle, markerName, markerDetail),
    };
    // The button texts are assembled from title and current value, for example a title, a colon
    // and the language label, so they agree with the tiles built above.
    return { { u"tiles"_s, tiles },
        { u"languageButtonText"_s, languageTitle + u": "_s + state.guideLanguageLabel },
        { u"languageTooltip"_s, L10n::format(u"set_builder.options.stays_in_preview"_s, languageTitle) },
        { u"languageItems"_s, languages }, { u"markerButtonText"_s, markerTitle + u": "_s + markerName },
        { u"markerTooltip"_s, L10n::format(u"set_builder.options.stays_in_preview"_s, markerTitle) },
        { u"markerItems"_s, modes }, { u"notes"_s, state.warnings } };
}

// ---- Track Groups ---------------------------------------------------------------------------------------

qint64 detectedTrackCount(const SetBuilderTrackGroupsState& state, const QStringList& roles)
{
    // A role without a summary adds nothing. Roles with counts 3 and 2 plus one that is not in the
    // map give 5. A role listed twice would be added twice, so the caller's list should hold
    // distinct roles.
    qint64 total = 0;
    for (const QString& role : roles) {
        const auto found = state.roleSummaries.find(role);
        if (found != state.roleSummaries.end()) {
            total += found->second.count;
        }
    }
    return total;
}

QString trackNamesText(const QStringList& names)
{
    QStringList shown;
    for (const QString& name : names) {
        // Unnamed tracks are skipped before the limit is checked, so they do not use up one of the
        // four places. The names "", "Kick", "Snare", "Hat", "Tom", "Clap" give "Kick, Snare, Hat,
        // Tom", with no sign that more were left out.
        if (name.isEmpty()) {
            continue;
        }
        shown.append(name);
        if (shown.size() == 4) {
            break;
        }
    }
    // The no-tracks text also appears when tracks exist but none of them has a name.
    return shown.isEmpty() ? L10n::string(u"set_builder.track_groups.no_tracks"_s) : shown.join(u", "_s);
}

QVariantMap trackGroupsPanel(const SetBuilderSession& session)
{
    const SetBuilderTrackGroupsState& state = session.trackGroupsState;
    const QStringList& options = SetBuilderTrackGroupAssignment::assignmentOptions();
    QVariantList optionItems;
    for (const QString& option : options) {
        // The translated word is for display; the model's own option text is the value, which
        // keeps it comparable with the stored assignment.
        optionItems.append(textValue(assignmentText(option), option));
    }
    QVariantList rows;
    for (const SetBuilderTrackGroupAssignment& group : state.assignments) {
        const qint64 count = detectedTrackCount(state, group.sourceRoles);
        // The index refers to the options list above, whose order the menu items share. indexOf
        // gives -1 for an assignment that is not among the options, meaning no entry is selected;
        // the raw assignment is passed along too.
        rows.append(QVariantMap { { u"groupName"_s, group.groupName }, { u"count"_s, count },
            { u"countText"_s, L10n::plural(u"set_builder.track_groups.detected"_s, count) },
            { u"names"_s, trackNamesText(state.trackNames(group.sourceRoles)) },
            { u"assignment"_s, group.assignment }, { u"assignmentIndex"_s, options.indexOf(group.assignment) } });
    }
    // Rows are built even when no roles were detected; showRows then tells the view to leave them
    // out. Editing depends on the panel status alone and not on whether there are rows.
    return { { u"showRows"_s, !state.roleSummaries.empty() }, { u"editable"_s, allowsPreviewEdits(state.status) },
        { u"options"_s, optionItems }, { u"rows"_s, rows } };
}

// ---- Extra Space -----------------------------------------------------------------------------------------

QString barsText(std::optional<double> bars, const QString& absent)
{
    // The caller supplies the text for a missing length because its meaning differs: Extra Space
    // reads it as custom, the arrangement sheet as unknown.
    if (!bars) {
        return absent;
    }
    const double value = *bars;
    // Whole numbers a 64-bit integer holds print as integers; everything else with one decimal.
    constexpr double limit = 9.2e18;
    // The limit lies just under 2^63, about 9.22e18, because converting a double outside the range
    // of qint64 is undefined behaviour. The finite test keeps infinities and NaN away from the
    // cast as well. So 8.0 prints as "8", 2.5 as "2.5" and 2.33 as "2.3".
    QString number;
    if (std::isfinite(value) && std::abs(value) < limit && value == std::trunc(value)) {
        number = QString::number(static_cast<qint64>(value));
    } else {
        number = QString::asprintf("%.1f", value);
    }
    return L10n::format(u"set_builder.bars"_s, number);
}

const QStringList& extraSpaceBarOptions()
{
    // The texts double as the values of the menu entries. All but the last are numbers that
    // parseBarChoice can read; "Custom" yields no number.
    static const QStringList options { u"2"_s, u"4"_s, u"8"_s, u"16"_s, u"32"_s, u"Custom"_s };
    return options;
}

std::optional<double> parseBarChoice(const QString& text)
{
    // strtod skips leading white space, so that case has to be refused beforehand; otherwise " 8"
    // would be read as 8. The emptiness test comes first because front() needs at least one
    // character.
    if (text.isEmpty() || text.front().isSpace()) {
        return std::nullopt;
    }
    // The bytes must stay in a named variable: strtod leaves end pointing into this buffer, and it
    // is read again after the call.
    const QByteArray bytes = text.toUtf8();
    char* end = nullptr;
    const double value = std::strtod(bytes.constData(), &end);
    // The first test catches text with no number at all, such as "Custom", where end has not
    // moved. The second catches trailing characters, so "8" gives 8 while "8 bars" gives nothing
    // instead of a partial result.
    if (end == bytes.constData() || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

QVariantMap extraSpacePanel(const SetBuilderSession& session)
{
    QVariantList kinds;
    for (const QString& kind : SetBuilderExtraSpace::kindOptions()) {
        kinds.append(textValue(extraSpaceKindText(kind), kind));
    }
    QVariantList bars;
    for (const QString& option : extraSpaceBarOptions()) {
        // Only the Custom entry needs a translated word, and it shares the one of the extra space
        // kind; the numbers are shown as they are. The value remains the untranslated option in
        // both cases.
        bars.append(textValue(
            option == u"Custom"_s ? L10n::string(u"set_builder.extra_space.kind.custom"_s) : option, option));
    }
    QVariantList rows;
    for (const SetBuilderExtraSpace& space : session.extraSpaceState.spaces) {
        // The kind is already translated here, so a row must be identified by its id and not by
        // this text. A space without a bar length reads as custom.
        QVariantMap row { { u"id"_s, space.id.toString(QUuid::WithoutBraces) },
            { u"kind"_s, extraSpaceKindText(space.kind) },
            { u"barsText"_s, barsText(space.barLength, L10n::string(u"set_builder.extra_space.kind.custom"_s)) } };
        row.insert(badge(space.status));
        rows.append(row);
    }
    return { { u"kindOptions"_s, kinds }, { u"barOptions"_s, bars }, { u"rows"_s, rows } };
}

// ---- Playback Routing --------------------------------------------------------------------------------------

QString playbackOutputName(const SetBuilderPlaybackRoutingState& routing, const SetBuilderPlaybackRoute& route)
{
    // An explicit mapping for the route takes precedence. Only when none matches is the name
    // derived from the route's own output pair, so an unmapped route still shows a destination.
    if (const std::optional<SetBuilderPlaybackMapping> mapping = route.matchingMapping(routing.mappings)) {
        return mapping->outputName;
    }
    return SetBuilderPlaybackOutput::forOutputPair(route.outputPair).name;
}

QVariantMap playbackRoutingPanel(const SetBuilderSession& session)
{
    const SetBuilderPlaybackRoutingState& routing = session.playbackRoutingState;
    QStringList names;
    QVariantList outputs;
    // Names and menu entries are filled in one pass so that a position in one is the same position
    // in the other; outputIndex below relies on this.
    for (const SetBuilderPlaybackOutput& output : SetBuilderPlaybackOutput::fixedOutputs()) {
        names.append(output.name);
        outputs.append(textValue(output.name, output.name));
    }
    QVariantList rows;
    for (const SetBuilderPlaybackRoute& route : routing.routes) {
        const std::optional<SetBuilderPlaybackMapping> mapping = route.matchingMapping(routing.mappings);
        // The route's own label is preferred; without one, a localized text is formed from the
        // output pair. This describes where the route comes from in the line, while outputName is
        // the local output it is assigned to.
        const QString outputLabel
            = route.outputLabel ? *route.outputLabel : L10n::format(u"set_builder.routing.ext_out"_s, route.outputPair);
        const QString outputName = playbackOutputName(routing, route);
        // As with the track groups, an output name missing from the fixed list gives index -1, and
        // the name itself is still shown through outputName.
        QVariantMap row { { u"routeID"_s, route.routeID() }, { u"name"_s, route.name },
            { u"line"_s, L10n::format(u"set_builder.routing.to_local_preview"_s, outputLabel) },
            { u"outputName"_s, outputName }, { u"outputIndex"_s, names.indexOf(outputName) } };
        // A mapped route shows the status of its mapping; an unmapped one falls back to the status
        // of the whole routing state.
        row.insert(badge(mapping ? mapping->status : routing.status));
        rows.append(row);
    }
    return { { u"outputNames"_s, names }, { u"editable"_s, allowsPreviewEdits(routing.status) },
        { u"outputs"_s, outputs }, { u"rows"_s, rows } };
}

// ---- Output and Preflight ------------------------------------------------------------------------------------

SetBuilderOutputSettings currentOutputSettings(const OutputMirror& mirror)
{
    // The fields are filled in a fixed order: path, default flag and folder readiness first,
    // because the warnings and the overall status at the end are computed from them. Moving those
    // calls up would make them judge default values.
    SetBuilderOutputSettings settings;
    settings.outputPath = mirror.effectivePath;
    // The folder counts as the default when there is an effective path but no resolved one. With
    // neither path the flag is false, since nothing is in use that could be called the default.
    settings.isDefaultOutputPath = !mirror.resolvedPath && mirror.effectivePath;
    // The safety check runs only when there is a path; a missing folder has its own state and is
    // not treated as blocked.
    if (!mirror.effectivePath) {
        settings.folderReadiness = SetBuilderOutputFolderReadiness::notSelected;
    } else {
        // The three safety decisions map one to one onto readiness: allowed becomes ready, warn
        // asks for review and block becomes blocked.
        switch (OutputPathManager::folderSafetyDecision(mirror.effectivePath)) {
        case FolderSafetyDecision::allowed:
            settings.folderReadiness = SetBuilderOutputFolderReadiness::ready;
            break;
        case FolderSafetyDecision::warn:
            settings.folderReadiness = SetBuilderOutputFolderReadiness::needsReview;
            break;
        case FolderSafetyDecision::block:
            settings.folderReadiness = SetBuilderOutputFolderReadiness::blocked;
            break;
        }
    }
    settings.abletonVersion = rawValue(mirror.abletonVersion);
    // This display name is what outputPanel prefers, so with version "12" the tile shows "Live 12"
    // exactly as built here, without going through the localized pattern.
    settings.abletonDisplayName = u"Live "_s + rawValue(mirror.abletonVersion);
    settings.compatibilityText = SetBuilderOutputSettings::defaultCompatibilityText();
    settings.warnings = SetBuilderOutputSettings::makeWarnings(
        settings.outputPath, settings.isDefaultOutputPath, settings.folderReadiness);
    // Unlike the warnings, the status does not take the default flag into account: it depends on
    // the path and its readiness alone.
    settings.status = SetBuilderOutputSettings::computeStatus(settings.outputPath, settings.folderReadiness);
    return settings;
}

QVariantMap outputPanel(const SetBuilderSession& session)
{
    const SetBuilderOutputSettings& settings = session.outputSettings;
    const QString path = nonEmpty(settings.outputPath);
    // The name stored in the settings comes first. Without it the session's own version is put
    // into the localized label, and if that is missing too, "12" is used.
    const QString version = settings.abletonDisplayName
        ? *settings.abletonDisplayName
        : liveLabel(session.abletonVersion.value_or(u"12"_s));
    // The folder tile shows the last path component as its value and the full path as detail, so
    // two folders with the same name can still be told apart.
    const QVariantList tiles {
        tile(L10n::string(u"set_builder.output.folder"_s),
            path.isEmpty() ? L10n::string(u"set_builder.common.not_selected"_s) : fileName(path), path),
        tile(L10n::string(u"set_builder.output.folder_ready"_s), folderReadinessWord(settings.folderReadiness),
            settings.isDefaultOutputPath ? L10n::string(u"set_builder.output.default_folder"_s) : QString()),
        tile(L10n::string(u"set_builder.output.ableton_version"_s), version,
            L10n::string(u"set_builder.output.selected_for_setup"_s)),
    };
    QVariantList versions;
    for (const AbletonVersion option : allAbletonVersions()) {
        versions.append(textValue(liveLabel(rawValue(option)), rawValue(option)));
    }
    return { { u"tiles"_s, tiles }, { u"compatibilityText"_s, settings.compatibilityText },
        { u"notes"_s, settings.warnings }, { u"versionOptions"_s, versions } };
}

std::vector<PreflightStatusGroup> preflightStatusGroups(const SetBuilderSession& session)
{
    using R = SetBuilderReadinessStatus;
    // A heading's localization key and the statuses gathered under it; the heading is translated
    // when the groups are built, not when the table is.
    struct GroupRow {
        const char* key;
        std::vector<R> members;
    };
    // The row order sets the order of the groups and the member order sets the order of the
    // badges, whatever order the session reports its statuses in. A status listed in no row would
    // not show up in any group, so a new one has to be added here.
    static const std::array<GroupRow, 4> table { {
        { "set_builder.preflight.group.ready", { R::ready, R::safeCandidate, R::safeToExport } },
        { "set_builder.preflight.group.needs_review", { R::needsReview, R::notReady } },
        { "set_builder.preflight.group.preview_only", { R::previewOnly, R::supportPreview, R::comingSoon } },
        { "set_builder.preflight.group.blocked", { R::blocked } },
    } };
    const std::vector<R> present = preflightStatuses(session);
    std::vector<PreflightStatusGroup> groups;
    for (const GroupRow& row : table) {
        PreflightStatusGroup group;
        group.title = L10n::string(QString::fromLatin1(row.key));
        // The id is the translated title, so it tells the groups of one result apart but changes
        // with the language and should not be stored.
        group.id = group.title;
        // Walking the members and searching the present statuses, not the reverse, gives one badge
        // per status even if several panels report the same one. With blocked, ready and notReady
        // present, the result is a ready group, a needs-review group holding notReady, and a
        // blocked group.
        for (const R member : row.members) {
            if (std::find(present.begin(), present.end(), member) != present.end()) {
                group.statuses.push_back(member);
            }
        }
        // Groups without a present status are dropped, so a returned group has at least one badge.
        if (!group.statuses.empty()) {
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

QVariantMap preflightSummary(const SetBuilderSession& session)
{
    QVariantList groups;
    for (const PreflightStatusGroup& group : preflightStatusGroups(session)) {
        QVariantList badges;
        for (const SetBuilderReadinessStatus status : group.statuses) {
            badges.append(badge(status));
        }
        groups.append(QVariantMap { { u"id"_s, group.id }, { u"title"_s, group.title }, { u"badges"_s, badges } });
    }
    // The overall status is computed from the session by its own function and not derived from the
    // groups, so regrouping the badges does not affect it.
    const SetBuilderReadinessStatus overall = preflightOverallStatus(session);
    return { { u"overallStatus"_s, rawValue(overall) }, { u"overallText"_s, statusWord(overall) },
        { u"groups"_s, groups }, { u"notes"_s, session.exportReadiness.reasons } };
}

// ---- Arrangement preview sheet ------------------------------------------------------------------------------

QVariantMap arrangementPreviewSheet(const ArrangementBuilderPreview& preview)
{
    const AttachedALSAnalysis& analysis = preview.analysis;
    QString statusText;
    SetBuilderReadinessStatus statusColour = SetBuilderReadinessStatus::ready;
    // Three outcomes, tested in this order. An analysis that is safe to arrange is ready, even if
    // it also carries warnings. Otherwise any detected section, warning or unsupported reason
    // means there is something to look at, hence needs review. Only an analysis with none of these
    // is not ready; one warning and no sections is already enough for review.
    if (analysis.safeToArrange) {
        statusText = statusWord(SetBuilderReadinessStatus::ready);
    } else if (!analysis.detectedSections.empty() || !analysis.safetyWarnings.isEmpty()
        || !analysis.unsupportedReasons.isEmpty()) {
        statusText = statusWord(SetBuilderReadinessStatus::needsReview);
        statusColour = SetBuilderReadinessStatus::needsReview;
    } else {
        statusText = statusWord(SetBuilderReadinessStatus::notReady);
        statusColour = SetBuilderReadinessStatus::notReady;
    }

    // Fetched once and used twice, for the sections metric and for the rows below, so the number
    // shown and the number of rows agree.
    const std::vector<ArrangementBuilderSectionPreview> sections = preview.sectionPreviews();
    // The labels are ours; the values are the model's, in its order, but for the words in them.
    static const std::array<const char*, 7> metricKeys { "set_builder.analysis.metric.live",
        "set_builder.analysis.metric.tracks", "set_builder.analysis.metric.locators",
        "set_builder.analysis.metric.audio", "set_builder.analysis.metric.midi",
        "set_builder.analysis.metric.sections", "set_builder.analysis.metric.source" };
    // Paired with metricKeys by position: a value inserted or moved here needs the same change
    // there, or the labels will stand beside the wrong numbers. Both arrays have a fixed size of
    // seven, which bounds the loop below.
    const std::array<QString, 7> metricValues {
        analysis.abletonVersion.value_or(L10n::string(u"set_builder.analysis.source.unknown"_s)),
        QString::number(analysis.trackCount), QString::number(analysis.locatorCount),
        QString::number(analysis.audioClipCount), QString::number(analysis.midiClipCount),
        QString::number(qint64(sections.size())), sheetSourceText(analysis.detectedSectionSource) };
    QVariantList metrics;
    for (size_t i = 0; i < metricKeys.size(); ++i) {
        metrics.append(QVariantMap { { u"label"_s, L10n::string(QString::fromLatin1(metricKeys[i])) },
            { u"value"_s, metricValues[i] } });
    }

    QVariantList sectionRows;
    for (const ArrangementBuilderSectionPreview& section : sections) {
        QStringList detail { sectionSourceTypeText(section.sourceType),
            barsText(section.barLength, L10n::string(u"set_builder.analysis.source.unknown"_s)) };
        // The confidence is optional, so detail has two or three entries; the source type and the
        // length are in fixed places and the confidence, if there is one, comes last.
        if (const std::optional<QString> confidence = section.confidenceLabel()) {
            detail.append(*confidence);
        }
        sectionRows.append(QVariantMap { { u"id"_s, section.id }, { u"name"_s, section.name },
            { u"detail"_s, detail }, { u"editText"_s, editStatusText(section.editStatus) } });
    }

    QVariantList groups;
    for (const ArrangementBuilderTrackGroupPreview& group : preview.trackGroupPreviews()) {
        // All names are collected, empty ones included; trackNamesText does the skipping and the
        // cut to four.
        QStringList names;
        for (const AttachedALSTrackReference& track : group.tracks) {
            names.append(track.name);
        }
        // The count comes from the preview group and not from the length of its track list. Zero
        // or less gets the no-tracks text instead of a plural form, so the count line does not
        // read as a number of detected tracks.
        groups.append(QVariantMap { { u"role"_s, group.role }, { u"count"_s, group.count },
            { u"countText"_s,
                group.count <= 0 ? L10n::string(u"set_builder.track_groups.no_tracks"_s)
                                 : L10n::plural(u"set_builder.track_groups.detected"_s, group.count) },
            { u"names"_s, trackNamesText(names) } });
    }

    QVariantList routing;
    for (const ArrangementBuilderRoutingPreview& route : preview.routingPreviews()) {
        // The key is the preview's own id, which lets a view tell two routes apart when their
        // names are equal.
        routing.append(QVariantMap {
            { u"key"_s, route.id() }, { u"name"_s, route.name }, { u"outputPair"_s, route.outputPair } });
    }

    QStringList kinds;
    for (const QString& kind : SetBuilderExtraSpace::kindOptions()) {
        // The sheet only lists the kinds, so plain translated words are enough; extraSpacePanel
        // offers them as choices and therefore pairs each with its value.
        kinds.append(extraSpaceKindText(kind));
    }
    // The word and the colour of the status travel separately: statusText is translated, while
    // statusColour is the raw readiness value a view can map to a colour. Warnings and unsupported
    // reasons are each cut to six entries, independently of the status test above, which looked at
    // the full lists.
    return { { u"songTitle"_s, preview.songTitle }, { u"fileName"_s, fileName(analysis.sourcePath) },
        { u"statusText"_s, statusText }, { u"statusColour"_s, rawValue(statusColour) }, { u"metrics"_s, metrics },
        { u"sections"_s, sectionRows }, { u"trackGroups"_s, groups }, { u"routing"_s, routing },
        { u"extraSpaceKinds"_s, kinds }, { u"warnings"_s, firstSix(analysis.safetyWarnings) },
        { u"unsupported"_s, firstSix(analysis.unsupportedReasons) } };
}

} // namespace cvl::ui::setbuilder
