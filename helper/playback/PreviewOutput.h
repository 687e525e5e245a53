#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace cvl::helper {

// What a preview plays: the song's stems at its one sample rate (stems at another rate are left
// out, readiness names them) and the gain it plays them at.
struct PreviewProgram {
    std::vector<QString> stemPaths;
    int sampleRate = 0;
    double gainDb = 0;
};

// The sound of a preview session. The session keeps the time (its clock says where the song is);
// the output only follows it.
class PreviewOutput {
public:
    virtual ~PreviewOutput() = default;
    // The driver's name in the session record.
    [[nodiscard]] virtual QString driverName() const = 0;
    // Sound from `positionMs` on, returning at once.
    virtual void start(qint64 positionMs) = 0;
    // Down to silence over `durationMs`, then nothing more.
    virtual void fadeOut(qint64 durationMs) = 0;
    // Silence now; what was buffered is dropped.
    virtual void halt() = 0;
};

// Opens the machine's audio output for a program; none when there is no device to play on, which
// makes the session a silent preview.
using PreviewOutputFactory = std::function<std::unique_ptr<PreviewOutput>(const PreviewProgram&)>;

// Through the PulseAudio server of the desktop (PipeWire's pulse server included), to its default
// output; none when no server answers or it has no output.
[[nodiscard]] std::unique_ptr<PreviewOutput> openPulsePreviewOutput(const PreviewProgram& program);
[[nodiscard]] bool pulseAudioDeviceAvailable();

inline constexpr const char* pulseDriverName = "pulseaudio";
inline constexpr const char* silentDriverName = "silent_preview";

} // namespace cvl::helper
