#include "model/SetBuilderDetectedRouting.h"

#include "support/json/RawValueTable.h"
#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

SetBuilderDetectedRouting SetBuilderDetectedRouting::fromAnalysis(const AttachedALSAnalysis& analysis)
{
    if (!analysis.routingSummary) {
        return {};
    }
    return { analysis.routingSummary->readable, analysis.externalOutputLines() };
}

SetBuilderDetectedRouting SetBuilderDetectedRouting::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderDetectedRouting routing;
    routing.readable = object.get<bool>(u"readable"_s);
    routing.labels = cvl::json::textList(object, u"labels"_s);
    return routing;
}

QJsonObject SetBuilderDetectedRouting::toJson() const
{
    return cvl::json::ObjectWriter().set(u"readable"_s, readable).set(u"labels"_s, labels);
}
