/*
 * Turns each song of the session into three flat maps of display values: its fields, its source
 * block and the analysis of its attached session. `buildSongRows` calls the three row functions
 * for each index. `songSourceRow` first derives one summary from the song and the stems state,
 * then merges the maps of the block helpers into its row. Where a row does not apply, or
 * detection, access or media data is absent, only a false flag is supplied, so the look has to
 * test that flag before it reads the other keys. The session is only read here; scan progress and
 * expansion arrive through the context.
 */
#include "ui/setbuilder/SetBuilderSongRows.h"

#include "sources/SourcePath.h"
#include "model/SetBuilderSourceSummaries.h"
#include "services/L10n.h"
#include "ui/setbuilder/SetBuilderTexts.h"

#include <QVariantList>

using namespace Qt::StringLiterals;

namespace cvl::ui::setbuilder {

namespace {

QString fileNameOf(const QString& path)
{
    return cvl::discovery::lastPathComponent(path);
}

// The prefix keeps several badges apart in one flat map: `accessBadge` yields the keys
// `accessBadgeText` and `accessBadgeStatus`.
QVariantMap statusText(const StatusText& value, const QString& prefix)
{
    return { { prefix + u"Text"_s, value.text }, { prefix + u"Status"_s, rawValue(value.colour) } };
}

// A key already present in `into` is overwritten, so blocks merged into the same row need key
// names that do not collide.
void insertAll(QVariantMap& into, const QVariantMap& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        into.insert(it.key(), it.value());
    }
}

// The Selected Source menu: the three plain options, then "Use both" under its own section.
QVariantList menuItems(SetBuilderSongSourceType current)
{
    QVariantList items;
    for (const SetBuilderSongSourceType type : { SetBuilderSongSourceType::stems,
             SetBuilderSongSourceType::songSession, SetBuilderSongSourceType::structureOnly }) {
        items.append(QVariantMap { { u"type"_s, rawValue(type) }, { u"text"_s, sourceTypeText(type) },
            { u"checked"_s, type == current }, { u"advanced"_s, false } });
    }
    // Kept out of the loop because its text differs from the plain type text and its `advanced`
    // flag is true. The checked rule is the same, so at most one entry of the menu is checked.
    items.append(QVariantMap { { u"type"_s, rawValue(SetBuilderSongSourceType::both) },
        { u"text"_s, L10n::string(u"set_builder.source_menu.use_both"_s) },
        { u"checked"_s, current == SetBuilderSongSourceType::both }, { u"advanced"_s, true } });
    return items;
}

QVariantMap candidatesBlock(const SetBuilderSongSourceSummary& summary)
{
    QVariantMap block;
    // One session file leaves nothing to choose, so the list appears from two candidates on, and
    // only together with a detection result.
    const bool show = summary.sourceDetection.has_value() && summary.alsCandidates.size() >= 2;
    block.insert(u"showCandidates"_s, show);
    // An explicit choice wins over the attached session's path. With neither, no candidate is
    // marked as selected.
    const std::optional<QString> selected
        = summary.selectedALSCandidatePath ? summary.selectedALSCandidatePath : summary.attachedSongSessionPath;
    bool anyBackup = false;
    QVariantList candidates;
    for (const SetBuilderALSCandidate& candidate : summary.alsCandidates) {
        const bool isBackup = candidate.kind == SetBuilderALSCandidateKind::backup;
        anyBackup = anyBackup || isBackup;
        candidates.append(QVariantMap { { u"path"_s, candidate.path }, { u"fileName"_s, candidate.fileName },
            { u"relativePath"_s, candidate.relativePath }, { u"kindText"_s, candidateKindText(candidate.kind) },
            { u"isBackup"_s, isBackup }, { u"selected"_s, selected && *selected == candidate.path },
            { u"tooltip"_s,
                candidate.warning ? *candidate.warning : L10n::string(u"set_builder.candidate.use_tooltip"_s) } });
    }
    // Judged over all candidates rather than the displayed ones: a single backup file gives a true
    // note flag beside an empty list.
    block.insert(u"showBackupNote"_s, anyBackup);
    block.insert(u"candidates"_s, show ? candidates : QVariantList());
    return block;
}

// Without a detection the map holds just `showDetected`. `current` is the song's source type in
// use, which can differ from the type the detection recommends.
QVariantMap detectedBlock(const std::optional<DetectedSongSource>& detection, SetBuilderSongSourceType current)
{
    QVariantMap block { { u"showDetected"_s, detection.has_value() } };
    if (!detection) {
        return block;
    }
    insertAll(block, statusText({ statusWord(detection->readiness), detection->readiness }, u"detectedBadge"_s));
    block.insert(u"detectedSummary"_s, sourceTypeText(detection->recommendedSourceType) + u" - "_s
            + detection->summaryText());
    block.insert(
        u"detectedAudioLine"_s, L10n::format(u"set_builder.detected.audio_files"_s, detection->audioFilesFoundCount));
    // A blocked option is shown as not available only while it is not the current one. With stems
    // current, a blocked song session gets the `unavailable` colour; once the song session is
    // current, it keeps its blocked status, so the user still sees what is wrong with the choice
    // in use.
    const auto option = [&](SetBuilderSongSourceType type, SetBuilderReadinessStatus status) {
        const bool isCurrent = type == current;
        const bool unavailable = status == SetBuilderReadinessStatus::blocked && !isCurrent;
        return QVariantMap { { u"text"_s, sourceTypeText(type) }, { u"current"_s, isCurrent },
            { u"isBoth"_s, type == SetBuilderSongSourceType::both },
            { u"statusText"_s,
                unavailable ? L10n::string(u"set_builder.detected.not_available"_s) : statusWord(status) },
            { u"statusColor"_s, unavailable ? u"unavailable"_s : rawValue(status) } };
    };
    const DetectedSongSourceOptionReadiness& readiness = detection->optionReadiness;
    block.insert(u"detectedOptions"_s,
        QVariantList { option(SetBuilderSongSourceType::stems, readiness.generateUsingStems),
            option(SetBuilderSongSourceType::songSession, readiness.useSongSession),
            option(SetBuilderSongSourceType::structureOnly, readiness.structureOnly) });
    // Delivered under its own key, apart from the three plain options, in line with the separate
    // section it has in the source menu.
    block.insert(u"detectedAdvancedOption"_s, option(SetBuilderSongSourceType::both, readiness.useBoth));
    // An absent path and an empty one are treated alike: both lead to an empty line instead of a
    // label with no folder name.
    const QString stems = detection->likelyStemFolderPath.value_or(QString());
    block.insert(u"likelyStemsLine"_s,
        stems.isEmpty() ? QString() : L10n::format(u"set_builder.detected.likely_stems"_s, fileNameOf(stems)));
    block.insert(u"sessionsFoundLine"_s,
        detection->alsFilesFound.isEmpty()
            ? QString()
            : L10n::format(u"set_builder.detected.sessions_found"_s, qint64(detection->alsFilesFound.size())));
    return block;
}

QVariantMap accessBlock(const std::optional<SetBuilderSourceAccessState>& access)
{
    QVariantMap block { { u"showAccess"_s, access.has_value() } };
    if (!access) {
        return block;
    }
    insertAll(block, statusText(accessStatusBadge(access->accessStatus), u"accessBadge"_s));
    // Only the last component of the folder path is displayed, and an empty root is worded as not
    // selected.
    block.insert(u"accessRootLine"_s,
        L10n::format(u"set_builder.access.root"_s,
            access->sourceAccessRootPath.isEmpty() ? L10n::string(u"set_builder.access.not_selected"_s)
                                                   : fileNameOf(access->sourceAccessRootPath)));
    // The recommendation is dropped when it is empty or equals the folder already in use, so the
    // line has text only when another folder is suggested. The comparison is on the full paths,
    // since two different folders can share the last component that is shown.
    const QString recommended = access->recommendedAccessRootPath.value_or(QString());
    block.insert(u"recommendedFolderLine"_s,
        recommended.isEmpty() || recommended == access->sourceAccessRootPath
            ? QString()
            : L10n::format(u"set_builder.access.recommended_folder"_s, fileNameOf(recommended)));
    return block;
}

QVariantMap mediaBlock(const std::optional<SetBuilderSongSessionMediaReferences>& media)
{
    QVariantMap block { { u"showMedia"_s, media.has_value() } };
    if (!media) {
        return block;
    }
    block.insert(u"mediaLine"_s, L10n::format(u"set_builder.media.line"_s, statusWord(media->status), media->summary));
    block.insert(u"mediaStatus"_s, rawValue(media->status));
    // Everything that is not usable is summed into one figure: 10 references with 7 ready, 2
    // missing and 1 inaccessible pass 7, 10 and 3. Absent partial counts are taken as zero, but
    // without a total the line stays empty.
    block.insert(u"mediaReadyLine"_s,
        media->referenceCount
            ? L10n::format(u"set_builder.media.ready"_s, media->readyCount.value_or(0), *media->referenceCount,
                  media->missingCount.value_or(0) + media->unresolvedCount.value_or(0)
                      + media->inaccessibleCount.value_or(0))
            : QString());
    block.insert(u"showProjectFolder"_s, media->projectFolderStatus.has_value());
    block.insert(u"projectFolderLine"_s,
        media->projectFolderStatus
            ? L10n::format(u"set_builder.media.project_folder"_s, titleCasedStatus(*media->projectFolderStatus))
            : QString());
    return block;
}

} // namespace

// `index` must be below the song count, as it is not checked here. With three songs, index 2 gives
// position 3, can move up, cannot move down because 3 < 3 fails, and is the last.
QVariantMap songFieldsRow(const SongRowsContext& context, size_t index)
{
    const SetBuilderSong& song = context.session.songs[index];
    const size_t count = context.session.songs.size();
    return { { u"position"_s, QString::number(qint64(index) + 1) }, { u"title"_s, song.title },
        { u"keyText"_s, song.key.value_or(QString()) }, { u"bpmText"_s, bpmDisplay(song.bpm) },
        { u"timeText"_s, song.timeSignature.value_or(QString()) }, { u"sourceBadge"_s, sourceKindBadge(song.sourceKind) },
        { u"canMoveUp"_s, index > 0 }, { u"canMoveDown"_s, index + 1 < count },
        { u"isLast"_s, index + 1 == count } };
}

QVariantMap songSourceRow(const SongRowsContext& context, size_t index)
{
    // Outside support mode the summary is not even built, and the look gets nothing but this flag.
    if (!context.supportMode) {
        return { { u"visible"_s, false } };
    }
    const SetBuilderSession& session = context.session;
    const SetBuilderSong& song = session.songs[index];
    const SetBuilderSongSourceSummary summary = makeSongSourceSummary(song, matchedStemState(session.stemsState, song),
        session.stemsState.includeStems, session.stemsState.status);
    // A song counts as scanning while its ID is in `scanTokens`. That disables the type menu, the
    // choose, session and grant buttons, and hides the recommendation, which would rest on the
    // result from before the scan.
    const bool scanning = context.scanTokens.contains(song.id);
    // A pending analysis holds back only the choose and session buttons; the type menu and the
    // grant button stay usable.
    const bool analysisPending
        = song.attachedSession && song.attachedSession->analysisStatus == ReviewedSongAnalysisStatus::pending;

    QVariantMap row { { u"visible"_s, true }, { u"songID"_s, song.id.toString(QUuid::WithoutBraces) } };
    row.insert(u"pillText"_s, sourceTypeText(summary.sourceType));
    row.insert(u"currentType"_s, rawValue(summary.sourceType));
    row.insert(u"scanning"_s, scanning);
    row.insert(u"menuEnabled"_s, !scanning);
    row.insert(u"menuItems"_s, menuItems(summary.sourceType));
    row.insert(u"description"_s, sourceTypeDescription(summary.sourceType));
    row.insert(u"stemsLine"_s,
        summary.stemDecision ? L10n::format(u"set_builder.source.stems_line"_s, stemDecisionWord(*summary.stemDecision))
                             : QString());

    const bool showRecommendation = !scanning && summary.sourceDetection.has_value();
    row.insert(u"showRecommendation"_s, showRecommendation);
    // The symbol, message and badge keys are missing from the row when the flag is false. The
    // recommendation needs a detection to read, which the flag has already established.
    if (showRecommendation) {
        const Recommendation line = recommendation(*summary.sourceDetection, summary);
        row.insert(u"recommendationSymbol"_s, line.symbol);
        row.insert(u"recommendationMessage"_s, line.message);
        insertAll(row, statusText(line.badge, u"recommendationBadge"_s));
    }

    row.insert(u"selectedTypeText"_s, sourceTypeText(summary.sourceType));
    insertAll(row,
        statusText({ statusWord(summary.selectedOptionStatus), summary.selectedOptionStatus }, u"selectedBadge"_s));
    row.insert(u"showAdvancedNote"_s, summary.sourceType == SetBuilderSongSourceType::both);

    row.insert(u"chooseEnabled"_s, !scanning && !analysisPending);
    row.insert(u"sessionButtonText"_s,
        song.attachedSession ? L10n::string(u"set_builder.source.change_song_session"_s)
                             : L10n::string(u"set_builder.source.add_song_session"_s));
    row.insert(u"sessionButtonEnabled"_s, !scanning && !analysisPending);
    row.insert(u"showGrant"_s, summary.sourceAccess && accessStatusWantsGrant(summary.sourceAccess->accessStatus));
    row.insert(u"grantEnabled"_s, !scanning);

    // Covers the content merged below: detection, access, media and notes. The candidates need no
    // term of their own because their list requires a detection. A further block would need its
    // condition added here, or a row holding only that block would report no details.
    row.insert(u"hasDetails"_s,
        summary.sourceDetection.has_value() || summary.sourceAccess.has_value()
            || summary.songSessionMediaReferences.has_value() || !summary.warnings.isEmpty());
    insertAll(row, candidatesBlock(summary));
    insertAll(row, detectedBlock(summary.sourceDetection, summary.sourceType));
    insertAll(row, accessBlock(summary.sourceAccess));
    insertAll(row, mediaBlock(summary.songSessionMediaReferences));
    row.insert(u"notes"_s, summary.warnings);
    return row;
}

// Unlike the source row, this one is visible outside support mode as well; there it merely loses
// its arrangement button.
QVariantMap songAnalysisRow(const SongRowsContext& context, size_t index)
{
    const SetBuilderSong& song = context.session.songs[index];
    if (!song.attachedSession) {
        return { { u"visible"_s, false } };
    }
    const SetBuilderAttachedSession& attached = *song.attachedSession;
    const std::optional<AttachedALSAnalysis>& analysis = attached.analysis;
    const std::optional<QString>& error = attached.errorMessage;
    // Expansion is looked up by song ID, not by position, so an open block stays with its song
    // when the set is reordered.
    const bool expanded = context.expandedAnalysisIDs.contains(song.id);

    // `showDetails` and `showError` are never both true: both need the expanded state, and an
    // existing analysis takes precedence over an error message. A session with neither has no
    // expand button.
    QVariantMap row { { u"visible"_s, true }, { u"fileName"_s, fileNameOf(attached.path) },
        { u"pending"_s, attached.analysisStatus == ReviewedSongAnalysisStatus::pending },
        { u"showArrangementButton"_s, context.supportMode && analysis.has_value() },
        { u"showExpandButton"_s, analysis.has_value() || error.has_value() }, { u"expanded"_s, expanded },
        { u"expandTooltip"_s,
            expanded ? L10n::string(u"set_builder.analysis.hide"_s) : L10n::string(u"set_builder.analysis.show"_s) },
        { u"showDetails"_s, expanded && analysis.has_value() },
        { u"showError"_s, expanded && !analysis && error.has_value() },
        { u"errorMessage"_s, error.value_or(QString()) } };
    insertAll(row, statusText(songSessionStatusBadge(attached.analysisStatus, analysis), u"badge"_s));
    // Without an analysis the metrics and the line lists are absent from the map. `showDetails` is
    // false in that case too, so the look can rely on it before reading them.
    if (!analysis) {
        return row;
    }
    const auto metric = [](const QString& label, const QString& value) {
        return QVariantMap { { u"label"_s, label }, { u"value"_s, value } };
    };
    // Only the Live version can be missing, so it alone has a fallback text; the other values are
    // counts or a label.
    row.insert(u"metrics"_s,
        QVariantList { metric(L10n::string(u"set_builder.analysis.metric.live"_s),
                           analysis->abletonVersion.value_or(L10n::string(u"set_builder.analysis.source.unknown"_s))),
            metric(L10n::string(u"set_builder.analysis.metric.tracks"_s), QString::number(analysis->trackCount)),
            metric(L10n::string(u"set_builder.analysis.metric.locators"_s), QString::number(analysis->locatorCount)),
            metric(L10n::string(u"set_builder.analysis.metric.audio"_s), QString::number(analysis->audioClipCount)),
            metric(L10n::string(u"set_builder.analysis.metric.midi"_s), QString::number(analysis->midiClipCount)),
            metric(L10n::string(u"set_builder.analysis.metric.sections"_s),
                QString::number(qint64(analysis->detectedSections.size()))),
            metric(L10n::string(u"set_builder.analysis.metric.source"_s),
                sectionSourceLabel(analysis->detectedSectionSource)) });
    const QStringList routing = analysis->externalOutputLines();
    row.insert(u"trackGroupLines"_s, analysis->detectedRoleLines());
    row.insert(u"routingLines"_s, routing);
    // No routing lines can mean that there are no external outputs or that the routing could not
    // be read. The flag is true only when the summary exists and says readable, which lets the
    // look tell the first case from the second.
    row.insert(u"showRoutingReadable"_s,
        routing.isEmpty() && analysis->routingSummary.has_value() && analysis->routingSummary->readable);
    row.insert(u"warnings"_s, analysis->safetyWarnings);
    row.insert(u"unsupported"_s, analysis->unsupportedReasons);
    return row;
}

// Gives one row per song in session order, and an empty list for a session without songs. The rows
// own their values, so the model can keep them and compare them with a later build.
std::vector<SetBuilderSongListModel::Row> buildSongRows(const SongRowsContext& context)
{
    std::vector<SetBuilderSongListModel::Row> rows;
    rows.reserve(context.session.songs.size());
    for (size_t i = 0; i < context.session.songs.size(); ++i) {
        // The order of the three maps is fixed: the list model finds a map by subtracting SongRole
        // from the role, so song is slot 0, source 1 and analysis 2. The ID stored beside them is
        // what `refresh` matches rows by.
        rows.push_back({ context.session.songs[i].id,
            { songFieldsRow(context, i), songSourceRow(context, i), songAnalysisRow(context, i) } });
    }
    return rows;
}

} // namespace cvl::ui::setbuilder
