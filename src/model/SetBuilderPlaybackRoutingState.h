#pragma once

// How the external outputs of the Live song sessions would be routed to the fixed playback
// outputs. Preview state only.

#include "sources/SetBuilderReadinessStatus.h"
#include "model/AttachedALSAnalysis.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// The playback output chosen for one route. All keys are required except "output_pair".
struct SetBuilderPlaybackMapping {
    QString routeID; // the route id of the route it maps; identifies the mapping
    QString sourceName;
    QString outputName;
    std::optional<QString> outputPair;
    SetBuilderReadinessStatus status = SetBuilderReadinessStatus::previewOnly;

    bool operator==(const SetBuilderPlaybackMapping&) const = default;

    static SetBuilderPlaybackMapping fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

// A track of a song session that sends to an external output. "name" and "output_pair" are
// required.
struct SetBuilderPlaybackRoute {
    QString name;
    QString outputPair; // as the analysis reports it, such as "1/2"
    std::optional<QString> outputLabel;

    bool operator==(const SetBuilderPlaybackRoute&) const = default;

    // "<name>-<pair>-<label>", the label empty when absent: "Click-3/4-". An empty and an absent
    // label therefore give the same id.
    [[nodiscard]] QString routeID() const;

    // The first mapping whose route id is exactly this route's.
    [[nodiscard]] std::optional<SetBuilderPlaybackMapping> matchingMapping(
        const std::vector<SetBuilderPlaybackMapping>& mappings) const;

    // One route per external output of the analysis' routing summary that has a non-empty pair,
    // in output order, names untrimmed; none without a routing summary.
    [[nodiscard]] static std::vector<SetBuilderPlaybackRoute> routes(const AttachedALSAnalysis& analysis);

    // The routes of several analyses (the songs' in song order), the first of each route id only,
    // in first-seen order.
    [[nodiscard]] static std::vector<SetBuilderPlaybackRoute> uniqueRoutes(
        const std::vector<AttachedALSAnalysis>& analyses);

    static SetBuilderPlaybackRoute fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

// One of the fixed playback outputs. Its pair travels under the key "outputPair" (not snake_case
// like routes and mappings); "name" is required.
struct SetBuilderPlaybackOutput {
    QString name; // identifies the output
    std::optional<QString> outputPair;

    bool operator==(const SetBuilderPlaybackOutput&) const = default;

    // Master, then the stereo pairs 1/2 to 11/12, 15/16, 19/20, 29/30 and 31/32: eleven rows in
    // the order the routing panel lists them.
    [[nodiscard]] static const std::vector<SetBuilderPlaybackOutput>& fixedOutputs();

    // The fixed row with exactly this pair; for a pair the list lacks, "Stereo " followed by the
    // pair as given, with that pair.
    [[nodiscard]] static SetBuilderPlaybackOutput forOutputPair(const QString& outputPair);

    // The fixed row with exactly this name (Master included), else none.
    [[nodiscard]] static std::optional<SetBuilderPlaybackOutput> forOutputName(QStringView name);

    static SetBuilderPlaybackOutput fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

// A default value has no routes or mappings and is coming soon; every key may be missing or null
// and takes its default. The mappings are not checked against the routes.
struct SetBuilderPlaybackRoutingState {
    std::vector<SetBuilderPlaybackRoute> routes;
    std::vector<SetBuilderPlaybackMapping> mappings;
    SetBuilderReadinessStatus status = SetBuilderReadinessStatus::comingSoon;

    bool operator==(const SetBuilderPlaybackRoutingState&) const = default;

    static SetBuilderPlaybackRoutingState fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
