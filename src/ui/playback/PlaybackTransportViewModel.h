#pragma once

// The engine's transport preview: creates a playback session over a local stems folder (on the
// machine's default sound device, which the engine replaces with a silent preview where there is
// none, and says so in the session's driver), sends it prepare, play, pause, stop and
// fade, refreshes its status and disposes of it. It keeps the engine's latest view of the session,
// derives its own transport state from the session status, and turns every failure into one
// user-facing text. When the engine's clipping gate refuses a session it keeps the safe gain the
// engine names, to be offered as the next route probe gain.
//
// One operation at a time: `perform` refuses to start while one runs. While the session plays or
// fades its status is fetched every `followInterval` on the view model's clock, so the position and
// section move as the engine's do; the user's own operations take precedence over a fetch in flight.
// Main thread only.

#include "ui/playback/PlaybackViewModelCore.h"

#include "engine/client/EngineClientInterfaces.h"
#include "support/async/CancellationToken.h"
#include "protocol/playback/PlaybackReadinessResult.h"
#include "protocol/playback/PlaybackSessionCreateRequest.h"
#include "protocol/playback/PlaybackSessionEndpointResponse.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace cvl {
class Clock;
}

class PlaybackTransportViewModel final : public PlaybackViewModelCore {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The playback readiness screen makes its view models")

    /// The state's label: the running label while an operation runs, else "Idle", "Created", ...
    Q_PROPERTY(QString stateLabel READ stateLabel NOTIFY stateChanged)
    Q_PROPERTY(bool hasRequiredSafeGain READ hasRequiredSafeGain NOTIFY gainGateChanged)
    /// "Uses the engine-returned required safe gain: -9.50 dB".
    Q_PROPERTY(QString requiredSafeGainTooltip READ requiredSafeGainTooltip NOTIFY gainGateChanged)
    Q_PROPERTY(bool canCreateSession READ canCreateSession NOTIFY enablingChanged)
    Q_PROPERTY(bool canSendCommands READ canSendCommands NOTIFY enablingChanged)
    /// Empty when there is no note.
    Q_PROPERTY(QString verifiedGainNote READ verifiedGainNoteText NOTIFY sessionChanged)
    /// The four output notice rows {label, text, reported}: driver, real output, hardware, started.
    Q_PROPERTY(QVariantList noticeRows READ noticeRows NOTIFY sessionChanged)
    /// The 22 session detail rows.
    Q_PROPERTY(QVariantList sessionRows READ sessionRows NOTIFY detailsChanged)

public:
    enum class StateKind { running, error, idle, created, ready, playing, paused, stopped, fading, disposed };
    using State = PlaybackState<StateKind>;

    using Action = std::function<QCoro::Task<>(PlaybackTransportViewModel&)>;

    // A command sent to the engine for the current session: the panel's button, the label shown
    // while it runs, and the client call it forwards the session identifier to.
    struct SessionCommandEntry {
        const char16_t* button;
        QString (*runningLabel)();
        QCoro::Task<PlaybackSessionEndpointResponse> (PlaybackTransportClienting::*call)(QString sessionID);
    };
    using SessionCommand = const SessionCommandEntry*;
    // The seven session commands; `&PlaybackTransportViewModel::play` names one.
    static const SessionCommandEntry prepare;
    static const SessionCommandEntry play;
    static const SessionCommandEntry pause;
    static const SessionCommandEntry stop;
    static const SessionCommandEntry fade;
    static const SessionCommandEntry refreshStatus;
    static const SessionCommandEntry dispose;

    // How often a playing or fading session's status is fetched.
    static constexpr std::chrono::milliseconds followInterval { 500 };

    // `clock` times the following of a playing session (default: the system clock); it outlives
    // the view model.
    explicit PlaybackTransportViewModel(std::shared_ptr<PlaybackTransportClienting> client,
        QObject* parent = nullptr, cvl::Clock* clock = nullptr);
    // The client later calls go to (one under way keeps its own).
    void setClient(std::shared_ptr<PlaybackTransportClienting> client) { m_client = std::move(client); }
    ~PlaybackTransportViewModel() override;

    [[nodiscard]] const State& state() const { return m_state; }
    // The running label, "Error", or the state's title ("Idle", "Created", ...).
    [[nodiscard]] QString stateLabel() const;
    [[nodiscard]] bool isRunning() const override { return m_state.kind == StateKind::running; }
    [[nodiscard]] const std::optional<PlaybackSessionState>& session() const { return m_session; }
    [[nodiscard]] std::optional<double> requiredSafeGainDbFromLastError() const { return m_requiredSafeGainDb; }
    [[nodiscard]] const std::optional<QString>& lastTransportGainGateMode() const { return m_lastGateMode; }
    [[nodiscard]] bool hasRequiredSafeGain() const { return m_requiredSafeGainDb.has_value(); }
    [[nodiscard]] QString requiredSafeGainTooltip() const;

    [[nodiscard]] bool canCreateSession() const;
    [[nodiscard]] bool canSendCommands() const;
    // The notice rows, from what the session reports; none (shown as "Not reported") without it.
    [[nodiscard]] std::optional<QString> driverText() const;
    [[nodiscard]] std::optional<QString> realAudioOutputText() const;
    [[nodiscard]] std::optional<QString> hardwareOpenedText() const;
    [[nodiscard]] std::optional<QString> playbackStartedText() const;
    [[nodiscard]] std::optional<QString> verifiedGainNote() const;
    [[nodiscard]] QString verifiedGainNoteText() const { return verifiedGainNote().value_or(QString()); }
    [[nodiscard]] QVariantList noticeRows() const;
    [[nodiscard]] QVariantList sessionRows() const;

    // The frame around every transport operation; never fails.
    QCoro::Task<> perform(QString label, Action action);
    // Throw PlaybackInputError or the client's error.
    QCoro::Task<> createSession();
    [[nodiscard]] PlaybackSessionCreateRequest makeCreateRequest() const;
    // Sends the command for the current session; refuses without one before the engine is asked.
    QCoro::Task<> runSessionCommand(SessionCommand command);
    void handleSessionResponse(const PlaybackSessionEndpointResponse& response);
    void applyStatus(const std::optional<PlaybackSessionStatus>& status);
    // A readiness result's safe play gain as the route probe gain; false (and an error text) without one.
    bool applySafeGain(const PlaybackReadinessResult* result);
    // The gain the engine's clipping gate asked for as the route probe gain.
    Q_INVOKABLE bool applyRequiredSafeGain();

    // A transport button of the panel: "create", "prepare", "play", "pause", "stop", "fade",
    // "dispose" or "refresh". Starts the operation from the event queue and returns at once.
    Q_INVOKABLE void press(const QString& button);

Q_SIGNALS:
    void sessionChanged();
    void gainGateChanged();
    void enablingChanged();
    void detailsChanged();

private:
    void showRunning(QString label) override;
    void showError(QString message) override;
    void setState(State state);
    void setSession(std::optional<PlaybackSessionState> session);
    void setGainGate(std::optional<double> requiredSafeGainDb, std::optional<QString> gateMode);
    // Whether the engine moves the session on by itself (it plays or fades).
    [[nodiscard]] bool sessionMoves() const;
    // Starts following the session unless already following it.
    void followSession();
    // Fetches the session's status every `followInterval` while it moves; a fetch that the user's
    // own operation overtook is dropped.
    QCoro::Task<> followWhileMoving(cvl::CancellationToken token);

    std::shared_ptr<PlaybackTransportClienting> m_client;
    cvl::Clock& m_clock;
    cvl::CancellationSource m_following;
    bool m_isFollowing = false;
    // Counts the user's operations: a status fetched before the latest one began is out of date.
    quint64 m_operations = 0;
    State m_state;
    std::optional<PlaybackSessionState> m_session;
    std::optional<double> m_requiredSafeGainDb;
    std::optional<QString> m_lastGateMode;
};
