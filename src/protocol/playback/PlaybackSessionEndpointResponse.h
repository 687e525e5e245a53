#pragma once

// The envelope every session endpoint answers with (create, transport commands, status, close).

#include "protocol/playback/PlaybackSessionState.h"

#include "protocol/templates/CTJSONValue.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <tuple>

// The payload of a session reply. Engines send the state either under "session" or spread over
// the payload itself; both are read, and the state is always written back under "session".
struct PlaybackSessionResponseData {
    PlaybackSessionState session;

    static PlaybackSessionResponseData fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackSessionResponseData& other) const = default;
};

// The engine's account of a failed session request. A missing or null field takes its default, so
// an error record never fails to read for want of a field. Also thrown as an error value.
struct PlaybackSessionError {
    QString code = defaultCode();
    QString message = defaultMessage();
    // Free-form; the transport screen reads "required_safe_play_gain_db", "safe_play_gain_db" and
    // "transport_gain_gate_mode" from it.
    std::map<QString, CTJSONValue> details;

    // "PLAYBACK_SESSION_FAILED".
    [[nodiscard]] static QString defaultCode();
    // "Playback session request failed."; also what the screen shows when no error record came.
    [[nodiscard]] static QString defaultMessage();

    // The text shown to the user: the message.
    [[nodiscard]] QString localizedDescription() const { return message; }

    static PlaybackSessionError fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackSessionError& other) const;

private:
    [[nodiscard]] auto tied() const { return std::tie(code, message, details); }
};

struct PlaybackSessionEndpointResponse {
    // Nothing ties `ok` to the presence of `data` or `error`; readers decide what a combination means.
    bool ok = false;
    std::optional<PlaybackSessionResponseData> data;
    std::optional<PlaybackSessionError> error;

    static PlaybackSessionEndpointResponse fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackSessionEndpointResponse& other) const = default;
};
