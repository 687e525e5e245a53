#include "model/SetBuilderAttachedSession.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

SetBuilderAttachedSession SetBuilderAttachedSession::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderAttachedSession session;
    session.id = object.get<QUuid>(u"id"_s);
    session.path = object.get<QString>(u"path"_s);
    session.analysisStatus = object.get<ReviewedSongAnalysisStatus>(u"analysis_status"_s);
    session.analysis = object.getOptional<AttachedALSAnalysis>(u"analysis"_s);
    session.errorMessage = object.getOptional<QString>(u"error_message"_s);
    session.readiness = object.get<SetBuilderReadinessStatus>(u"readiness"_s);
    return session;
}

QJsonObject SetBuilderAttachedSession::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"id"_s, id)
        .set(u"path"_s, path)
        .set(u"analysis_status"_s, analysisStatus)
        .setOptional(u"analysis"_s, analysis)
        .setOptional(u"error_message"_s, errorMessage)
        .set(u"readiness"_s, readiness);
}
