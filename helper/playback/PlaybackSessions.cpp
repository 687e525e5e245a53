#include "helper/playback/PlaybackSessions.h"

#include "helper/playback/StemFolder.h"

#include "protocol/playback/PlaybackSessionCreateRequest.h"
#include "support/json/JsonDecoder.h"

#include <algorithm>
#include <chrono>

namespace cvl::helper {

namespace {

using namespace Qt::StringLiterals;
using Status = PlaybackSessionStatus::Kind;

EngineFailure sessionMissing()
{
    return { 404, u"SESSION_NOT_FOUND"_s, u"No playback session with that identifier."_s, {} };
}

qint64 steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

struct PlaybackSessions::Session {
    QString id;
    qint64 order = 0;
    QString title;
    qint64 durationMs = 0;
    PlaybackReadinessSectionSource sectionSource = PlaybackReadinessSectionSource::fullSong;
    QString routingMode;
    double masterGainDb = 0;
    std::optional<double> routeProbeGainDb;
    double playGainDb = 0;
    std::unique_ptr<PreviewOutput> output;
    Status status = Status::created;
    // Where the song was when the clock read `markMs`; it moves on from there while playing or fading.
    qint64 positionMs = 0;
    qint64 markMs = 0;
    qint64 fadeEndMs = 0;
    bool started = false;
    bool closed = false;

    [[nodiscard]] bool moving() const { return status == Status::playing || status == Status::fading; }
    [[nodiscard]] qint64 position(qint64 now) const
    {
        return moving() ? std::min(durationMs, positionMs + std::max<qint64>(0, now - markMs)) : positionMs;
    }
    void halt()
    {
        if (output) {
            output->halt();
        }
    }
};

PlaybackSessions::PlaybackSessions(PreviewOutputFactory openOutput, Clock clock)
    : m_openOutput(std::move(openOutput))
    , m_clock(clock ? std::move(clock) : Clock(steadyMilliseconds))
{
}

PlaybackSessions::~PlaybackSessions() = default;

void PlaybackSessions::settle(Session& session, qint64 now)
{
    // The end of the song, or of a fade, ends playing: the transport goes back to the start.
    const bool ended = session.moving() && session.position(now) >= session.durationMs;
    const bool faded = session.status == Status::fading && now >= session.fadeEndMs;
    if (ended || faded) {
        session.halt();
        session.status = Status::stopped;
        session.positionMs = 0;
    }
}

void PlaybackSessions::pauseOthers(const Session& playing, qint64 now)
{
    for (auto& [id, other] : m_sessions) {
        if (other.get() != &playing) {
            settle(*other, now);
            if (other->moving()) {
                other->positionMs = other->position(now);
                other->status = Status::paused;
                other->halt();
            }
        }
    }
}

PlaybackSessionState PlaybackSessions::state(const Session& session, qint64 now)
{
    PlaybackSessionState state;
    state.sessionId = session.id;
    state.status = session.closed ? PlaybackSessionStatus(Status::disposed) : PlaybackSessionStatus(session.status);
    state.driver = session.output ? session.output->driverName() : QString::fromUtf8(silentDriverName);
    state.currentSongTitle = session.title;
    state.positionMs = session.position(now);
    state.durationMs = session.durationMs;
    state.sectionSource = session.sectionSource;
    state.currentSection = PlaybackSessionSection { u"full_song"_s, u"Full Song"_s, qint64 { 0 }, session.durationMs };
    state.routingMode = session.routingMode;
    state.masterGainDb = session.masterGainDb;
    state.requestedRouteProbeGainDb = session.routeProbeGainDb;
    state.currentPlayGainDb = session.playGainDb;
    PlaybackSessionSafety safety;
    safety.hardwareOpened = session.output != nullptr && !session.closed;
    safety.playbackStarted = session.started;
    safety.audibleConfirmationPresent = false;
    safety.currentPlayGainDb = session.playGainDb;
    state.safety = safety;
    PlaybackSessionDiagnostics diagnostics;
    diagnostics.resourcesClosed = session.closed;
    state.diagnostics = diagnostics;
    return state;
}

OrFailure<PlaybackSessionState> PlaybackSessions::create(const QByteArray& body)
{
    std::optional<PlaybackSessionCreateRequest> request;
    try {
        request = cvl::json::Value::parse(body).as<PlaybackSessionCreateRequest>();
    } catch (const cvl::json::DecodingError&) {
        return EngineFailure { 400, u"INVALID_REQUEST"_s, u"The playback session request could not be read."_s, {} };
    }
    if (request->stemsPath.trimmed().isEmpty()) {
        return EngineFailure { 400, u"INVALID_REQUEST"_s, u"Choose a stems folder to preview."_s, {} };
    }
    const StemFolder folder = scanStemFolder(request->stemsPath.trimmed());
    if (!folder.found) {
        return EngineFailure { 404, u"STEMS_FOLDER_NOT_FOUND"_s,
            u"The stems folder was not found, or it cannot be read."_s, {} };
    }
    const std::vector<const StemFile*> readable = folder.readable();
    if (readable.empty()) {
        return EngineFailure { 422, u"PLAYBACK_NO_AUDIO"_s,
            folder.audio.empty() ? u"This folder holds no audio files to preview."_s
                                 : u"None of the audio files in this folder can be read."_s,
            {} };
    }

    auto session = std::make_unique<Session>();
    session->title
        = request->title && !request->title->trimmed().isEmpty() ? request->title->trimmed() : folder.folderName;
    session->durationMs = folder.durationMs();
    for (const StemFile* file : readable) {
        if (file->role == StemRole::guide) {
            session->sectionSource = PlaybackReadinessSectionSource::fallback;
        }
    }
    session->routingMode = rawValue(request->routingMode);
    session->masterGainDb = request->masterGainDb;
    session->routeProbeGainDb = request->routeProbeGainDb;
    // The gain the user tried in the readiness check, else the master gain.
    session->playGainDb = request->routeProbeGainDb.value_or(request->masterGainDb);
    PreviewProgram program;
    program.sampleRate = folder.commonSampleRate();
    program.gainDb = session->playGainDb;
    for (const StemFile* file : readable) {
        if (file->info.sampleRate == program.sampleRate) {
            program.stemPaths.push_back(file->path);
        }
    }

    std::lock_guard lock(m_mutex);
    const qint64 now = m_clock();
    while (m_sessions.size() >= maxSessions) {
        const auto oldest = std::min_element(m_sessions.begin(), m_sessions.end(),
            [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
        m_sessions.erase(oldest);
    }
    session->order = ++m_next;
    session->id = u"ps-"_s + QString::number(session->order);
    pauseOthers(*session, now);
    if (m_openOutput) {
        session->output = m_openOutput(program);
    }
    Session& made = *session;
    m_sessions[made.id] = std::move(session);
    return state(made, now);
}

OrFailure<PlaybackSessionState> PlaybackSessions::command(const QString& sessionId, const QString& command)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(sessionId);
    if (found == m_sessions.end()) {
        return sessionMissing();
    }
    Session& session = *found->second;
    const qint64 now = m_clock();
    settle(session, now);
    if (command == u"prepare"_s) {
        if (!session.moving()) {
            session.status = Status::ready;
        }
    } else if (command == u"play"_s) {
        if (session.status != Status::playing) {
            session.positionMs = session.position(now) >= session.durationMs ? 0 : session.position(now);
            session.markMs = now;
            session.status = Status::playing;
            session.started = true;
            pauseOthers(session, now);
            if (session.output) {
                session.output->start(session.positionMs);
            }
        }
    } else if (command == u"pause"_s) {
        if (session.moving()) {
            session.positionMs = session.position(now);
            session.status = Status::paused;
            session.halt();
        }
    } else if (command == u"stop"_s) {
        session.halt();
        session.status = Status::stopped;
        session.positionMs = 0;
    } else if (command == u"fade"_s) {
        if (session.status == Status::playing) {
            session.positionMs = session.position(now);
            session.markMs = now;
            session.fadeEndMs = now + std::min(fadeMs, session.durationMs - session.positionMs);
            session.status = Status::fading;
            if (session.output) {
                session.output->fadeOut(fadeMs);
            }
        } else if (session.status != Status::fading) {
            // Nothing sounds, so there is nothing to fade: the song just stops.
            session.halt();
            session.status = Status::stopped;
            session.positionMs = 0;
        }
    } else {
        return EngineFailure { 400, u"INVALID_REQUEST"_s, u"Unknown playback command."_s, {} };
    }
    return state(session, now);
}

OrFailure<PlaybackSessionState> PlaybackSessions::status(const QString& sessionId)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(sessionId);
    if (found == m_sessions.end()) {
        return sessionMissing();
    }
    const qint64 now = m_clock();
    settle(*found->second, now);
    return state(*found->second, now);
}

OrFailure<PlaybackSessionState> PlaybackSessions::close(const QString& sessionId)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(sessionId);
    if (found == m_sessions.end()) {
        return sessionMissing();
    }
    std::unique_ptr<Session> session = std::move(found->second);
    m_sessions.erase(found);
    const qint64 now = m_clock();
    settle(*session, now);
    session->positionMs = session->position(now);
    session->status = Status::stopped;
    session->halt();
    // The driver's name outlives the output, for the last reply.
    const QString driver = session->output ? session->output->driverName() : QString::fromUtf8(silentDriverName);
    session->output.reset();
    session->closed = true;
    PlaybackSessionState last = state(*session, now);
    last.driver = driver;
    last.safety->hardwareOpened = false;
    return last;
}

} // namespace cvl::helper
