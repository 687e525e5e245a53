#pragma once

// The envelope the engine answers a readiness check with. It is read for error statuses too: any
// body that reads as an envelope is a reply, and only a body that does not is a client failure.

#include "protocol/playback/PlaybackReadinessManifestSource.h"
#include "protocol/playback/PlaybackReadinessResult.h"
#include "protocol/playback/PlaybackReadinessViewModelPayload.h"

#include "protocol/templates/CTJSONValue.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <tuple>

// The error record of a readiness reply. A missing or null field takes its default, so an error
// record never fails to read for want of a field. Also thrown as an error value.
struct PlaybackReadinessError {
    QString code = defaultCode();
    QString message = defaultMessage();
    // Free-form: whatever the engine puts here is kept and written back unchanged.
    std::map<QString, CTJSONValue> details;

    // "PLAYBACK_READINESS_FAILED".
    [[nodiscard]] static QString defaultCode();
    // "Playback readiness check failed."; also what the screen shows when no error record came.
    [[nodiscard]] static QString defaultMessage();

    // The text shown to the user: the message.
    [[nodiscard]] QString localizedDescription() const { return message; }

    static PlaybackReadinessError fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessError& other) const;

private:
    [[nodiscard]] auto tied() const { return std::tie(code, message, details); }
};

// The data of a readiness reply: the verdict, and what the engine adds on request.
struct PlaybackReadinessData {
    PlaybackReadinessResult readiness;
    std::optional<PlaybackReadinessViewModelPayload> viewModel;
    std::optional<PlaybackReadinessManifestSource> manifestSource;

    static PlaybackReadinessData fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessData& other) const = default;
};

struct PlaybackReadinessEndpointResponse {
    // Nothing ties `ok` to the presence of `data` or `error`; readers decide what a combination means.
    bool ok = false;
    std::optional<PlaybackReadinessData> data;
    std::optional<PlaybackReadinessError> error;

    static PlaybackReadinessEndpointResponse fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessEndpointResponse& other) const = default;
};
