/*
 * Turns the Set Builder's enum values, optional numbers and raw strings into display texts, and
 * typed field texts back into values. The enum functions look their words up in the string tables,
 * and the badge functions pair a word with a readiness status that stands for its colour. Nothing
 * here keeps state between calls, so the functions can be called in any order. The richer rules
 * build on the simple ones: the analysis badge and the recommendation take their words from the
 * readiness wording, and the recommendation also asks whether a folder grant would help.
 */
#include "ui/setbuilder/SetBuilderTexts.h"

#include "services/L10n.h"

#include <QByteArray>
#include <QStringList>

#include <clocale>
#include <cmath>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace cvl::ui::setbuilder {

// The switch has no default branch, so a compiler that checks enum coverage can point out a newly
// added status here. The other enum lookups below are built the same way and need the same upkeep.
QString statusWord(SetBuilderReadinessStatus status)
{
    switch (status) {
    case SetBuilderReadinessStatus::ready:
        return L10n::string(u"set_builder.status.ready"_s);
    case SetBuilderReadinessStatus::needsReview:
        return L10n::string(u"set_builder.status.needs_review"_s);
    case SetBuilderReadinessStatus::notReady:
        return L10n::string(u"set_builder.status.not_ready"_s);
    case SetBuilderReadinessStatus::previewOnly:
        return L10n::string(u"set_builder.status.preview_only"_s);
    case SetBuilderReadinessStatus::supportPreview:
        return L10n::string(u"set_builder.status.support_preview"_s);
    case SetBuilderReadinessStatus::safeCandidate:
        return L10n::string(u"set_builder.status.safe_candidate"_s);
    case SetBuilderReadinessStatus::safeToExport:
        return L10n::string(u"set_builder.status.safe_to_export"_s);
    case SetBuilderReadinessStatus::blocked:
        return L10n::string(u"set_builder.status.blocked"_s);
    case SetBuilderReadinessStatus::comingSoon:
        return L10n::string(u"set_builder.status.coming_soon"_s);
    }
    // Reached only by a value outside the listed enumerators, which yields an empty text rather
    // than a wrong word.
    return {};
}

QString sourceTypeText(SetBuilderSongSourceType type)
{
    switch (type) {
    case SetBuilderSongSourceType::stems:
        return L10n::string(u"set_builder.source_type.stems"_s);
    case SetBuilderSongSourceType::songSession:
        return L10n::string(u"set_builder.source_type.song_session"_s);
    case SetBuilderSongSourceType::both:
        return L10n::string(u"set_builder.source_type.both"_s);
    case SetBuilderSongSourceType::structureOnly:
        return L10n::string(u"set_builder.source_type.structure_only"_s);
    }
    return {};
}

QString sourceTypeDescription(SetBuilderSongSourceType type)
{
    switch (type) {
    case SetBuilderSongSourceType::stems:
        return L10n::string(u"set_builder.source_type.stems.description"_s);
    case SetBuilderSongSourceType::songSession:
        return L10n::string(u"set_builder.source_type.song_session.description"_s);
    case SetBuilderSongSourceType::both:
        return L10n::string(u"set_builder.source_type.both.description"_s);
    case SetBuilderSongSourceType::structureOnly:
        return L10n::string(u"set_builder.source_type.structure_only.description"_s);
    }
    return {};
}

QString stemDecisionWord(SetBuilderStemDecision decision)
{
    switch (decision) {
    case SetBuilderStemDecision::matched:
        return L10n::string(u"set_builder.stem_decision.matched"_s);
    case SetBuilderStemDecision::skipped:
        return L10n::string(u"set_builder.stem_decision.skipped"_s);
    case SetBuilderStemDecision::needsReview:
        return L10n::string(u"set_builder.stem_decision.needs_review"_s);
    case SetBuilderStemDecision::searching:
        return L10n::string(u"set_builder.stem_decision.searching"_s);
    case SetBuilderStemDecision::unavailable:
        return L10n::string(u"set_builder.stem_decision.unavailable"_s);
    }
    return {};
}

QString sourceKindBadge(ReviewedSongSourceKind kind)
{
    switch (kind) {
    case ReviewedSongSourceKind::planningCenter:
        return L10n::string(u"set_builder.song.source_badge.pco"_s);
    case ReviewedSongSourceKind::manual:
        return L10n::string(u"set_builder.song.source_badge.manual"_s);
    case ReviewedSongSourceKind::unknown:
        return L10n::string(u"set_builder.song.source_badge.unknown"_s);
    }
    return {};
}

QString candidateKindText(SetBuilderALSCandidateKind kind)
{
    switch (kind) {
    case SetBuilderALSCandidateKind::main:
        return L10n::string(u"set_builder.candidate.main"_s);
    case SetBuilderALSCandidateKind::backup:
        return L10n::string(u"set_builder.candidate.backup"_s);
    case SetBuilderALSCandidateKind::unknown:
        return L10n::string(u"set_builder.candidate.unknown"_s);
    }
    return {};
}

// Three groups of colour: ready access is ready, states that a different folder or a grant may
// resolve are needsReview, and missing media, refused permission or an unsupported source are
// blocked. The text stays specific even where the colour is shared.
StatusText accessStatusBadge(SetBuilderSourceAccessStatus status)
{
    using S = SetBuilderSourceAccessStatus;
    using R = SetBuilderReadinessStatus;
    switch (status) {
    case S::accessReady:
        return { L10n::string(u"set_builder.access.access_ready"_s), R::ready };
    case S::needsProjectFolderAccess:
        return { L10n::string(u"set_builder.access.needs_project_folder_access"_s), R::needsReview };
    case S::needsFolderAccess:
        return { L10n::string(u"set_builder.access.needs_folder_access"_s), R::needsReview };
    case S::fileReadableMediaNotYetAccessible:
        return { L10n::string(u"set_builder.access.file_readable_media_not_yet_accessible"_s), R::needsReview };
    case S::likelyMediaNearby:
        return { L10n::string(u"set_builder.access.likely_media_nearby"_s), R::needsReview };
    case S::folderTooNarrow:
        return { L10n::string(u"set_builder.access.folder_too_narrow"_s), R::needsReview };
    case S::folderTooBroad:
        return { L10n::string(u"set_builder.access.folder_too_broad"_s), R::needsReview };
    case S::missingMedia:
        return { L10n::string(u"set_builder.access.missing_media"_s), R::blocked };
    case S::permissionBlocked:
        return { L10n::string(u"set_builder.access.permission_blocked"_s), R::blocked };
    case S::unsupported:
        return { L10n::string(u"set_builder.access.unsupported"_s), R::blocked };
    }
    // An empty StatusText is not neutral in colour: its default member value is ready, so a caller
    // that reached this line would get no words but the ready colour.
    return {};
}

// Used both to word the recommendation and to decide whether a grant request may run at all, so a
// status added here changes both. folderTooBroad is left out although its badge is also
// needsReview: there the recommendation falls through to what the detection found, and a grant
// request ends before any panel opens.
bool accessStatusWantsGrant(SetBuilderSourceAccessStatus status)
{
    using S = SetBuilderSourceAccessStatus;
    return status == S::needsProjectFolderAccess || status == S::needsFolderAccess
        || status == S::fileReadableMediaNotYetAccessible || status == S::likelyMediaNearby
        || status == S::folderTooNarrow;
}

QString bpmDisplay(std::optional<double> bpm)
{
    // An absent BPM shows as an empty field, and parseBpm turns an empty field back into no value,
    // so the two agree on what absence looks like.
    if (!bpm) {
        return {};
    }
    const double value = *bpm;
    // 2^63: beyond it (and for infinities and NaN) there is no whole number to print.
    constexpr double int64Limit = 9223372036854775808.0;
    // The range test has to come before the cast below, because converting a double that does not
    // fit into a 64-bit integer is undefined behaviour. 128.0 passes all three tests and prints as
    // "128"; 127.5 fails the rounding test and prints as "127.5".
    if (std::isfinite(value) && std::round(value) == value && std::fabs(value) < int64Limit) {
        return QString::number(static_cast<qint64>(value));
    }
    // One decimal is a display rounding only: 127.26 shows as "127.3". Reading that text back with
    // parseBpm gives 127.3, not the stored number.
    return QString::asprintf("%.1f", value);
}

std::optional<double> parseBpm(const QString& typed)
{
    const QString trimmed = typed.trimmed();
    // An empty text is a valid way to clear the field, so it leaves before any number parsing.
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // The byte array must stay alive until the end pointer has been compared below, since that
    // pointer points into its buffer.
    const QByteArray bytes = trimmed.toUtf8();
    // strtod in the C locale, whatever locale the process runs in.
    locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    // Without a locale object there is no way to be sure that the point is the decimal separator,
    // so the text counts as no value instead of being read under the process locale.
    if (cLocale == static_cast<locale_t>(nullptr)) {
        return std::nullopt;
    }
    char* end = nullptr;
    // strtod_l stops at the first byte it cannot use and reports that place in end, which is what
    // makes the whole-text check below possible.
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    // Freed before the checks, so that neither the early return nor the normal one leaks the
    // locale.
    freelocale(cLocale);
    // The number must use up the whole text. "120.5" ends at its last byte and is accepted; "120
    // bpm" and "120,5" both stop after "120" and are rejected, not shortened to 120. No range is
    // applied, so negative or infinite input passes through to the caller.
    if (end != bytes.constData() + bytes.size() || end == bytes.constData()) {
        return std::nullopt;
    }
    return value;
}

// Inner spaces are kept and only the ends are trimmed: " F# minor " becomes "F# minor", and a text
// of spaces alone becomes no value.
std::optional<QString> trimmedFieldValue(const QString& typed)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

QString titleCasedStatus(const QString& text)
{
    QStringList words;
    // Empty pieces are skipped, so leading, trailing or doubled underscores add no extra spaces:
    // "_too__broad" gives "Too Broad".
    for (const QString& piece : text.split(u'_', Qt::SkipEmptyParts)) {
        // Only the first letter is changed. The rest keeps its case, so "ALS_file" becomes "ALS
        // File" and not "Als File".
        words.append(piece.left(1).toUpper() + piece.mid(1));
    }
    return words.join(u' ');
}

QString sectionSourceLabel(const std::optional<QString>& source)
{
    // A missing source and the raw value "unknown" share one label, so the reader cannot tell them
    // apart.
    if (!source || *source == u"unknown"_s) {
        return L10n::string(u"set_builder.analysis.source.unknown"_s);
    }
    if (*source == u"marker_track"_s) {
        return L10n::string(u"set_builder.analysis.source.marker"_s);
    }
    if (*source == u"midi_clip"_s) {
        return L10n::string(u"set_builder.analysis.source.midi"_s);
    }
    if (*source == u"locator"_s) {
        return L10n::string(u"set_builder.analysis.source.locator"_s);
    }
    // A raw value without a label of its own is shown as it came, which keeps a new kind of source
    // visible instead of hiding it behind the unknown label.
    return *source;
}

// An existing analysis decides the badge alone and the status argument is then ignored, so a song
// whose status says failed still shows the result of the analysis it holds.
StatusText songSessionStatusBadge(ReviewedSongAnalysisStatus status, const std::optional<AttachedALSAnalysis>& analysis)
{
    using R = SetBuilderReadinessStatus;
    if (analysis) {
        if (analysis->safeToArrange) {
            return { statusWord(R::ready), R::ready };
        }
        // An analysis that cannot be arranged still deserves a look if it found sections or gave
        // warnings or reasons. Only one with none of these is called not ready.
        if (!analysis->detectedSections.empty() || !analysis->safetyWarnings.isEmpty()
            || !analysis->unsupportedReasons.isEmpty()) {
            return { statusWord(R::needsReview), R::needsReview };
        }
        return { statusWord(R::notReady), R::notReady };
    }
    switch (status) {
    case ReviewedSongAnalysisStatus::pending:
        return { L10n::string(u"set_builder.analysis.analyzing"_s), R::needsReview };
    case ReviewedSongAnalysisStatus::ready:
        // The status says ready but no analysis is present to back it, so the word asks for review
        // while the colour stays that of a preview. Word and colour differ here on purpose of the
        // pair: they are separate fields of StatusText.
        return { statusWord(R::needsReview), R::previewOnly };
    case ReviewedSongAnalysisStatus::failed:
        return { statusWord(R::notReady), R::notReady };
    }
    return {};
}

// Message and badge are chosen separately. A song session with folderTooBroad access and a likely
// main set gets the "session found" message together with a needsReview badge, because that status
// does not ask for a grant but still overrides the badge.
Recommendation recommendation(const DetectedSongSource& detection, const SetBuilderSongSourceSummary& summary)
{
    using S = SetBuilderSourceAccessStatus;
    using R = SetBuilderReadinessStatus;
    Recommendation result;
    result.symbol = detection.likelyMainALS ? u"music.note.list"_s : u"waveform"_s;

    const bool wantsSession = includesSongSession(summary.sourceType);
    const bool hasAccess = summary.sourceAccess.has_value();
    // accessReady is only a filler when no access was recorded; both uses below also test
    // hasAccess.
    const S access = hasAccess ? summary.sourceAccess->accessStatus : S::accessReady;
    // The order is a ranking: a needed grant comes first, then a found session, then found audio,
    // and the request to choose a folder is left for when nothing was found. Access matters only
    // if the source type includes the song session.
    if (wantsSession && hasAccess && accessStatusWantsGrant(access)) {
        result.message = L10n::string(u"set_builder.recommendation.grant_project_folder"_s);
    } else if (detection.likelyMainALS) {
        result.message = L10n::string(u"set_builder.recommendation.session_found"_s);
    } else if (detection.audioFilesFoundCount > 0) {
        result.message = L10n::string(u"set_builder.recommendation.audio_found"_s);
    } else {
        result.message = L10n::string(u"set_builder.recommendation.choose_folder"_s);
    }

    // The selected option's own status is the starting badge. The switch below replaces it when
    // access is the more pressing matter, and accessReady leaves it as it is.
    result.badge = { statusWord(summary.selectedOptionStatus), summary.selectedOptionStatus };
    if (wantsSession && hasAccess) {
        switch (access) {
        case S::needsProjectFolderAccess:
        case S::fileReadableMediaNotYetAccessible:
        case S::likelyMediaNearby:
        // These four statuses share one wording here, while accessStatusBadge gives each its own
        // text.
        case S::folderTooNarrow:
            result.badge = { L10n::string(u"set_builder.access.needs_project_folder_access"_s), R::needsReview };
            break;
        case S::needsFolderAccess:
            result.badge = { L10n::string(u"set_builder.access.needs_folder_access"_s), R::needsReview };
            break;
        case S::folderTooBroad:
        case S::unsupported:
            result.badge = { statusWord(R::needsReview), R::needsReview };
            break;
        case S::missingMedia:
            result.badge = { L10n::string(u"set_builder.access.missing_media"_s), R::blocked };
            break;
        case S::permissionBlocked:
            result.badge = { L10n::string(u"set_builder.access.permission_blocked"_s), R::blocked };
            break;
        case S::accessReady:
            break;
        }
    }
    return result;
}

QString fileAccessStatusText(SetBuilderFileAccessStatus status)
{
    switch (status) {
    case SetBuilderFileAccessStatus::disabled:
        return L10n::string(u"set_builder.file_access.status.disabled"_s);
    case SetBuilderFileAccessStatus::needsValidation:
        return L10n::string(u"set_builder.file_access.status.needs_validation"_s);
    case SetBuilderFileAccessStatus::accessReady:
        return L10n::string(u"set_builder.file_access.status.access_ready"_s);
    case SetBuilderFileAccessStatus::folderUnavailable:
        return L10n::string(u"set_builder.file_access.status.folder_unavailable"_s);
    case SetBuilderFileAccessStatus::permissionBlocked:
        return L10n::string(u"set_builder.file_access.status.permission_blocked"_s);
    case SetBuilderFileAccessStatus::unsupported:
        return L10n::string(u"set_builder.file_access.status.unsupported"_s);
    }
    return {};
}

SetBuilderReadinessStatus fileAccessBadgeStatus(SetBuilderFileAccessStatus status)
{
    switch (status) {
    case SetBuilderFileAccessStatus::disabled:
        return SetBuilderReadinessStatus::previewOnly;
    case SetBuilderFileAccessStatus::needsValidation:
        return SetBuilderReadinessStatus::needsReview;
    case SetBuilderFileAccessStatus::accessReady:
        return SetBuilderReadinessStatus::ready;
    // Three different texts in fileAccessStatusText share one colour here, so the text has to
    // carry the difference.
    case SetBuilderFileAccessStatus::folderUnavailable:
    case SetBuilderFileAccessStatus::permissionBlocked:
    case SetBuilderFileAccessStatus::unsupported:
        return SetBuilderReadinessStatus::blocked;
    }
    // A value outside the enum falls back to blocked, so it cannot appear as ready.
    return SetBuilderReadinessStatus::blocked;
}

} // namespace cvl::ui::setbuilder
