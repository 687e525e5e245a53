#pragma once

#include "helper/failure/EngineFailure.h"

#include "protocol/playback/PlaybackReadinessEndpointResponse.h"
#include "protocol/playback/PlaybackReadinessRequest.h"

#include <QByteArray>

#include <functional>

namespace cvl::helper {

// A playback check of a stems folder, from the files themselves: each one readable, the song's stems
// at one sample rate and of one length, their channels, and, when the request asks for the headroom
// sweep, the mix's peaks, clipping and silent stems at the probe points. A folder without audio is a
// failed check that says so; a folder that is not there, or a body that is not a readiness request,
// is a failure. `audioDeviceAvailable` answers whether the preview would be heard.
[[nodiscard]] OrFailure<PlaybackReadinessData> checkPlaybackReadiness(
    const PlaybackReadinessRequest& request, const std::function<bool()>& audioDeviceAvailable);
[[nodiscard]] OrFailure<PlaybackReadinessData> checkPlaybackReadiness(
    const QByteArray& body, const std::function<bool()>& audioDeviceAvailable);

// "3:07": positions and lengths in the check's messages.
[[nodiscard]] QString playbackClockText(qint64 milliseconds);

} // namespace cvl::helper
