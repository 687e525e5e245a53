#pragma once

#include "protocol/playback/PlaybackRoutingMode.h"
#include "protocol/playback/PlaybackSessionDriver.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <tuple>

// The body that creates a transport session over a stems folder.
struct PlaybackSessionCreateRequest {
    QString stemsPath;
    bool autoCreateManifest = false;
    std::optional<QString> title;
    // The song's musical key; travels as "key".
    std::optional<QString> songKey;
    std::optional<double> bpm;
    PlaybackRoutingMode routingMode = PlaybackRoutingMode::stereo;
    std::optional<double> routeProbeGainDb;
    PlaybackSessionDriver driver = PlaybackSessionDriver::fake;
    std::optional<QString> outputDevice;
    double masterGainDb = 0.0;
    bool allowPathOutput = false;

    static PlaybackSessionCreateRequest fromJson(const cvl::json::Value& value);
    // A non-finite decimal fails with cvl::json::EncodingError.
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackSessionCreateRequest& other) const;

private:
    [[nodiscard]] auto tied() const
    {
        return std::tie(stemsPath, autoCreateManifest, title, songKey, bpm, routingMode, routeProbeGainDb, driver,
            outputDevice, masterGainDb, allowPathOutput);
    }
};
