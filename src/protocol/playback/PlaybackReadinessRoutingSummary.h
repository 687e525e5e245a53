#pragma once

// A report written by the engine: every field is optional, none is derived or defaulted, and the texts
// are the engine's words.

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <vector>

// How the audio would be routed to the output device.
struct PlaybackReadinessRoutingSummary {
    // The mode the engine applied, in its own words: kept as text, because a mode this application
    // does not know must not reject the report.
    std::optional<QString> routingMode;
    std::optional<QString> outputDeviceRequested;
    std::optional<QString> outputDeviceStatus;
    std::optional<qint64> outputChannelsRequired;
    std::optional<qint64> outputChannelsAvailable;
    std::optional<QString> routeValidationStatus;
    std::optional<QString> multioutStatus;

    static PlaybackReadinessRoutingSummary fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessRoutingSummary& other) const;

private:
    [[nodiscard]] auto tied() const
    {
        return std::tie(routingMode, outputDeviceRequested, outputDeviceStatus, outputChannelsRequired,
            outputChannelsAvailable, routeValidationStatus, multioutStatus);
    }
};
