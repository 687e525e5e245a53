#pragma once

// The engine status card and the header's badge: the engine's state, its health, the Planning
// Center connection, the notice when something needs attention, and the restart. The restart is
// also the one the Planning Center card's refresh waits for.

#include "ui/settings/SettingsTone.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <optional>

class SettingsView;

class SettingsEngineCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings screen owns its cards")

    Q_PROPERTY(QString engineBadgeText READ engineBadgeText NOTIFY engineChanged)
    Q_PROPERTY(SettingsTone::Tone engineBadgeColor READ engineBadgeColor NOTIFY engineChanged)
    Q_PROPERTY(QString engineStatusText READ engineStatusText NOTIFY engineChanged)
    Q_PROPERTY(QString healthText READ healthText NOTIFY engineChanged)
    // A key, "" when no notice is shown.
    Q_PROPERTY(QString attentionMessage READ attentionMessageText NOTIFY engineChanged)
    Q_PROPERTY(QString pcoStatusText READ pcoStatusText NOTIFY engineChanged)
    Q_PROPERTY(SettingsTone::Tone pcoStatusColor READ pcoStatusColor NOTIFY engineChanged)
    Q_PROPERTY(bool isRestartingEngine READ isRestartingEngine NOTIFY engineChanged)
    Q_PROPERTY(bool isRestartDisabled READ isRestartDisabled NOTIFY engineChanged)
    // Drawn faded while a generation is queued or running.
    Q_PROPERTY(bool isRestartFaded READ isJobActive NOTIFY engineChanged)
    // Whether the lifecycle counts as ready (the screen animates when this flips).
    Q_PROPERTY(bool isEngineReady READ isEngineReady NOTIFY engineChanged)

public:
    using Tone = SettingsTone::Tone;

    // Reads the engine from `screen`'s app state and restarts it through `screen`'s environment;
    // `screen` owns the card.
    explicit SettingsEngineCard(SettingsView& screen);

    [[nodiscard]] QString engineBadgeText() const;
    [[nodiscard]] Tone engineBadgeColor() const;
    [[nodiscard]] QString engineStatusText() const;
    [[nodiscard]] QString healthText() const;
    [[nodiscard]] std::optional<QString> attentionMessage() const;
    [[nodiscard]] QString attentionMessageText() const { return attentionMessage().value_or(QString()); }
    [[nodiscard]] QString pcoStatusText() const;
    [[nodiscard]] Tone pcoStatusColor() const;
    [[nodiscard]] bool isRestartingEngine() const { return m_isRestartingEngine; }
    // A generation is queued or running.
    [[nodiscard]] bool isJobActive() const;
    [[nodiscard]] bool isRestartDisabled() const { return isJobActive() || m_isRestartingEngine; }
    [[nodiscard]] bool isEngineReady() const;
    Q_INVOKABLE void restartEngine();
    // Restarts unless a restart from this screen is already running.
    QCoro::Task<> restartEngineFromSettings();

Q_SIGNALS:
    void engineChanged();
    // A restart from this screen began or ended.
    void restartingChanged();

private:
    void setRestarting(bool restarting);

    SettingsView& m_screen;
    bool m_isRestartingEngine = false;
};
