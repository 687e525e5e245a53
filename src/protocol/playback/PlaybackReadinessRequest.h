#pragma once

#include "protocol/playback/PlaybackRoutingMode.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <tuple>

// The body of a playback readiness check of a stems folder. Whoever builds it sets every value;
// nothing is filled in here.
struct PlaybackReadinessRequest {
    std::optional<QString> manifestPath;
    QString stemsPath;
    std::optional<bool> autoCreateManifest;
    std::optional<QString> title;
    // The song's musical key; travels as "key".
    std::optional<QString> songKey;
    std::optional<double> bpm;
    PlaybackRoutingMode routingMode = PlaybackRoutingMode::stereo;
    std::optional<QString> outputDevice;
    bool runHeadroomSweep = false;
    qint64 probeWindowMs = 0;
    qint64 probeIntervalSeconds = 0;
    bool probeSectionStarts = false;
    std::optional<double> routeProbeGainDb;
    bool failOnClipping = false;
    // Whether the engine may put file paths into its reply.
    bool allowPathOutput = false;
    // Whether the engine adds its display model to the reply.
    bool viewModel = false;

    static PlaybackReadinessRequest fromJson(const cvl::json::Value& value);
    // A non-finite decimal fails with cvl::json::EncodingError, so nothing malformed is sent.
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessRequest& other) const;

private:
    [[nodiscard]] auto tied() const
    {
        return std::tie(manifestPath, stemsPath, autoCreateManifest, title, songKey, bpm, routingMode, outputDevice,
            runHeadroomSweep, probeWindowMs, probeIntervalSeconds, probeSectionStarts, routeProbeGainDb, failOnClipping,
            allowPathOutput, viewModel);
    }
};
