#pragma once

// What the root view (ContentView.qml) decides: which screen stands for the app state's current
// screen value. Three values have no screen of their own and show another one: the manual set
// builder the generation screen in manual mode, and the two custom-template values the mode
// picker. The playback readiness value shows its own screen, which the app menu opens. Every
// change of the screen value, payload included, counts as a new screen (`screenRevision`), so the
// view builds it afresh and animates the change even when only the plan differs.

#include "state/Screen.h"

#include <QObject>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

class CorvaluneAppState;

class ContentViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The app state whose `currentScreen` is followed; none shows the sign-in screen.
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    /// The screen to show for the current screen value.
    Q_PROPERTY(ShownScreen shownScreen READ shownScreen NOTIFY currentScreenChanged)
    /// The current screen value itself, for the screens' payloads.
    Q_PROPERTY(Screen currentScreen READ currentScreen NOTIFY currentScreenChanged)
    /// Counts the changes of the screen value (payload included).
    Q_PROPERTY(int screenRevision READ screenRevision NOTIFY currentScreenChanged)
    /// Whether a generate screen (for a plan or for the hand-entered set) is shown: the app menu's
    /// Set Builder command opens that screen's Set Builder sheet.
    Q_PROPERTY(bool showsGenerateScreen READ showsGenerateScreen NOTIFY currentScreenChanged)

public:
    // The screens the root view can show; a screen value maps to exactly one.
    enum class ShownScreen {
        servicePlanGenerate,
        ctSetupQuestions,
        progress,
        connect,
        pcoSetup,
        setupWorkspace,
        modePicker,
        service,
        manualSetGenerate,
        playbackReadiness,
    };
    Q_ENUM(ShownScreen)

    explicit ContentViewModel(QObject* parent = nullptr);

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState);

    [[nodiscard]] Screen currentScreen() const;
    [[nodiscard]] ShownScreen shownScreen() const { return shownScreenFor(currentScreen().kind()); }
    [[nodiscard]] int screenRevision() const { return m_screenRevision; }
    [[nodiscard]] bool showsGenerateScreen() const;

    // Opens the playback readiness screen (the app menu's command); nothing without an app state.
    Q_INVOKABLE void showPlaybackReadiness();

    // The switch table of the root view.
    [[nodiscard]] static ShownScreen shownScreenFor(Screen::Kind kind);

Q_SIGNALS:
    void appStateChanged();
    void currentScreenChanged();

private:
    void screenValueChanged();

    QPointer<CorvaluneAppState> m_appState;
    int m_screenRevision = 0;
};
