#pragma once

#include "helper/failure/EngineFailure.h"
#include "helper/playback/PreviewOutput.h"

#include "protocol/playback/PlaybackSessionState.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace cvl::helper {

// The transport preview's sessions. A session plays a stems folder's song: its title is the
// request's or the folder's name, its length the longest readable stem's. Its position follows the
// clock while it plays, whether the machine's output is heard (the output factory gave one) or the
// session is a silent preview, which its driver says. Only one session sounds at a time: creating
// or playing one pauses any other, so no sound is left running that the screen can no longer stop.
// Thread-safe.
class PlaybackSessions {
public:
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<qint64()>;

    explicit PlaybackSessions(PreviewOutputFactory openOutput = openPulsePreviewOutput, Clock clock = {});
    ~PlaybackSessions();
    PlaybackSessions(const PlaybackSessions&) = delete;
    PlaybackSessions& operator=(const PlaybackSessions&) = delete;

    // Each answers with the session's state, or the failure its route answers with.
    // The body of POST /playback/sessions.
    OrFailure<PlaybackSessionState> create(const QByteArray& body);
    // "prepare", "play", "pause", "stop" or "fade".
    OrFailure<PlaybackSessionState> command(const QString& sessionId, const QString& command);
    OrFailure<PlaybackSessionState> status(const QString& sessionId);
    // Ends the session's sound and forgets it; the reply is its last state.
    OrFailure<PlaybackSessionState> close(const QString& sessionId);

    // How long a fade takes to silence, then the song stops.
    static constexpr qint64 fadeMs = 3000;
    // Sessions kept at once; the oldest is let go for a new one.
    static constexpr size_t maxSessions = 8;

private:
    struct Session;
    void settle(Session& session, qint64 now);
    void pauseOthers(const Session& playing, qint64 now);
    static PlaybackSessionState state(const Session& session, qint64 now);

    std::mutex m_mutex;
    PreviewOutputFactory m_openOutput;
    Clock m_clock;
    std::map<QString, std::unique_ptr<Session>> m_sessions;
    qint64 m_next = 0;
};

} // namespace cvl::helper
