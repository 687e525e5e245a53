/*
 * Moves one piece of advice between JSON and a C++ value, compares advice, and builds the text key
 * that identifies it. Type and message are plain texts that cannot be marked absent, while the
 * quantity, its unit and its target are independent optionals.
 */
#include "protocol/playback/PlaybackReadinessRecommendation.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

PlaybackReadinessRecommendation PlaybackReadinessRecommendation::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackReadinessRecommendation record;
    record.type = object.get<QString>(u"type"_s);
    record.message = object.get<QString>(u"message"_s);
    // A value may come without a unit and a unit without a value; this function rejects neither.
    record.value = object.getOptional<double>(u"value"_s);
    record.unit = object.getOptional<QString>(u"unit"_s);
    record.appliesTo = object.getOptional<QString>(u"applies_to"_s);
    return record;
}

QJsonObject PlaybackReadinessRecommendation::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"type"_s, type)
        .set(u"message"_s, message)
        .setOptional(u"value"_s, value)
        .setOptional(u"unit"_s, unit)
        .setOptional(u"applies_to"_s, appliesTo);
}

bool PlaybackReadinessRecommendation::operator==(const PlaybackReadinessRecommendation& other) const
{
    return cvl::playback::tiedEqual(tied(), other.tied());
}

QString PlaybackReadinessRecommendation::id() const
{
    // The value is left for last, unlike in the declaration, so that these four parts hold fixed
    // places. Type gain, message Lower, unit dB and value 3 give gain|Lower|dB||3.0.
    QStringList parts { type, message, unit.value_or(QString()), appliesTo.value_or(QString()) };
    // Tests presence, so a value of 0 still adds its part.
    if (value) {
        parts.append(cvl::playback::identityDecimalText(*value));
    }
    return cvl::playback::joinIdentity(parts);
}
