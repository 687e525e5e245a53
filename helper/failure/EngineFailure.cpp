#include "helper/failure/EngineFailure.h"

#include "protocol/EngineStructuredErrorPayload.h"

#include <QJsonDocument>

#include <map>

namespace cvl::helper {

using namespace Qt::StringLiterals;

namespace {

// The structured record holds its details as text.
std::map<QString, QString> textDetails(const QJsonObject& details)
{
    std::map<QString, QString> out;
    for (auto it = details.begin(); it != details.end(); ++it) {
        out.emplace(it.key(), it->isString() ? it->toString() : it->toVariant().toString());
    }
    return out;
}

} // namespace

QByteArray failureBody(const EngineFailure& failure, FailureForm form)
{
    QJsonObject body;
    switch (form) {
    case FailureForm::interface:
    case FailureForm::request:
        body = { { u"code"_s, failure.code },
            { form == FailureForm::interface ? u"error"_s : u"message"_s, failure.message } };
        if (!failure.details.isEmpty()) {
            body.insert(u"details"_s, failure.details);
        }
        break;
    case FailureForm::structured:
        body = EngineStructuredErrorPayload::make(
            failure.code, failure.message, std::nullopt, textDetails(failure.details))
                   .toJson();
        break;
    case FailureForm::playback:
        body = { { u"ok"_s, false },
            { u"error"_s,
                QJsonObject { { u"code"_s, failure.code }, { u"message"_s, failure.message },
                    { u"details"_s, failure.details } } } };
        break;
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace cvl::helper
