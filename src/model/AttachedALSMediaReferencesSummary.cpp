/*
 * Converts the media part of the analysis between JSON and records, and words its counts as one
 * line. The summary decodes its list of references through AttachedALSMediaReference and its
 * readiness through the table below, which serves both directions. Most fields are carried over as
 * received, with absent ones staying absent; only the reference count and the lists are given a
 * value when missing. The summary line uses the counts alone and does not look at the references
 * or the readiness.
 */
#include "model/AttachedALSMediaReferencesSummary.h"

#include "support/json/RawValueTable.h"
#include "support/text/NumberConversion.h"
#include "support/text/NumberFormat.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The texts are the engine's spelling, not the case names: `needsReview` travels as
// "needs_review". A text without a row fails to decode, so a new verdict from the engine needs a
// case, a row and a higher table size.
constexpr cvl::json::RawValueTable<AttachedALSMediaReadiness, 3> readinessTexts { {
    { AttachedALSMediaReadiness::ready, u"ready" },
    { AttachedALSMediaReadiness::needsReview, u"needs_review" },
    { AttachedALSMediaReadiness::blocked, u"blocked" },
} };

} // namespace

QString rawValue(AttachedALSMediaReadiness readiness)
{
    return cvl::json::rawValueIn(readinessTexts, readiness);
}

std::optional<AttachedALSMediaReadiness> attachedALSMediaReadinessFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(readinessTexts, raw);
}

AttachedALSMediaReadiness cvl::json::Decode<AttachedALSMediaReadiness>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(readinessTexts, v, u"AttachedALSMediaReadiness");
}

// Each field is optional, so an empty object gives a reference with nothing set. The value must
// still be an object, and a key that is present must have the right type.
AttachedALSMediaReference AttachedALSMediaReference::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    AttachedALSMediaReference reference;
    reference.index = object.getOptional<qint64>(u"index"_s);
    reference.basename = object.getOptional<QString>(u"basename"_s);
    // The key differs from the field name here, and toJson has to use the same "extension".
    reference.extensionName = object.getOptional<QString>(u"extension"_s);
    reference.pathKind = object.getOptional<QString>(u"path_kind"_s);
    reference.status = object.getOptional<QString>(u"status"_s);
    reference.exists = object.getOptional<bool>(u"exists"_s);
    reference.rawPath = object.getOptional<QString>(u"raw_path"_s);
    reference.relativePath = object.getOptional<QString>(u"relative_path"_s);
    reference.resolvedPath = object.getOptional<QString>(u"resolved_path"_s);
    reference.projectRelationship = object.getOptional<QString>(u"project_relationship"_s);
    reference.sampleRef = object.getOptional<bool>(u"sample_ref"_s);
    reference.trackID = object.getOptional<QString>(u"track_id"_s);
    reference.trackName = object.getOptional<QString>(u"track_name"_s);
    reference.trackType = object.getOptional<QString>(u"track_type"_s);
    reference.accessWarning = object.getOptional<QString>(u"access_warning"_s);
    return reference;
}

QJsonObject AttachedALSMediaReference::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"index"_s, index)
        .setOptional(u"basename"_s, basename)
        .setOptional(u"extension"_s, extensionName)
        .setOptional(u"path_kind"_s, pathKind)
        .setOptional(u"status"_s, status)
        .setOptional(u"exists"_s, exists)
        .setOptional(u"raw_path"_s, rawPath)
        .setOptional(u"relative_path"_s, relativePath)
        .setOptional(u"resolved_path"_s, resolvedPath)
        .setOptional(u"project_relationship"_s, projectRelationship)
        .setOptional(u"sample_ref"_s, sampleRef)
        .setOptional(u"track_id"_s, trackID)
        .setOptional(u"track_name"_s, trackName)
        .setOptional(u"track_type"_s, trackType)
        .setOptional(u"access_warning"_s, accessWarning);
}

// With 12 references, no ready count, 10 accessible, 1 missing and 1 unresolved, this gives "12
// found, 10 ready, 2 missing/unresolved". The counts are taken as the engine sent them and are not
// checked against each other or against the length of the reference list.
QString AttachedALSMediaReferencesSummary::summaryLine() const
{
    // Returns before the other counts are read, so missing or unresolved counts do not show when
    // the reference count is 0.
    if (referenceCount == 0) {
        return u"0 media references found"_s;
    }
    // A ready count of 0 is a value and wins over the accessible count; the fallback applies only
    // when the ready count is absent.
    const qint64 ready = readyCount.value_or(accessibleCount.value_or(0));
    // Both additions must saturate: plain signed overflow is undefined behaviour, and the inner
    // sum may already be at the limit when the third count is added. An absent count adds 0.
    const qint64 problems = cvl::text::saturatingAdd(
        cvl::text::saturatingAdd(missingCount.value_or(0), unresolvedCount.value_or(0)), inaccessibleCount.value_or(0));
    return cvl::text::formatInteger(referenceCount) + u" found, "_s + cvl::text::formatInteger(ready) + u" ready, "_s
        + cvl::text::formatInteger(problems) + u" missing/unresolved"_s;
}

AttachedALSMediaReferencesSummary AttachedALSMediaReferencesSummary::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    AttachedALSMediaReferencesSummary summary;
    // The default covers a missing or null key only; a value of the wrong type still fails.
    summary.referenceCount = object.getOr<qint64>(u"reference_count"_s, 0);
    summary.uniqueReferenceCount = object.getOptional<qint64>(u"unique_reference_count"_s);
    summary.sampleCount = object.getOptional<qint64>(u"sample_count"_s);
    summary.stemCount = object.getOptional<qint64>(u"stem_count"_s);
    summary.accessibleCount = object.getOptional<qint64>(u"accessible_count"_s);
    summary.readyCount = object.getOptional<qint64>(u"ready_count"_s);
    summary.missingCount = object.getOptional<qint64>(u"missing_count"_s);
    summary.unresolvedCount = object.getOptional<qint64>(u"unresolved_count"_s);
    summary.inaccessibleCount = object.getOptional<qint64>(u"inaccessible_count"_s);
    summary.projectFolderStatus = object.getOptional<QString>(u"project_folder_status"_s);
    // Leniency ends here: an absent readiness is fine, but an unknown text fails this summary and
    // with it the whole analysis.
    summary.readiness = object.getOptional<AttachedALSMediaReadiness>(u"readiness"_s);
    summary.references = object.getOr<std::vector<AttachedALSMediaReference>>(u"references"_s, {});
    summary.warnings = cvl::json::textListOrEmpty(object, u"warnings"_s);
    summary.unsupportedReasons = cvl::json::textListOrEmpty(object, u"unsupported_reasons"_s);
    return summary;
}

// What fromJson filled in is written as a real value, so a summary read from an empty object comes
// out with a reference count of 0 and three empty lists. Reading that result again gives an equal
// record.
QJsonObject AttachedALSMediaReferencesSummary::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"reference_count"_s, referenceCount)
        .setOptional(u"unique_reference_count"_s, uniqueReferenceCount)
        .setOptional(u"sample_count"_s, sampleCount)
        .setOptional(u"stem_count"_s, stemCount)
        .setOptional(u"accessible_count"_s, accessibleCount)
        .setOptional(u"ready_count"_s, readyCount)
        .setOptional(u"missing_count"_s, missingCount)
        .setOptional(u"unresolved_count"_s, unresolvedCount)
        .setOptional(u"inaccessible_count"_s, inaccessibleCount)
        .setOptional(u"project_folder_status"_s, projectFolderStatus)
        .setOptional(u"readiness"_s, readiness)
        .set(u"references"_s, references)
        .set(u"warnings"_s, warnings)
        .set(u"unsupported_reasons"_s, unsupportedReasons);
}
