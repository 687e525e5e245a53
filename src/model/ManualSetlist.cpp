/*
 * Converts a hand-entered set list to and from JSON; the order of the songs array carries the set
 * order, since a ManualSong holds no index.
 */
#include "model/ManualSetlist.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

ManualSetlist ManualSetlist::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    return ManualSetlist { object.get<QString>(u"name"_s), object.get<std::vector<ManualSong>>(u"songs"_s) };
}

QJsonObject ManualSetlist::toJson() const
{
    return cvl::json::ObjectWriter().set(u"name"_s, name).set(u"songs"_s, songs);
}
