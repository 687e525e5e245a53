#pragma once

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

// One track of an attached Live set.
struct AttachedALSTrackReference {
    std::optional<QString> trackID;
    QString name; // the track's name in Live
    std::optional<qint64> index;
    std::optional<QString> trackType;

    bool operator==(const AttachedALSTrackReference&) const = default;

    static AttachedALSTrackReference fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

// The tracks of an attached Live set that play one role ("Drums", "Bass"...). `count` is the
// engine's own figure and is not checked against `tracks`.
struct AttachedALSRoleSummary {
    qint64 count = 0;
    std::vector<AttachedALSTrackReference> tracks;

    bool operator==(const AttachedALSRoleSummary&) const = default;

    static AttachedALSRoleSummary fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
