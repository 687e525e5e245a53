#pragma once

#include "model/ManualSong.h"
#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <vector>

// A set list typed in by hand instead of taken from a service plan: what the generate screen edits
// and what a manual generation request is made from. A song that fails to decode fails the list.
struct ManualSetlist {
    QString name;
    std::vector<ManualSong> songs; // in set order

    bool operator==(const ManualSetlist&) const = default;

    static ManualSetlist fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
