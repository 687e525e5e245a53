#include "model/ReviewedSong.h"

#include "support/json/RawValueTable.h"

using namespace Qt::Literals::StringLiterals;

namespace {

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
    song.id = object.get<QUuid>(u"id"_s);
    song.title = object.get<QString>(u"title"_s);
    song.key = object.getOptional<QString>(u"key"_s);
    song.bpm = object.getOptional<double>(u"bpm"_s);
    song.timeSignature = object.getOptional<QString>(u"time_signature"_s);
    song.duration = object.getOptional<double>(u"duration"_s);
    song.orderIndex = object.get<qint64>(u"order_index"_s);
    song.sourceKind = object.get<ReviewedSongSourceKind>(u"source_kind"_s);
    song.attachedALSPath = object.getOptional<QString>(u"attached_als_path"_s);
    song.analysisStatus = object.getOptional<ReviewedSongAnalysisStatus>(u"analysis_status"_s);
    song.flowMomentAfter = object.getOptional<ReviewedFlowMoment>(u"flow_moment_after"_s);
    return song;
}

QJsonObject ReviewedSong::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"id"_s, id)
        .set(u"title"_s, title)
        .setOptional(u"key"_s, key)
        .setOptional(u"bpm"_s, bpm)
        .setOptional(u"time_signature"_s, timeSignature)
        .setOptional(u"duration"_s, duration)
        .set(u"order_index"_s, orderIndex)
        .set(u"source_kind"_s, sourceKind)
        .setOptional(u"attached_als_path"_s, attachedALSPath)
        .setOptional(u"analysis_status"_s, analysisStatus)
        .setOptional(u"flow_moment_after"_s, flowMomentAfter);
}
