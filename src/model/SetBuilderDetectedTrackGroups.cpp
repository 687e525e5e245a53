#include "model/SetBuilderDetectedTrackGroups.h"

#include "support/json/RawValueTable.h"
#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

SetBuilderDetectedTrackGroups SetBuilderDetectedTrackGroups::fromAnalysis(const AttachedALSAnalysis& analysis)
{
    return { analysis.detectedRoleLines() };
}

SetBuilderDetectedTrackGroups SetBuilderDetectedTrackGroups::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    return { cvl::json::textList(object, u"labels"_s) };
}

QJsonObject SetBuilderDetectedTrackGroups::toJson() const
{
    return cvl::json::ObjectWriter().set(u"labels"_s, labels);
}
