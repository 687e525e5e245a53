#pragma once

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

// One track of an attached Live set that is routed to an external output.
struct AttachedALSExternalOutput {
    std::optional<QString> trackID;
    QString name; // the track's name
    std::optional<QString> kind;
    std::optional<QString> outputLabel;
    std::optional<QString> outputPair; // the output channel pair, such as "3/4"
    std::optional<QString> outputTarget;

    bool operator==(const AttachedALSExternalOutput&) const = default;

    static AttachedALSExternalOutput fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

// How an attached Live set routes its audio.
struct AttachedALSRoutingSummary {
    bool readable = false; // whether the engine could read the routing at all
    std::optional<qint64> externalCount;
    std::optional<qint64> returnCount;
    std::vector<AttachedALSExternalOutput> externalOutputs;

    bool operator==(const AttachedALSRoutingSummary&) const = default;

    static AttachedALSRoutingSummary fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
