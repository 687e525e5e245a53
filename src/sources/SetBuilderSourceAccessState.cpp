/*
 * Reads and writes the stored result of a source access check as a JSON object. The two functions
 * mirror each other key by key, and nothing is recomputed or cross-checked on the way, so the
 * counts, the verdict and the notes come back just as they were stored.
 */
#include "sources/SetBuilderSourceAccessState.h"

#include "support/json/RawValueTable.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

// Three ways of reading are used. The selected source and the access root, each a path with a
// kind, are required because no default could stand in for them. Optional values stay unset when
// absent, which keeps "no path" distinct from an empty path. Lists, counts and the verdict fall
// back to a default, so a record holding just the four required keys still loads, with empty lists
// and zero counts.
SetBuilderSourceAccessState SetBuilderSourceAccessState::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderSourceAccessState state;
    state.selectedSourcePath = object.get<QString>(u"selected_source_path"_s);
    state.selectedSourceKind = object.get<SetBuilderSelectedSourceKind>(u"selected_source_kind"_s);
    state.sourceAccessRootPath = object.get<QString>(u"source_access_root_path"_s);
    state.sourceAccessRootKind = object.get<SetBuilderSourceAccessRootKind>(u"source_access_root_kind"_s);
    state.alsPath = object.getOptional<QString>(u"als_path"_s);
    state.projectFolderPath = object.getOptional<QString>(u"project_folder_path"_s);
    state.mediaFolderCandidates = cvl::json::textListOrEmpty(object, u"media_folder_candidates"_s);
    // The recommended path and its kind are read independently, so one can be present without the
    // other; code that uses them has to test each.
    state.recommendedAccessRootPath = object.getOptional<QString>(u"recommended_access_root_path"_s);
    state.recommendedAccessRootKind
        = object.getOptional<SetBuilderSourceAccessRootKind>(u"recommended_access_root_kind"_s);
    state.recommendedFolderCandidates = cvl::json::textListOrEmpty(object, u"recommended_folder_candidates"_s);
    state.externalMediaReferenceCount = object.getOr<qint64>(u"external_media_reference_count"_s, 0);
    state.externalDriveReferenceCount = object.getOr<qint64>(u"external_drive_reference_count"_s, 0);
    state.missingMediaCount = object.getOr<qint64>(u"missing_media_count"_s, 0);
    state.inaccessibleMediaCount = object.getOr<qint64>(u"inaccessible_media_count"_s, 0);
    // A record without a verdict loads as unsupported, the same value as the field's initial one,
    // so a missing key is not taken for granted access.
    state.accessStatus
        = object.getOr<SetBuilderSourceAccessStatus>(u"access_status"_s, SetBuilderSourceAccessStatus::unsupported);
    state.warnings = cvl::json::textListOrEmpty(object, u"warnings"_s);
    state.unsupportedReasons = cvl::json::textListOrEmpty(object, u"unsupported_reasons"_s);
    return state;
}

// Lists, counts and the verdict are written even when they equal their defaults, although reading
// would accept their absence. A field added to the struct needs a line here and one in `fromJson`,
// or it is lost over a save and load.
QJsonObject SetBuilderSourceAccessState::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"selected_source_path"_s, selectedSourcePath)
        .set(u"selected_source_kind"_s, selectedSourceKind)
        .set(u"source_access_root_path"_s, sourceAccessRootPath)
        .set(u"source_access_root_kind"_s, sourceAccessRootKind)
        .setOptional(u"als_path"_s, alsPath)
        .setOptional(u"project_folder_path"_s, projectFolderPath)
        .set(u"media_folder_candidates"_s, mediaFolderCandidates)
        .setOptional(u"recommended_access_root_path"_s, recommendedAccessRootPath)
        .setOptional(u"recommended_access_root_kind"_s, recommendedAccessRootKind)
        .set(u"recommended_folder_candidates"_s, recommendedFolderCandidates)
        .set(u"external_media_reference_count"_s, externalMediaReferenceCount)
        .set(u"external_drive_reference_count"_s, externalDriveReferenceCount)
        .set(u"missing_media_count"_s, missingMediaCount)
        .set(u"inaccessible_media_count"_s, inaccessibleMediaCount)
        .set(u"access_status"_s, accessStatus)
        .set(u"warnings"_s, warnings)
        .set(u"unsupported_reasons"_s, unsupportedReasons);
}
