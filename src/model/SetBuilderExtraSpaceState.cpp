#include "model/SetBuilderExtraSpaceState.h"

#include "support/json/JsonEncoder.h"
#include "support/text/NumberConversion.h"
#include "support/text/NumberFormat.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

const QStringList& SetBuilderExtraSpace::kindOptions()
{
    static const QStringList kinds { u"Transition"_s, u"Talk Break"_s, u"Open Section"_s, u"Pad Section"_s,
        u"Count-Off"_s, u"Custom"_s };
    return kinds;
}

QString SetBuilderExtraSpace::barLengthLabel() const
{
    if (!barLength) {
        return u"Custom"_s;
    }
    const double length = *barLength;
    if (std::isfinite(length) && std::trunc(length) == length) {
        if (auto whole = cvl::text::toInt64(length)) {
            return cvl::text::formatInteger(*whole) + u" bars"_s;
        }
    }
    return cvl::text::formatFixed(length, 1) + u" bars"_s;
}

SetBuilderExtraSpace SetBuilderExtraSpace::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderExtraSpace space;
    space.id = object.get<QUuid>(u"id"_s);
    space.kind = object.get<QString>(u"kind"_s);
    space.afterSongID = object.getOptional<QUuid>(u"after_song_id"_s);
    space.barLength = object.getOptional<double>(u"bar_length"_s);
    space.status = object.get<SetBuilderReadinessStatus>(u"status"_s);
    return space;
}

QJsonObject SetBuilderExtraSpace::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"id"_s, id)
        .set(u"kind"_s, kind)
        .setOptional(u"after_song_id"_s, afterSongID)
        .setOptional(u"bar_length"_s, barLength)
        .set(u"status"_s, status);
}

SetBuilderExtraSpaceState SetBuilderExtraSpaceState::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderExtraSpaceState state;
    state.spaces = object.get<std::vector<SetBuilderExtraSpace>>(u"spaces"_s);
    state.status = object.get<SetBuilderReadinessStatus>(u"status"_s);
    return state;
}

QJsonObject SetBuilderExtraSpaceState::toJson() const
{
    return cvl::json::ObjectWriter().set(u"spaces"_s, spaces).set(u"status"_s, status);
}
