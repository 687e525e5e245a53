/*
 * Moves one finding between JSON and a C++ value, compares findings, and builds the text key that
 * identifies a finding. The identity uses only part of the record, so equal ids do not prove equal
 * findings.
 */
#include "protocol/playback/PlaybackReadinessIssue.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"
#include "support/text/NumberFormat.h"

using namespace Qt::Literals::StringLiterals;

PlaybackReadinessIssue PlaybackReadinessIssue::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackReadinessIssue record;
    // Read with get, not getOptional: the member is a plain QString and has no state for a missing
    // value. The same holds for code and message.
    record.severity = object.get<QString>(u"severity"_s);
    record.category = object.getOptional<QString>(u"category"_s);
    record.code = object.get<QString>(u"code"_s);
    record.message = object.get<QString>(u"message"_s);
    record.entityType = object.getOptional<QString>(u"entity_type"_s);
    record.entityID = object.getOptional<QString>(u"entity_id"_s);
    record.positionMs = object.getOptional<qint64>(u"position_ms"_s);
    record.sectionName = object.getOptional<QString>(u"section_name"_s);
    record.recommendation = object.getOptional<QString>(u"recommendation"_s);
    return record;
}

QJsonObject PlaybackReadinessIssue::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"severity"_s, severity)
        .setOptional(u"category"_s, category)
        .set(u"code"_s, code)
        .set(u"message"_s, message)
        .setOptional(u"entity_type"_s, entityType)
        .setOptional(u"entity_id"_s, entityID)
        .setOptional(u"position_ms"_s, positionMs)
        .setOptional(u"section_name"_s, sectionName)
        .setOptional(u"recommendation"_s, recommendation);
}

bool PlaybackReadinessIssue::operator==(const PlaybackReadinessIssue& other) const
{
    return cvl::playback::tiedEqual(tied(), other.tied());
}

QString PlaybackReadinessIssue::id() const
{
    // Absent texts become empty parts instead of being dropped, which keeps each of the six at a
    // fixed place: severity warning, code clip and message Peak alone give warning||clip|||Peak.
    // An absent category and an empty one therefore look the same here.
    QStringList parts { severity, category.value_or(QString()), code, entityType.value_or(QString()),
        entityID.value_or(QString()), message };
    // Tests presence, not the number, so position 0 still adds a seventh part and differs from no
    // position.
    if (positionMs) {
        parts.append(cvl::text::formatInteger(*positionMs));
    }
    return cvl::playback::joinIdentity(parts);
}
