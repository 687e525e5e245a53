/*
 * Turns the blocks of a playback readiness result into lists of maps and short texts for a panel
 * to draw. A value usually travels from an optional block through field, then a formatter that
 * keeps absence as an empty optional, and finally detailRow, which writes the placeholder. A
 * missing block therefore still gives its rows, with placeholders in them, instead of a shorter
 * list. Labels are looked up on each call and nothing is cached, so a caller gets a fresh list
 * each time. The section functions share one rule: previews come first, and plain names stand in
 * when there are none.
 */
#include "ui/playback/PlaybackReadinessPanel.h"

#include "ui/playback/PlaybackFormatting.h"

#include "services/L10n.h"

#include <QStringList>
#include <QVariantMap>

using namespace Qt::StringLiterals;
using namespace PlaybackFormatting;

namespace PlaybackReadinessPanel {

namespace {

// A field of a block that may be absent; absent with it.
template <typename Block, typename T>
std::optional<T> field(const std::optional<Block>& block, std::optional<T> Block::*member)
{
    // A missing block and an unset member give the same empty optional, so the row builders need
    // no check of their own before reading a block. It works only for members that are themselves
    // std::optional, since the pointer type demands it.
    if (!block) {
        return {};
    }
    return (*block).*member;
}

// A list that is present but empty becomes an empty string, not an empty optional. detailRow
// treats both as blank, so either way the row shows the placeholder.
std::optional<QString> joined(const std::optional<std::vector<QString>>& list)
{
    if (!list) {
        return std::nullopt;
    }
    QStringList parts;
    for (const QString& item : *list) {
        parts.append(item);
    }
    return parts.join(u", "_s);
}

// Tests presence, not value: 0 ms is a real position and reads "0:00", while an absent one stays
// absent for detailRow to handle.
std::optional<QString> clock(std::optional<qint64> milliseconds)
{
    return milliseconds ? std::optional<QString>(clockText(*milliseconds)) : std::nullopt;
}

// The counterpart of clock for lengths of time: 185000 ms is 185 s and reads "3m 5s".
std::optional<QString> duration(std::optional<qint64> milliseconds)
{
    return milliseconds ? std::optional<QString>(minutesSecondsText(*milliseconds)) : std::nullopt;
}

// Tiles do not go through detailRow: an absent count shows as "-" and there is no "reported" key.
// A count of 0 is shown as "0", so the two stay distinct.
QVariantMap tile(const QString& label, std::optional<qint64> count)
{
    return { { u"label"_s, label }, { u"text"_s, count ? QString::number(*count) : u"-"_s } };
}

// The manifest source's mode in the user's words; a mode the app does not know stays as sent.
QString manifestModeText(const PlaybackReadinessManifestSource& source)
{
    // An unset mode equals neither string, so it falls past both tests to the last line.
    if (source.mode == u"auto_from_stems"_s) {
        return L10n::string(u"playback.manifest.auto_from_stems"_s);
    }
    if (source.mode == u"explicit_manifest"_s) {
        return L10n::string(u"playback.manifest.explicit"_s);
    }
    return source.mode ? source.modeLabel() : L10n::string(u"playback.not_reported"_s);
}

} // namespace

QString verdictLine(const PlaybackReadinessResult* result)
{
    if (!result) {
        return L10n::string(u"playback.status.no_result"_s);
    }
    switch (result->status) {
    case PlaybackReadinessStatus::pass:
        return L10n::string(u"playback.verdict.pass"_s);
    case PlaybackReadinessStatus::warning:
        return L10n::string(u"playback.verdict.warning"_s);
    case PlaybackReadinessStatus::fail:
        // fail shares the final return with any status that has no case here, so an unexpected
        // value reads as a failure and never as a pass.
        break;
    }
    return L10n::string(u"playback.verdict.fail"_s);
}

// Tiles keep the order written here, and an absent count leaves its tile in place, so the list has
// the same length for every summary.
QVariantList summaryTiles(const PlaybackReadinessSummary& s)
{
    return { tile(L10n::string(u"playback.tile.blocking"_s), s.blockingCount), tile(L10n::string(u"playback.tile.errors"_s), s.errorCount),
        tile(L10n::string(u"playback.tile.warnings"_s), s.warningCount), tile(L10n::string(u"playback.tile.scanned"_s), s.scannedAudioFileCount),
        tile(L10n::string(u"playback.tile.manifest_stems"_s), s.manifestStemCount), tile(L10n::string(u"playback.tile.resolved_files"_s), s.resolvedStemFileCount),
        tile(L10n::string(u"playback.tile.unique_roles"_s), s.resolvedUniqueRoleCount), tile(L10n::string(u"playback.tile.ignored"_s), s.ignoredFileCount),
        tile(L10n::string(u"playback.tile.hidden_metadata"_s), s.hiddenMetadataFileCount), tile(L10n::string(u"playback.tile.duplicates"_s), s.duplicateCandidateCount),
        tile(L10n::string(u"playback.tile.missing"_s), s.missingStemCount), tile(L10n::string(u"playback.tile.route_issues"_s), s.routeIssueCount),
        tile(L10n::string(u"playback.tile.clipping_issues"_s), s.clippingIssueCount) };
}

QVariantList manifestSourceRows(
    const std::optional<PlaybackReadinessManifestSource>& source, const std::optional<PlaybackReadinessSummary>& summary)
{
    using Source = PlaybackReadinessManifestSource;
    using Summary = PlaybackReadinessSummary;
    // The manifest source's own count wins, and the summary's is used only when that one is
    // absent. Presence decides, not size: an own count of 0 beats a summary count of 12 and shows
    // "0", while with no source at all the row shows "12". The two member pointers belong to
    // different structs, so each call has to name the matching field in both.
    const auto count = [&](std::optional<qint64> Source::*own, std::optional<qint64> Summary::*fallback) {
        const std::optional<qint64> value = field(source, own);
        return countText(value ? value : field(summary, fallback));
    };
    return { detailRow(L10n::string(u"playback.row.mode"_s), source ? std::optional<QString>(manifestModeText(*source)) : std::nullopt),
        detailRow(L10n::string(u"playback.row.title"_s), field(source, &Source::title)), detailRow(L10n::string(u"playback.row.key"_s), field(source, &Source::songKey)),
        detailRow(L10n::string(u"playback.row.bpm"_s), twoDecimals(field(source, &Source::bpm))),
        detailRow(L10n::string(u"playback.row.scanned_audio_files"_s), count(&Source::scannedAudioFileCount, &Summary::scannedAudioFileCount)),
        detailRow(L10n::string(u"playback.row.manifest_stems"_s), count(&Source::manifestStemCount, &Summary::manifestStemCount)),
        detailRow(L10n::string(u"playback.row.resolved_stem_files"_s), count(&Source::resolvedStemFileCount, &Summary::resolvedStemFileCount)),
        detailRow(L10n::string(u"playback.row.ignored_files"_s), count(&Source::ignoredFileCount, &Summary::ignoredFileCount)),
        detailRow(
            L10n::string(u"playback.row.hidden_metadata_files"_s), count(&Source::hiddenMetadataFileCount, &Summary::hiddenMetadataFileCount)) };
}

// Needs no guard for an absent manifest: each field call then returns empty and all five rows
// carry the placeholder. The length uses duration and not clock, because it is a span and not a
// position.
QVariantList manifestRows(const std::optional<PlaybackReadinessManifestSummary>& m)
{
    using M = PlaybackReadinessManifestSummary;
    return { detailRow(L10n::string(u"playback.row.service"_s), field(m, &M::serviceTitle)),
        detailRow(L10n::string(u"playback.row.songs"_s), countText(field(m, &M::songCount))),
        detailRow(L10n::string(u"playback.row.song_titles"_s), joined(field(m, &M::songTitles))),
        detailRow(L10n::string(u"playback.row.duration"_s), duration(field(m, &M::durationMs))),
        detailRow(L10n::string(u"playback.row.schema"_s), countText(field(m, &M::schemaVersion))) };
}

QVariantList sectionRows(const std::optional<PlaybackReadinessManifestSummary>& m)
{
    using M = PlaybackReadinessManifestSummary;
    // Taken out first because rawValue needs an actual source to work on. The status row explains
    // the source in a sentence, while the source row below it shows the raw value.
    const std::optional<PlaybackReadinessSectionSource> source = field(m, &M::sectionSource);
    QVariantList rows { detailRow(L10n::string(u"playback.row.status"_s), sectionSourceNote(m)),
        detailRow(L10n::string(u"playback.row.source"_s), source ? std::optional<QString>(rawValue(*source)) : std::nullopt),
        detailRow(L10n::string(u"playback.row.section_count"_s), countText(field(m, &M::sectionCount))),
        detailRow(L10n::string(u"playback.row.confidence"_s), twoDecimals(field(m, &M::sectionConfidence))),
        detailRow(L10n::string(u"playback.row.guide_file"_s), field(m, &M::guideFileName)),
        detailRow(L10n::string(u"playback.row.fallback_reason"_s), fallbackReasonText(field(m, &M::fallbackReason))),
        detailRow(L10n::string(u"playback.row.jump_sections"_s), yesNoText(field(m, &M::canJumpSections))),
        detailRow(L10n::string(u"playback.row.loop_sections"_s), yesNoText(field(m, &M::canLoopSections))) };
    // The order of the tests matters: the manifest must exist before its list is looked at, and
    // the list before it is asked whether it is empty. An empty preview list counts as no preview,
    // so the names can still stand in for it.
    const bool hasPreview = m && m->sectionsPreview && !m->sectionsPreview->empty();
    if (!hasPreview && m && m->sectionNames && !m->sectionNames->empty()) {
        QStringList names;
        for (const QString& name : *m->sectionNames) {
            // Checked before appending, so the row holds at most 12 names: with 15 names the loop
            // stops on the thirteenth pass, after the first 12 have been added.
            if (names.size() == 12) {
                break;
            }
            names.append(name);
        }
        rows.append(detailRow(L10n::string(u"playback.row.section_names"_s), names.join(u", "_s)));
    }
    return rows;
}

QVariantList sectionPreview(const std::optional<PlaybackReadinessManifestSummary>& m)
{
    QVariantList rows;
    // No manifest and no preview list both give an empty list, the same as a preview list without
    // entries. sectionsEmptyText is what supplies a message for that case.
    if (!m || !m->sectionsPreview) {
        return rows;
    }
    for (const PlaybackReadinessSectionPreview& section : *m->sectionsPreview) {
        rows.append(QVariantMap { { u"name"_s, section.name.value_or(L10n::string(u"playback.sections.unnamed"_s)) },
            { u"timing"_s, sectionTimingText(section) } });
    }
    return rows;
}

QString sectionsEmptyText(const std::optional<PlaybackReadinessManifestSummary>& m)
{
    // These two tests mirror the ones in sectionRows and have to change along with them. When
    // there are names but no preview, sectionPreview is empty, yet this text stays empty as well,
    // because sectionRows already lists the names. Only when both are missing does the message
    // appear.
    const bool hasPreview = m && m->sectionsPreview && !m->sectionsPreview->empty();
    const bool hasNames = m && m->sectionNames && !m->sectionNames->empty();
    return hasPreview || hasNames ? QString() : L10n::string(u"playback.sections.none_returned"_s);
}

// All four values are lists of strings, so each passes through joined: the entries "a" and "b"
// read "a, b" in a single row.
QVariantList stemsRows(const std::optional<PlaybackReadinessStemsSummary>& s)
{
    using S = PlaybackReadinessStemsSummary;
    return { detailRow(L10n::string(u"playback.row.detected_roles"_s), joined(field(s, &S::detectedRoles))),
        detailRow(L10n::string(u"playback.row.missing_roles"_s), joined(field(s, &S::missingRoles))),
        detailRow(L10n::string(u"playback.row.unsupported"_s), joined(field(s, &S::unsupportedFiles))),
        detailRow(L10n::string(u"playback.row.metadata_errors"_s), joined(field(s, &S::metadataErrors))) };
}

// The mode and status strings are shown as the engine sent them, apart from the trimming in
// detailRow. Required and available channels are printed side by side and are not compared here.
QVariantList routingRows(const std::optional<PlaybackReadinessRoutingSummary>& r)
{
    using R = PlaybackReadinessRoutingSummary;
    return { detailRow(L10n::string(u"playback.row.mode"_s), field(r, &R::routingMode)),
        detailRow(L10n::string(u"playback.row.output_device"_s), field(r, &R::outputDeviceStatus)),
        detailRow(L10n::string(u"playback.row.required_channels"_s), countText(field(r, &R::outputChannelsRequired))),
        detailRow(L10n::string(u"playback.row.available_channels"_s), countText(field(r, &R::outputChannelsAvailable))),
        detailRow(L10n::string(u"playback.row.validation"_s), field(r, &R::routeValidationStatus)),
        detailRow(L10n::string(u"playback.row.multiout"_s), field(r, &R::multioutStatus)) };
}

QVariantList gainRows(const std::optional<PlaybackReadinessGainStagingSummary>& g)
{
    using G = PlaybackReadinessGainStagingSummary;
    return { detailRow(L10n::string(u"playback.row.sweep_run"_s), yesNoText(field(g, &G::sweepRun))),
        detailRow(L10n::string(u"playback.row.max_peak"_s), twoDecimals(field(g, &G::maxPeak))),
        detailRow(L10n::string(u"playback.row.clipped_samples"_s), countText(field(g, &G::clippedSampleCount))),
        detailRow(L10n::string(u"playback.row.clipping"_s), field(g, &G::clippingStatus)),
        detailRow(L10n::string(u"playback.row.worst_position"_s), clock(field(g, &G::worstPositionMs))),
        detailRow(L10n::string(u"playback.row.worst_section"_s), field(g, &G::worstSectionName)),
        detailRow(L10n::string(u"playback.row.suggested_display_gain"_s), decibelText(field(g, &G::suggestedMasterGainDbDisplay))),
        detailRow(L10n::string(u"playback.row.suggested_exact_gain"_s), decibelText(field(g, &G::suggestedMasterGainDbExact))),
        detailRow(L10n::string(u"playback.row.recommended_safe_gain"_s), decibelText(field(g, &G::safePlayGainDb))),
        detailRow(L10n::string(u"playback.row.safety_margin"_s), decibelText(field(g, &G::safePlayGainMarginDb))),
        detailRow(L10n::string(u"playback.row.safe_gain_reason"_s), field(g, &G::safePlayGainReason)),
        detailRow(L10n::string(u"playback.row.safe_gain_clears_clipping"_s), yesNoText(field(g, &G::safePlayGainClearsClipping))),
        detailRow(L10n::string(u"playback.row.requested_gain_verified"_s), yesNoText(field(g, &G::requestedGainClearsClipping))),
        detailRow(L10n::string(u"playback.row.gain_gate_mode"_s), field(g, &G::transportGainGateMode)),
        detailRow(L10n::string(u"playback.row.current_play_gain"_s), decibelText(field(g, &G::currentPlayGainDb))),
        detailRow(L10n::string(u"playback.row.required_safe_gain"_s), decibelText(field(g, &G::requiredSafePlayGainDb))),
        detailRow(L10n::string(u"playback.row.clipping_blocked"_s), yesNoText(field(g, &G::clippingBlocked))),
        detailRow(L10n::string(u"playback.row.clipping_block_reason"_s), field(g, &G::clippingBlockReason)),
        detailRow(L10n::string(u"playback.row.legacy_suggested_gain"_s), decibelText(field(g, &G::suggestedMasterGainDb))),
        detailRow(L10n::string(u"playback.row.recommended_gain_clears_clipping"_s), yesNoText(field(g, &G::recommendedGainClearsClipping))) };
}

QVariantList issues(const std::vector<PlaybackReadinessIssue>& list)
{
    QVariantList cards;
    for (const PlaybackReadinessIssue& issue : list) {
        // The colour is chosen from the severity as received, because severityColor does its own
        // lower-casing; only the shown text is upper-cased, so "blocking" appears as "BLOCKING" in
        // the error red. An absent recommendation becomes an empty string, and the separate flag
        // keeps it apart from one that was sent empty.
        cards.append(QVariantMap { { u"severity"_s, issue.severity.toUpper() },
            { u"color"_s, severityColor(issue.severity) }, { u"code"_s, issue.code }, { u"message"_s, issue.message },
            { u"recommendation"_s, issue.recommendation.value_or(QString()) },
            { u"hasRecommendation"_s, issue.recommendation.has_value() } });
    }
    return cards;
}

QVariantList recommendationRows(const std::vector<PlaybackReadinessRecommendation>& list)
{
    QVariantList rows;
    for (const PlaybackReadinessRecommendation& recommendation : list) {
        // A numeric value takes precedence, and the message is then not shown. A value of -3.5
        // with the unit "dB" reads "-3.50 dB"; without a unit the text ends in a space, which
        // detailRow trims off.
        const QString value = recommendation.value
            ? twoDecimals(*recommendation.value) + u' ' + recommendation.unit.value_or(QString())
            : recommendation.message;
        rows.append(detailRow(recommendation.type, value));
    }
    return rows;
}

QString cacheStatusText(const PlaybackGuideAnalysisCacheStatus& status)
{
    using Kind = PlaybackGuideAnalysisCacheStatus::Kind;
    switch (status.kind()) {
    case Kind::hit:
        return L10n::string(u"playback.cache.cached"_s);
    case Kind::miss:
        return L10n::string(u"playback.cache.generated"_s);
    case Kind::refreshed:
        return L10n::string(u"playback.cache.refreshed"_s);
    case Kind::bypassed:
        return L10n::string(u"playback.cache.bypassed"_s);
    case Kind::unavailable:
        return L10n::string(u"playback.cache.unavailable"_s);
    case Kind::readError:
        return L10n::string(u"playback.cache.read_issue"_s);
    case Kind::writeError:
        return L10n::string(u"playback.cache.save_issue"_s);
    case Kind::hitRuntimeUnavailable:
        return L10n::string(u"playback.cache.cached_sections_only"_s);
    // Shares the final return with any kind that has no case. Leaving out a default label lets
    // compilers that check enum switches point out a newly added kind that has no text yet.
    case Kind::unknown:
        break;
    }
    return L10n::string(u"playback.cache.unknown"_s);
}

// Unlike verdictLine, this takes the result by reference, so the caller must already have one. The
// cache summary is a separate argument because it is not read from the result, and it may be
// absent on its own.
QVariantList diagnosticsRows(
    const PlaybackReadinessResult& result, const std::optional<PlaybackGuideAnalysisCacheSummary>& cache)
{
    using D = PlaybackReadinessDiagnostics;
    using C = PlaybackGuideAnalysisCacheSummary;
    using P = PlaybackReadinessPrivacy;
    const auto& d = result.diagnostics;
    const auto& p = result.privacy;
    // Read ahead of the list because cacheStatusText needs an actual status; an absent one has to
    // reach detailRow as an empty optional.
    const std::optional<PlaybackGuideAnalysisCacheStatus> status = field(cache, &C::status);
    // Diagnostics, cache and privacy are independent blocks, so a missing one puts placeholders
    // only in its own rows. For the flags, false reads as no and an unset flag as not reported,
    // which matters most in the privacy rows, where the two say different things.
    return { detailRow(L10n::string(u"playback.row.underruns"_s), countText(field(d, &D::underrunCount))),
        detailRow(L10n::string(u"playback.row.drift_events"_s), countText(field(d, &D::driftEventCount))),
        detailRow(L10n::string(u"playback.row.errors"_s), countText(field(d, &D::errorCount))),
        detailRow(L10n::string(u"playback.row.driver_available"_s), yesNoText(field(d, &D::driverAvailable))),
        detailRow(L10n::string(u"playback.row.metadata_provider"_s), field(d, &D::metadataProviderStatus)),
        detailRow(L10n::string(u"playback.row.guide_analysis_cache"_s),
            status ? std::optional<QString>(cacheStatusText(*status)) : std::nullopt),
        detailRow(L10n::string(u"playback.row.cache_hit"_s), yesNoText(field(cache, &C::hit))),
        detailRow(L10n::string(u"playback.row.cached_sections_used"_s), yesNoText(field(cache, &C::usedCachedSections))),
        detailRow(L10n::string(u"playback.row.guide_runtime_used"_s), yesNoText(field(cache, &C::runtimeUsed))),
        detailRow(L10n::string(u"playback.row.guide_runtime_available"_s), yesNoText(field(cache, &C::runtimeAvailable))),
        detailRow(L10n::string(u"playback.row.cache_readable"_s), yesNoText(field(cache, &C::readable))),
        detailRow(L10n::string(u"playback.row.cache_writeable"_s), yesNoText(field(cache, &C::writeable))),
        detailRow(L10n::string(u"playback.row.no_raw_audio_output"_s), yesNoText(field(p, &P::noRawAudioOutput))),
        detailRow(L10n::string(u"playback.row.no_upload"_s), yesNoText(field(p, &P::noUpload))),
        detailRow(L10n::string(u"playback.row.paths_redacted"_s), yesNoText(field(p, &P::pathsRedacted))) };
}

} // namespace PlaybackReadinessPanel
