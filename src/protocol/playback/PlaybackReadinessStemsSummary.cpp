/*
 * Reads, writes and compares the engine's findings about the stems: two counts and four lists of
 * texts. Nothing is cross-checked, so a count may disagree with the lists beside it, and a field
 * that was not sent stays unset.
 */
#include "protocol/playback/PlaybackReadinessStemsSummary.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

PlaybackReadinessStemsSummary PlaybackReadinessStemsSummary::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackReadinessStemsSummary record;
    record.resolvedCount = object.getOptional<qint64>(u"resolved_count"_s);
    record.resolvedFileCount = object.getOptional<qint64>(u"resolved_file_count"_s);
    // For these lists, [] gives a set optional around an empty vector. Test the optional to learn
    // whether the engine reported the list, and the vector inside to learn whether it found
    // anything.
    record.missingRoles = object.getOptional<std::vector<QString>>(u"missing_roles"_s);
    record.detectedRoles = object.getOptional<std::vector<QString>>(u"detected_roles"_s);
    record.unsupportedFiles = object.getOptional<std::vector<QString>>(u"unsupported_files"_s);
    record.metadataErrors = object.getOptional<std::vector<QString>>(u"metadata_errors"_s);
    return record;
}

QJsonObject PlaybackReadinessStemsSummary::toJson() const
{
    // The lists go out as optionals too, so an unreported list is not turned into an empty one.
    return cvl::json::ObjectWriter()
        .setOptional(u"resolved_count"_s, resolvedCount)
        .setOptional(u"resolved_file_count"_s, resolvedFileCount)
        .setOptional(u"missing_roles"_s, missingRoles)
        .setOptional(u"detected_roles"_s, detectedRoles)
        .setOptional(u"unsupported_files"_s, unsupportedFiles)
        .setOptional(u"metadata_errors"_s, metadataErrors);
}

bool PlaybackReadinessStemsSummary::operator==(const PlaybackReadinessStemsSummary& other) const
{
    return cvl::playback::tiedEqual(tied(), other.tied());
}
