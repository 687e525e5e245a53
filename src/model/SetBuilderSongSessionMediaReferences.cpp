/*
 * Condenses what an analysis found out about a Live session's media files into one record with a
 * status, a summary line, notes and counts. `forAttachedSession` is the entry point: it tries
 * `fromAnalysis` first and falls back to `notVerified`, so an attached session yields a record
 * whatever its analysis holds. The JSON functions carry the same fields, and a count that is not
 * known stays absent instead of turning into zero.
 */
#include "model/SetBuilderSongSessionMediaReferences.h"

#include "support/json/RawValueTable.h"
#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

SetBuilderReadinessStatus mediaReadinessStatus(std::optional<AttachedALSMediaReadiness> readiness)
{
    if (!readiness) {
        return SetBuilderReadinessStatus::needsReview;
    }
    switch (*readiness) {
    case AttachedALSMediaReadiness::ready:
        return SetBuilderReadinessStatus::ready;
    case AttachedALSMediaReadiness::needsReview:
        return SetBuilderReadinessStatus::needsReview;
    case AttachedALSMediaReadiness::blocked:
        return SetBuilderReadinessStatus::blocked;
    }
    // Reached only by a value outside the listed enumerators. The switch has no default label, so
    // compilers can warn when a new verdict is added without a case; until then such a value asks
    // for review and does not pass as ready.
    return SetBuilderReadinessStatus::needsReview;
}

SetBuilderSongSessionMediaReferences SetBuilderSongSessionMediaReferences::notVerified()
{
    SetBuilderSongSessionMediaReferences references;
    references.status = SetBuilderReadinessStatus::needsReview;
    references.summary = u"Media references are not verified yet."_s;
    references.warnings = { u"Song Session media references must be verified before export."_s };
    return references;
}

std::optional<SetBuilderSongSessionMediaReferences> SetBuilderSongSessionMediaReferences::forAttachedSession(
    const std::optional<SetBuilderAttachedSession>& session)
{
    if (!session) {
        return std::nullopt;
    }
    // Both tests are needed: an analysis can exist without a media summary, and `fromAnalysis`
    // then returns none. Control falls through to the not-verified record, so none is returned
    // only when no session is attached.
    if (session->analysis) {
        if (auto references = fromAnalysis(*session->analysis)) {
            return references;
        }
    }
    return notVerified();
}

std::optional<SetBuilderSongSessionMediaReferences> SetBuilderSongSessionMediaReferences::fromAnalysis(
    const AttachedALSAnalysis& analysis)
{
    if (!analysis.mediaReferencesSummary) {
        return std::nullopt;
    }
    const AttachedALSMediaReferencesSummary& media = *analysis.mediaReferencesSummary;
    SetBuilderSongSessionMediaReferences references;
    references.status = mediaReadinessStatus(media.readiness);
    references.summary = media.summaryLine();
    // The two lists are joined into one, so a reader of the record can no longer tell an
    // unsupported reason from a warning.
    references.warnings = media.warnings + media.unsupportedReasons;
    references.referenceCount = media.referenceCount;
    // The test is for presence, not for a value above zero. A ready count of 0 with an accessible
    // count of 5 stays 0; only an absent ready count takes the 5.
    references.readyCount = media.readyCount ? media.readyCount : media.accessibleCount;
    references.missingCount = media.missingCount;
    references.unresolvedCount = media.unresolvedCount;
    references.inaccessibleCount = media.inaccessibleCount;
    references.projectFolderStatus = media.projectFolderStatus;
    return references;
}

SetBuilderSongSessionMediaReferences SetBuilderSongSessionMediaReferences::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderSongSessionMediaReferences references;
    references.status = object.get<SetBuilderReadinessStatus>(u"status"_s);
    references.summary = object.get<QString>(u"summary"_s);
    references.warnings = cvl::json::textList(object, u"warnings"_s);
    // Missing counts decode to none, which keeps "not known" apart from a count of 0.
    references.referenceCount = object.getOptional<qint64>(u"referenceCount"_s);
    references.readyCount = object.getOptional<qint64>(u"readyCount"_s);
    references.missingCount = object.getOptional<qint64>(u"missingCount"_s);
    references.unresolvedCount = object.getOptional<qint64>(u"unresolvedCount"_s);
    references.inaccessibleCount = object.getOptional<qint64>(u"inaccessibleCount"_s);
    references.projectFolderStatus = object.getOptional<QString>(u"projectFolderStatus"_s);
    return references;
}

QJsonObject SetBuilderSongSessionMediaReferences::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"status"_s, status)
        .set(u"summary"_s, summary)
        .set(u"warnings"_s, warnings)
        .setOptional(u"referenceCount"_s, referenceCount)
        .setOptional(u"readyCount"_s, readyCount)
        .setOptional(u"missingCount"_s, missingCount)
        .setOptional(u"unresolvedCount"_s, unresolvedCount)
        .setOptional(u"inaccessibleCount"_s, inaccessibleCount)
        .setOptional(u"projectFolderStatus"_s, projectFolderStatus);
}
