#pragma once

// The start-up failure screen's decisions: whether the window shows it instead of the root view
// (the helper is missing or its seal is broken, and the engine has never been ready in this run),
// the message, the diagnostics panel's rows and the last log lines. Follows the app state live.

#include "protocol/EngineStructuredErrorPayload.h"
#include "state/DiagnosticsSnapshot.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

class CorvaluneAppState;

class StartupFailureModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The app state followed; none never shows the screen.
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    /// Whether the window shows the failure screen instead of the root view.
    Q_PROPERTY(bool shouldShowStartupFailure READ shouldShowStartupFailure NOTIFY changed)
    /// The latest error's description.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    /// The diagnostics panel's rows, each one formatted text (11, or 12 with a latest failure).
    Q_PROPERTY(QStringList diagnosticRows READ diagnosticRows NOTIFY changed)
    /// The last 20 log lines, oldest first, as "[source] message".
    Q_PROPERTY(QStringList logRows READ logRows NOTIFY changed)

public:
    static constexpr int kShownLogLines = 20;

    explicit StartupFailureModel(QObject* parent = nullptr);

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState);

    [[nodiscard]] bool shouldShowStartupFailure() const;
    [[nodiscard]] QString message() const;
    [[nodiscard]] QStringList diagnosticRows() const;
    [[nodiscard]] QStringList logRows() const;

    // A missing helper or a broken seal, by the raw error code in any case.
    [[nodiscard]] static bool isStartupBlockingError(const std::optional<EngineStructuredErrorPayload>& error);
    // `healthLine` stands for the snapshot's health check text, which the engine host writes in
    // English (engineHealthLine); `latestError` names the latest failure in the user's words while
    // it is the snapshot's latest failure (latestFailureUserText).
    [[nodiscard]] static QStringList diagnosticRows(const DiagnosticsSnapshot& diagnostics, const QString& healthLine,
        const std::optional<EngineStructuredErrorPayload>& latestError = std::nullopt);
    [[nodiscard]] static QStringList logRows(const DiagnosticsSnapshot& diagnostics);

Q_SIGNALS:
    void appStateChanged();
    void changed();

private:
    QPointer<CorvaluneAppState> m_appState;
};
