#pragma once

// The inputs and the outcome of one playback-readiness check of a local stems folder: it turns
// the inputs into a readiness request (validating them on the way), sends it through the engine
// client, and keeps the engine's reply or one user-facing error text. It also offers the safe
// playback gain a headroom sweep found as the next route probe gain.
//
// One check at a time: a check started while one runs does nothing. Main thread only; the view
// model holds no task, so a check still running when it goes away ends without effect.
//
// Besides its own fields it publishes what the readiness result panel shows, derived from the
// state and the reply on every read (`PlaybackReadinessPanel`).

#include "ui/playback/PlaybackViewModelCore.h"

#include "engine/client/EngineClientInterfaces.h"
#include "protocol/playback/PlaybackReadinessEndpointResponse.h"
#include "protocol/playback/PlaybackReadinessRequest.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

class PlaybackReadinessViewModel final : public PlaybackViewModelCore {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The playback readiness screen makes its view models")

    /// Whether the engine reads the manifest file at `manifestPath` (else it builds one from the stems).
    Q_PROPERTY(bool explicitManifestMode READ explicitManifestMode WRITE setExplicitManifestMode NOTIFY sourceModeChanged)
    Q_PROPERTY(QString manifestPath READ manifestPath WRITE setManifestPath NOTIFY manifestPathChanged)
    Q_PROPERTY(bool runHeadroomSweep READ runHeadroomSweep WRITE setRunHeadroomSweep NOTIFY runHeadroomSweepChanged)
    /// "idle", "running", "pass", "warning", "fail" or "error".
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    Q_PROPERTY(bool canRunCheck READ canRunCheck NOTIFY canRunCheckChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY responseChanged)
    Q_PROPERTY(bool hasGainSuggestion READ hasGainSuggestion NOTIFY responseChanged)
    Q_PROPERTY(QString manifestDisplayText READ manifestDisplayText NOTIFY manifestPathChanged)

    // The result panel.
    Q_PROPERTY(QString statusWord READ statusWord NOTIFY stateChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY stateChanged)
    Q_PROPERTY(QString verdictLine READ verdictLine NOTIFY responseChanged)
    /// Thirteen tiles {label, text}, or none without a summary.
    Q_PROPERTY(QVariantList summaryTiles READ summaryTiles NOTIFY responseChanged)
    Q_PROPERTY(QVariantList manifestSourceRows READ manifestSourceRows NOTIFY responseChanged)
    Q_PROPERTY(QVariantList manifestRows READ manifestRows NOTIFY responseChanged)
    Q_PROPERTY(QVariantList sectionRows READ sectionRows NOTIFY responseChanged)
    /// {name, timing} per preview element; empty when the card ends otherwise.
    Q_PROPERTY(QVariantList sectionPreview READ sectionPreview NOTIFY responseChanged)
    /// "No section summary returned." when neither a preview nor names came; else empty.
    Q_PROPERTY(QString sectionsEmptyText READ sectionsEmptyText NOTIFY responseChanged)
    Q_PROPERTY(QVariantList stemsRows READ stemsRows NOTIFY responseChanged)
    Q_PROPERTY(QVariantList routingRows READ routingRows NOTIFY responseChanged)
    Q_PROPERTY(QVariantList gainRows READ gainRows NOTIFY responseChanged)
    /// {severity, color, code, message, recommendation, hasRecommendation} per issue.
    Q_PROPERTY(QVariantList issues READ issues NOTIFY responseChanged)
    Q_PROPERTY(QVariantList recommendationRows READ recommendationRows NOTIFY responseChanged)
    Q_PROPERTY(QVariantList diagnosticsRows READ diagnosticsRows NOTIFY responseChanged)

public:
    enum class SourceMode { autoFromStems, explicitManifest };
    Q_ENUM(SourceMode)

    enum class StateKind { error, idle, running, pass, warning, fail };
    using State = PlaybackState<StateKind>;

    explicit PlaybackReadinessViewModel(std::shared_ptr<TypedEngineClienting> client, QObject* parent = nullptr);
    // The client later checks go to (one under way keeps its own).
    void setClient(std::shared_ptr<TypedEngineClienting> client) { m_client = std::move(client); }
    ~PlaybackReadinessViewModel() override;

    [[nodiscard]] SourceMode sourceMode() const { return m_sourceMode; }
    void setSourceMode(SourceMode mode);
    [[nodiscard]] bool explicitManifestMode() const { return m_sourceMode == SourceMode::explicitManifest; }
    void setExplicitManifestMode(bool on);
    [[nodiscard]] const QString& manifestPath() const { return m_manifestPath; }
    void setManifestPath(const QString& path);
    [[nodiscard]] bool runHeadroomSweep() const { return m_runHeadroomSweep; }
    void setRunHeadroomSweep(bool on);
    [[nodiscard]] const std::optional<QString>& outputDevice() const { return m_outputDevice; }
    void setOutputDevice(std::optional<QString> device);

    [[nodiscard]] const State& state() const { return m_state; }
    [[nodiscard]] QString stateName() const;
    [[nodiscard]] bool isRunning() const override { return m_state.kind == StateKind::running; }
    [[nodiscard]] const std::optional<PlaybackReadinessEndpointResponse>& response() const { return m_response; }

    // The readiness of the reply's data, whatever its `ok` says.
    [[nodiscard]] const PlaybackReadinessResult* result() const;
    [[nodiscard]] bool hasResult() const { return result() != nullptr; }
    // The reply data's manifest source, else the result's own.
    [[nodiscard]] std::optional<PlaybackReadinessManifestSource> manifestSource() const;
    [[nodiscard]] bool canRunCheck() const;
    [[nodiscard]] bool hasGainSuggestion() const;
    [[nodiscard]] QString manifestDisplayText() const;

    // Runs one check; never fails (failures end in the error state).
    QCoro::Task<> runCheck();
    // Throws PlaybackInputError.
    [[nodiscard]] PlaybackReadinessRequest makeRequest() const;
    // The result's safe play gain as the route probe gain; false (and an error text) without one.
    Q_INVOKABLE bool applySafePlaybackGain();

    [[nodiscard]] QString statusWord() const;
    [[nodiscard]] QColor statusColor() const;
    [[nodiscard]] QString verdictLine() const;
    [[nodiscard]] QVariantList summaryTiles() const;
    [[nodiscard]] QVariantList manifestSourceRows() const;
    [[nodiscard]] QVariantList manifestRows() const;
    [[nodiscard]] QVariantList sectionRows() const;
    [[nodiscard]] QVariantList sectionPreview() const;
    [[nodiscard]] QString sectionsEmptyText() const;
    [[nodiscard]] QVariantList stemsRows() const;
    [[nodiscard]] QVariantList routingRows() const;
    [[nodiscard]] QVariantList gainRows() const;
    [[nodiscard]] QVariantList issues() const;
    [[nodiscard]] QVariantList recommendationRows() const;
    [[nodiscard]] QVariantList diagnosticsRows() const;

Q_SIGNALS:
    void sourceModeChanged();
    void manifestPathChanged();
    void runHeadroomSweepChanged();
    void outputDeviceChanged();
    void responseChanged();
    void canRunCheckChanged();

private:
    void showRunning(QString label) override;
    void showError(QString message) override;
    void setState(State state);
    void setResponse(std::optional<PlaybackReadinessEndpointResponse> response);
    void applyReply(const PlaybackReadinessEndpointResponse& reply);

    std::shared_ptr<TypedEngineClienting> m_client;
    SourceMode m_sourceMode = SourceMode::autoFromStems;
    QString m_manifestPath;
    bool m_runHeadroomSweep = false;
    std::optional<QString> m_outputDevice;
    State m_state;
    std::optional<PlaybackReadinessEndpointResponse> m_response;
};
