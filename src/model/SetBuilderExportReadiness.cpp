#include "model/SetBuilderExportReadiness.h"

#include "support/json/RawValueTable.h"
#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

SetBuilderExportReadiness SetBuilderExportReadiness::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderExportReadiness readiness;
    readiness.status = object.get<SetBuilderReadinessStatus>(u"status"_s);
    readiness.reasons = cvl::json::textList(object, u"reasons"_s);
    return readiness;
}

QJsonObject SetBuilderExportReadiness::toJson() const
{
    return cvl::json::ObjectWriter().set(u"status"_s, status).set(u"reasons"_s, reasons);
}
