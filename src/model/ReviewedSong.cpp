/*
 * Maps the two song enumerations to their stored texts and converts reviewed songs to and from
 * JSON. One table per enumeration serves writing, lookup and decoding, so the directions cannot
 * drift apart. A song's JSON is handled in two steps: the shared helpers of SetListRecordKeys take
 * the common fields, and the code here adds three more keys to the same object.
 */
#include "model/ReviewedSong.h"

#include "model/SetListRecordKeys.h"

#include "support/json/RawValueTable.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A new enumerator needs a row here and a larger size in the table's type; without a row it has no
// text to be stored as.
constexpr cvl::json::RawValueTable<ReviewedSongSourceKind, 3> sourceKindTexts { {
    { ReviewedSongSourceKind::planningCenter, u"planning_center" },
    { ReviewedSongSourceKind::manual, u"manual" },
    { ReviewedSongSourceKind::unknown, u"unknown" },
} };

constexpr cvl::json::RawValueTable<ReviewedSongAnalysisStatus, 3> analysisStatusTexts { {
    { ReviewedSongAnalysisStatus::pending, u"pending" },
    { ReviewedSongAnalysisStatus::ready, u"ready" },
    { ReviewedSongAnalysisStatus::failed, u"failed" },
} };

} // namespace

QString rawValue(ReviewedSongSourceKind kind)
{
    return cvl::json::rawValueIn(sourceKindTexts, kind);
}

std::optional<ReviewedSongSourceKind> reviewedSongSourceKindFromRawValue(QStringView raw)
{
    // An unlisted text gives no value here and leaves the choice to the caller, whereas Decode
    // treats it as a failure.
    return cvl::json::caseIn(sourceKindTexts, raw);
}

QString rawValue(ReviewedSongAnalysisStatus status)
{
    return cvl::json::rawValueIn(analysisStatusTexts, status);
}

std::optional<ReviewedSongAnalysisStatus> reviewedSongAnalysisStatusFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(analysisStatusTexts, raw);
}

ReviewedSongSourceKind cvl::json::Decode<ReviewedSongSourceKind>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(sourceKindTexts, v, u"ReviewedSongSourceKind");
}

ReviewedSongAnalysisStatus cvl::json::Decode<ReviewedSongAnalysisStatus>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(analysisStatusTexts, v, u"ReviewedSongAnalysisStatus");
}

ReviewedSong ReviewedSong::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    ReviewedSong song;
    // This call and songFieldsWriter in toJson form a pair, as do the three keys read below and
    // those written there; change both sides together.
    cvl::model::readSongFields(object, song);
    song.attachedALSPath = object.getOptional<QString>(u"attached_als_path"_s);
    // An absent status is kept apart from pending, so code showing the state has to handle four
    // outcomes, not three.
    song.analysisStatus = object.getOptional<ReviewedSongAnalysisStatus>(u"analysis_status"_s);
    song.flowMomentAfter = object.getOptional<ReviewedFlowMoment>(u"flow_moment_after"_s);
    return song;
}

QJsonObject ReviewedSong::toJson() const
{
    // The writer returned by the helper is extended in place, which puts the three keys beside the
    // common ones instead of in a nested object.
    return cvl::model::songFieldsWriter(*this)
        .setOptional(u"attached_als_path"_s, attachedALSPath)
        .setOptional(u"analysis_status"_s, analysisStatus)
        .setOptional(u"flow_moment_after"_s, flowMomentAfter);
}
