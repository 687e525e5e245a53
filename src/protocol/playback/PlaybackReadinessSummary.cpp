/*
 * Reads, writes and compares the set of counts that summarises one readiness check. The counts are
 * independent: none is calculated from another or checked against the issue list of the
 * surrounding result. Keys and members are paired by hand in both directions, and the member list
 * used for equality is kept in the header.
 */
#include "protocol/playback/PlaybackReadinessSummary.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

PlaybackReadinessSummary PlaybackReadinessSummary::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackReadinessSummary record;
    // For example, an object with error_count 2 and warning_count 0 sets those two members, the
    // second to a real zero, and leaves the other thirteen unset.
    record.blockingCount = object.getOptional<qint64>(u"blocking_count"_s);
    record.errorCount = object.getOptional<qint64>(u"error_count"_s);
    record.warningCount = object.getOptional<qint64>(u"warning_count"_s);
    record.infoCount = object.getOptional<qint64>(u"info_count"_s);
    // All members share one type, so the compiler cannot notice a key paired with the wrong
    // member; check each new pair against its line in toJson.
    record.scannedAudioFileCount = object.getOptional<qint64>(u"scanned_audio_file_count"_s);
    record.manifestStemCount = object.getOptional<qint64>(u"manifest_stem_count"_s);
    record.resolvedStemFileCount = object.getOptional<qint64>(u"resolved_stem_file_count"_s);
    record.resolvedUniqueRoleCount = object.getOptional<qint64>(u"resolved_unique_role_count"_s);
    record.ignoredFileCount = object.getOptional<qint64>(u"ignored_file_count"_s);
    record.hiddenMetadataFileCount = object.getOptional<qint64>(u"hidden_metadata_file_count"_s);
    record.duplicateCandidateCount = object.getOptional<qint64>(u"duplicate_candidate_count"_s);
    record.missingStemCount = object.getOptional<qint64>(u"missing_stem_count"_s);
    record.unsupportedFileCount = object.getOptional<qint64>(u"unsupported_file_count"_s);
    record.routeIssueCount = object.getOptional<qint64>(u"route_issue_count"_s);
    record.clippingIssueCount = object.getOptional<qint64>(u"clipping_issue_count"_s);
    // An object with none of these keys still gives a valid record, with every count unset.
    return record;
}

QJsonObject PlaybackReadinessSummary::toJson() const
{
    // Counts are passed on as optionals. Replacing an unset one with 0 would tell the receiver
    // that something was counted and none was found.
    return cvl::json::ObjectWriter()
        .setOptional(u"blocking_count"_s, blockingCount)
        .setOptional(u"error_count"_s, errorCount)
        .setOptional(u"warning_count"_s, warningCount)
        .setOptional(u"info_count"_s, infoCount)
        .setOptional(u"scanned_audio_file_count"_s, scannedAudioFileCount)
        .setOptional(u"manifest_stem_count"_s, manifestStemCount)
        .setOptional(u"resolved_stem_file_count"_s, resolvedStemFileCount)
        .setOptional(u"resolved_unique_role_count"_s, resolvedUniqueRoleCount)
        .setOptional(u"ignored_file_count"_s, ignoredFileCount)
        .setOptional(u"hidden_metadata_file_count"_s, hiddenMetadataFileCount)
        .setOptional(u"duplicate_candidate_count"_s, duplicateCandidateCount)
        .setOptional(u"missing_stem_count"_s, missingStemCount)
        .setOptional(u"unsupported_file_count"_s, unsupportedFileCount)
        .setOptional(u"route_issue_count"_s, routeIssueCount)
        .setOptional(u"clipping_issue_count"_s, clippingIssueCount);
}

bool PlaybackReadinessSummary::operator==(const PlaybackReadinessSummary& other) const
{
    // Both sides use the same tied() order, so each count is compared with its own counterpart.
    return cvl::playback::tiedEqual(tied(), other.tied());
}
