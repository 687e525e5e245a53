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
    if (!block) {
        return {};
    }
    return (*block).*member;
}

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

std::optional<QString> clock(std::optional<qint64> milliseconds)
{
    return milliseconds ? std::optional<QString>(clockText(*milliseconds)) : std::nullopt;
}

std::optional<QString> duration(std::optional<qint64> milliseconds)
{
    return milliseconds ? std::optional<QString>(minutesSecondsText(*milliseconds)) : std::nullopt;
}

QVariantMap tile(const QString& label, std::optional<qint64> count)
{
    return { { u"label"_s, label }, { u"text"_s, count ? QString::number(*count) : u"-"_s } };
}

} // namespace

QString verdictLine(const PlaybackReadinessResult* result)
{
    if (!result) {
        return L10n::string(u"playback.status.no_result"_s);
    }
    switch (result->status) {
    case PlaybackReadinessStatus::pass:
        return u"The endpoint reported this bundle is ready."_s;
    case PlaybackReadinessStatus::warning:
        return u"The endpoint reported warnings to review before live use."_s;
    case PlaybackReadinessStatus::fail:
        break;
    }
    return u"The endpoint reported blockers or errors."_s;
}

QVariantList summaryTiles(const PlaybackReadinessSummary& s)
{
    return { tile(u"Blocking"_s, s.blockingCount), tile(u"Errors"_s, s.errorCount),
        tile(u"Warnings"_s, s.warningCount), tile(u"Scanned"_s, s.scannedAudioFileCount),
        tile(u"Manifest Stems"_s, s.manifestStemCount), tile(u"Resolved Files"_s, s.resolvedStemFileCount),
        tile(u"Unique Roles"_s, s.resolvedUniqueRoleCount), tile(u"Ignored"_s, s.ignoredFileCount),
        tile(u"Hidden Metadata"_s, s.hiddenMetadataFileCount), tile(u"Duplicates"_s, s.duplicateCandidateCount),
        tile(u"Missing"_s, s.missingStemCount), tile(u"Route Issues"_s, s.routeIssueCount),
        tile(u"Clipping Issues"_s, s.clippingIssueCount) };
}

QVariantList manifestSourceRows(
    const std::optional<PlaybackReadinessManifestSource>& source, const std::optional<PlaybackReadinessSummary>& summary)
{
    using Source = PlaybackReadinessManifestSource;
    using Summary = PlaybackReadinessSummary;
    const auto count = [&](std::optional<qint64> Source::*own, std::optional<qint64> Summary::*fallback) {
        const std::optional<qint64> value = field(source, own);
        return countText(value ? value : field(summary, fallback));
    };
    return { detailRow(u"Mode"_s, source ? std::optional<QString>(source->modeLabel()) : std::nullopt),
        detailRow(u"Title"_s, field(source, &Source::title)), detailRow(u"Key"_s, field(source, &Source::songKey)),
        detailRow(u"BPM"_s, twoDecimals(field(source, &Source::bpm))),
        detailRow(u"Scanned Audio Files"_s, count(&Source::scannedAudioFileCount, &Summary::scannedAudioFileCount)),
        detailRow(u"Manifest Stems"_s, count(&Source::manifestStemCount, &Summary::manifestStemCount)),
        detailRow(u"Resolved Stem Files"_s, count(&Source::resolvedStemFileCount, &Summary::resolvedStemFileCount)),
        detailRow(u"Ignored Files"_s, count(&Source::ignoredFileCount, &Summary::ignoredFileCount)),
        detailRow(
            u"Hidden Metadata Files"_s, count(&Source::hiddenMetadataFileCount, &Summary::hiddenMetadataFileCount)) };
}

QVariantList manifestRows(const std::optional<PlaybackReadinessManifestSummary>& m)
{
    using M = PlaybackReadinessManifestSummary;
    return { detailRow(u"Service"_s, field(m, &M::serviceTitle)),
        detailRow(u"Songs"_s, countText(field(m, &M::songCount))),
        detailRow(u"Song Titles"_s, joined(field(m, &M::songTitles))),
        detailRow(u"Duration"_s, duration(field(m, &M::durationMs))),
        detailRow(u"Schema"_s, countText(field(m, &M::schemaVersion))) };
}

QVariantList sectionRows(const std::optional<PlaybackReadinessManifestSummary>& m)
{
    using M = PlaybackReadinessManifestSummary;
    const std::optional<PlaybackReadinessSectionSource> source = field(m, &M::sectionSource);
    QVariantList rows { detailRow(u"Status"_s, sectionSourceNote(m)),
        detailRow(u"Source"_s, source ? std::optional<QString>(rawValue(*source)) : std::nullopt),
        detailRow(u"Section Count"_s, countText(field(m, &M::sectionCount))),
        detailRow(u"Confidence"_s, twoDecimals(field(m, &M::sectionConfidence))),
        detailRow(u"Guide File"_s, field(m, &M::guideFileName)),
        detailRow(u"Fallback Reason"_s, fallbackReasonText(field(m, &M::fallbackReason))),
        detailRow(u"Jump Sections Available"_s, yesNoText(field(m, &M::canJumpSections))),
        detailRow(u"Loop Sections Available"_s, yesNoText(field(m, &M::canLoopSections))) };
    const bool hasPreview = m && m->sectionsPreview && !m->sectionsPreview->empty();
    if (!hasPreview && m && m->sectionNames && !m->sectionNames->empty()) {
        QStringList names;
        for (const QString& name : *m->sectionNames) {
            if (names.size() == 12) {
                break;
            }
            names.append(name);
        }
        rows.append(detailRow(u"Section Names"_s, names.join(u", "_s)));
    }
    return rows;
}

QVariantList sectionPreview(const std::optional<PlaybackReadinessManifestSummary>& m)
{
    QVariantList rows;
    if (!m || !m->sectionsPreview) {
        return rows;
    }
    for (const PlaybackReadinessSectionPreview& section : *m->sectionsPreview) {
        rows.append(QVariantMap { { u"name"_s, section.name.value_or(u"Unnamed section"_s) },
            { u"timing"_s, sectionTimingText(section) } });
    }
    return rows;
}

QString sectionsEmptyText(const std::optional<PlaybackReadinessManifestSummary>& m)
{
    const bool hasPreview = m && m->sectionsPreview && !m->sectionsPreview->empty();
    const bool hasNames = m && m->sectionNames && !m->sectionNames->empty();
    return hasPreview || hasNames ? QString() : u"No section summary returned."_s;
}

QVariantList stemsRows(const std::optional<PlaybackReadinessStemsSummary>& s)
{
    using S = PlaybackReadinessStemsSummary;
    return { detailRow(u"Detected Roles"_s, joined(field(s, &S::detectedRoles))),
        detailRow(u"Missing Roles"_s, joined(field(s, &S::missingRoles))),
        detailRow(u"Unsupported"_s, joined(field(s, &S::unsupportedFiles))),
        detailRow(u"Metadata Errors"_s, joined(field(s, &S::metadataErrors))) };
}

QVariantList routingRows(const std::optional<PlaybackReadinessRoutingSummary>& r)
{
    using R = PlaybackReadinessRoutingSummary;
    return { detailRow(u"Mode"_s, field(r, &R::routingMode)),
        detailRow(u"Output Device"_s, field(r, &R::outputDeviceStatus)),
        detailRow(u"Required Channels"_s, countText(field(r, &R::outputChannelsRequired))),
        detailRow(u"Available Channels"_s, countText(field(r, &R::outputChannelsAvailable))),
        detailRow(u"Validation"_s, field(r, &R::routeValidationStatus)),
        detailRow(u"MultiOut"_s, field(r, &R::multioutStatus)) };
}

QVariantList gainRows(const std::optional<PlaybackReadinessGainStagingSummary>& g)
{
    using G = PlaybackReadinessGainStagingSummary;
    return { detailRow(u"Sweep Run"_s, yesNoText(field(g, &G::sweepRun))),
        detailRow(u"Max Peak"_s, twoDecimals(field(g, &G::maxPeak))),
        detailRow(u"Clipped Samples"_s, countText(field(g, &G::clippedSampleCount))),
        detailRow(u"Clipping"_s, field(g, &G::clippingStatus)),
        detailRow(u"Worst Position"_s, clock(field(g, &G::worstPositionMs))),
        detailRow(u"Worst Section"_s, field(g, &G::worstSectionName)),
        detailRow(u"Suggested Display Gain"_s, decibelText(field(g, &G::suggestedMasterGainDbDisplay))),
        detailRow(u"Suggested Exact Gain"_s, decibelText(field(g, &G::suggestedMasterGainDbExact))),
        detailRow(u"Recommended Safe Gain"_s, decibelText(field(g, &G::safePlayGainDb))),
        detailRow(u"Safety Margin"_s, decibelText(field(g, &G::safePlayGainMarginDb))),
        detailRow(u"Safe Gain Reason"_s, field(g, &G::safePlayGainReason)),
        detailRow(u"Safe Gain Clears Clipping"_s, yesNoText(field(g, &G::safePlayGainClearsClipping))),
        detailRow(u"Requested Gain Verified"_s, yesNoText(field(g, &G::requestedGainClearsClipping))),
        detailRow(u"Gain Gate Mode"_s, field(g, &G::transportGainGateMode)),
        detailRow(u"Current Play Gain"_s, decibelText(field(g, &G::currentPlayGainDb))),
        detailRow(u"Required Safe Gain"_s, decibelText(field(g, &G::requiredSafePlayGainDb))),
        detailRow(u"Clipping Blocked"_s, yesNoText(field(g, &G::clippingBlocked))),
        detailRow(u"Clipping Block Reason"_s, field(g, &G::clippingBlockReason)),
        detailRow(u"Legacy Suggested Gain"_s, decibelText(field(g, &G::suggestedMasterGainDb))),
        detailRow(u"Recommended Gain Clears Clipping"_s, yesNoText(field(g, &G::recommendedGainClearsClipping))) };
}

QVariantList issues(const std::vector<PlaybackReadinessIssue>& list)
{
    QVariantList cards;
    for (const PlaybackReadinessIssue& issue : list) {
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
        return u"Guide analysis cached"_s;
    case Kind::miss:
        return u"Guide analysis generated"_s;
    case Kind::refreshed:
        return u"Guide analysis refreshed"_s;
    case Kind::bypassed:
        return u"Guide analysis cache bypassed"_s;
    case Kind::unavailable:
        return u"Guide analysis cache unavailable"_s;
    case Kind::readError:
        return u"Guide analysis cache read issue"_s;
    case Kind::writeError:
        return u"Guide analysis cache save issue"_s;
    case Kind::hitRuntimeUnavailable:
        return u"Using cached guide sections; runtime unavailable"_s;
    case Kind::unknown:
        break;
    }
    return u"Guide analysis cache status unknown"_s;
}

QVariantList diagnosticsRows(
    const PlaybackReadinessResult& result, const std::optional<PlaybackGuideAnalysisCacheSummary>& cache)
{
    using D = PlaybackReadinessDiagnostics;
    using C = PlaybackGuideAnalysisCacheSummary;
    using P = PlaybackReadinessPrivacy;
    const auto& d = result.diagnostics;
    const auto& p = result.privacy;
    const std::optional<PlaybackGuideAnalysisCacheStatus> status = field(cache, &C::status);
    return { detailRow(u"Underruns"_s, countText(field(d, &D::underrunCount))),
        detailRow(u"Drift Events"_s, countText(field(d, &D::driftEventCount))),
        detailRow(u"Errors"_s, countText(field(d, &D::errorCount))),
        detailRow(u"Driver Available"_s, yesNoText(field(d, &D::driverAvailable))),
        detailRow(u"Metadata Provider"_s, field(d, &D::metadataProviderStatus)),
        detailRow(u"Guide Analysis Cache"_s,
            status ? std::optional<QString>(cacheStatusText(*status)) : std::nullopt),
        detailRow(u"Cache Hit"_s, yesNoText(field(cache, &C::hit))),
        detailRow(u"Cached Sections Used"_s, yesNoText(field(cache, &C::usedCachedSections))),
        detailRow(u"Guide Runtime Used"_s, yesNoText(field(cache, &C::runtimeUsed))),
        detailRow(u"Guide Runtime Available"_s, yesNoText(field(cache, &C::runtimeAvailable))),
        detailRow(u"Cache Readable"_s, yesNoText(field(cache, &C::readable))),
        detailRow(u"Cache Writeable"_s, yesNoText(field(cache, &C::writeable))),
        detailRow(u"No Raw Audio Output"_s, yesNoText(field(p, &P::noRawAudioOutput))),
        detailRow(u"No Upload"_s, yesNoText(field(p, &P::noUpload))),
        detailRow(u"Paths Redacted"_s, yesNoText(field(p, &P::pathsRedacted))) };
}

} // namespace PlaybackReadinessPanel
