#include "model/SetBuilderArrangementState.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

SetBuilderArrangementState SetBuilderArrangementState::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderArrangementState state;
    state.preview = object.getOptional<ArrangementBuilderPreview>(u"preview"_s);
    state.status = object.get<SetBuilderReadinessStatus>(u"status"_s);
    state.notes = object.getOptional<QString>(u"notes"_s);
    return state;
}

QJsonObject SetBuilderArrangementState::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"preview"_s, preview)
        .set(u"status"_s, status)
        .setOptional(u"notes"_s, notes);
}
