#pragma once

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// One section or marker the engine found in an attached Live set. Every field may be missing.
struct AttachedALSSection {
    std::optional<QString> name;
    std::optional<double> startBeat;
    std::optional<double> time; // the position when there is no start beat
    std::optional<qint64> songIndex;
    std::optional<QString> source; // "marker_track", "locator", "midi_clip" or another text
    std::optional<QString> sourceTrackName;
    std::optional<double> confidence; // a fraction
    std::optional<QString> category;
    std::optional<QString> canonicalSection;
    std::optional<bool> measured;
    std::optional<bool> inferred;
    std::optional<bool> ambiguous;

    bool operator==(const AttachedALSSection&) const = default;

    static AttachedALSSection fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
