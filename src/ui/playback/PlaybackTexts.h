#pragma once

// What the two playback view models say when an exchange cannot start or fails, in one place. The
// readiness check and the transport preview word a missing stems folder and an unreachable helper
// each their own way, read the gain and the BPM in opposite orders, and only the readiness check
// puts each client failure in words of its own: the two `PlaybackWording` rows keep those
// differences side by side, and everything else both say the same way.

#include "ui/playback/PlaybackInputError.h"

#include "engine/client/TypedEngineClientError.h"
#include "protocol/playback/PlaybackSessionEndpointResponse.h"
#include "protocol/templates/CTJSONValue.h"

#include <QString>

#include <exception>
#include <map>
#include <optional>

struct PlaybackWording {
    enum class NumberOrder { gainFirst, bpmFirst };

    // Which typed number is judged first when both fail to read.
    NumberOrder numberOrder;
    QString (*missingStems)();
    // A helper that cannot be reached (refused connection, time-out).
    QString (*helperUnavailable)();
    // The view model's own words for a client failure; none leaves the failure's own description.
    std::optional<QString> (*clientFailure)(TypedEngineClientError::Kind);

    static const PlaybackWording readiness;
    static const PlaybackWording transport;
};

namespace PlaybackTexts {

[[nodiscard]] PlaybackInputError missingStems(const PlaybackWording& wording);
[[nodiscard]] PlaybackInputError missingManifest();
[[nodiscard]] PlaybackInputError missingSession();
// "BPM must be a number. Current value: abc" and "Route probe gain must be a number in dB. ...",
// with the text as typed.
[[nodiscard]] PlaybackInputError invalidBPM(const QString& typed);
[[nodiscard]] PlaybackInputError invalidGain(const QString& typed);

// The one user-facing text of a failed exchange, whatever failed.
[[nodiscard]] QString errorMessage(const std::exception_ptr& error, const PlaybackWording& wording);

} // namespace PlaybackTexts

// A number in an engine error's details: an integer, a double, or a text that reads as a number.
[[nodiscard]] std::optional<double> doubleDetail(const std::map<QString, CTJSONValue>& details, const QString& key);
// A scalar detail as text ("true", "12", "1.5", the string itself); none for other kinds.
[[nodiscard]] std::optional<QString> stringDetail(const std::map<QString, CTJSONValue>& details, const QString& key);
// The safe gain an engine refusal names: "required_safe_play_gain_db", else "safe_play_gain_db".
[[nodiscard]] std::optional<double> requiredSafeGainDetail(const std::map<QString, CTJSONValue>& details);
// The error's message, or the clipping gate's own sentence for PLAYBACK_CLIPPING_WARNING_BLOCKED.
[[nodiscard]] QString sessionErrorMessage(const PlaybackSessionError& error);

// The one user-facing text of a failed readiness check.
[[nodiscard]] inline QString readinessErrorMessage(const std::exception_ptr& error)
{
    return PlaybackTexts::errorMessage(error, PlaybackWording::readiness);
}

// The one user-facing text of a failed transport operation.
[[nodiscard]] inline QString transportErrorMessage(const std::exception_ptr& error)
{
    return PlaybackTexts::errorMessage(error, PlaybackWording::transport);
}
