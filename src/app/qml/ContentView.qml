import QtQuick
import QtQuick.Templates as T
import Corvalune.Theme
import Corvalune.Common
import Corvalune.App

// The root of everything in the main window below the update banner: exactly one screen, chosen
// by the app state's `currentScreen`, and the three sheets bound to the app state's flags.
// Screens change only by writing `currentScreen`; nothing here keeps a history of screens.
//
// How a screen plugs in: each screen is a page document of its own beside this one
// (<Name>Page.qml), named in pageFor() below and loaded only when it is first shown, so that the
// window's first frame waits for the first screen alone. A page's root is the screen itself, with
// two required properties: `host` (this view: take `host.app` / `host.appState`) and `forScreen`
// (the screen value with its payload: serviceTypeID, planID, planTitle, planDates, templateID,
// ...). A screen is built afresh on every change of the screen value, payload included. Sheets'
// contents are pages too (LazyPage), built for each presentation. Import your module in your page
// and add its QML plugin to corvalune_app's DEPS in src/app/CMakeLists.txt.
Item {
    id: root

    /// The composition root with every service; none in design previews.
    property CorvaluneApp app: null
    readonly property CorvaluneAppState appState: root.app ? root.app.appState : null

    /// Whether the shown screen is built and fully visible (not in the middle of its fade).
    readonly property bool contentShown: screenLoader.status === Loader.Ready && screenLoader.opacity === 1
    /// Set once the root view is complete: screen changes from then on fade in.
    property bool firstScreenBuilt: false

    ContentViewModel {
        id: switcher

        appState: root.appState
    }

    Loader {
        id: screenLoader

        objectName: "screenLoader"
        anchors.fill: parent

        // A new screen value (another plan included) builds the screen afresh, faded in. The
        // first screen is built when the view is complete and not faded: the window's first frame
        // shows it whole.
        Connections {
            target: switcher
            function onScreenRevisionChanged() {
                if (!root.firstScreenBuilt)
                    return;
                root.buildScreen();
                screenFade.restart();
            }
        }

        NumberAnimation {
            id: screenFade

            target: screenLoader
            property: "opacity"
            from: 0
            to: 1
            duration: 200
            easing.type: Easing.InOutQuad
        }
    }

    // Each screen is a document of its own (the *Page.qml files beside this one), loaded when it
    // is first shown: the screens never opened in a run are never compiled nor built. A page
    // takes the root view as `host` and the screen value it stands for as `forScreen`.
    function pageFor(shown) {
        switch (shown) {
        case ContentViewModel.ShownScreen.servicePlanGenerate: return "PlanGeneratePage.qml";
        case ContentViewModel.ShownScreen.ctSetupQuestions: return "CTSetupQuestionsPage.qml";
        case ContentViewModel.ShownScreen.progress: return "ProgressPage.qml";
        case ContentViewModel.ShownScreen.connect: return "ConnectPage.qml";
        case ContentViewModel.ShownScreen.pcoSetup: return "PCOSetupPage.qml";
        case ContentViewModel.ShownScreen.setupWorkspace: return "SetupWorkspacePage.qml";
        case ContentViewModel.ShownScreen.modePicker: return "ModePickerPage.qml";
        case ContentViewModel.ShownScreen.service: return "ServicePage.qml";
        case ContentViewModel.ShownScreen.manualSetGenerate: return "ManualGeneratePage.qml";
        case ContentViewModel.ShownScreen.playbackReadiness: return "PlaybackReadinessPage.qml";
        }
        return "ConnectPage.qml";
    }

    /// Builds the screen for the current screen value, afresh (the same page included).
    function buildScreen() {
        screenLoader.setSource(Qt.resolvedUrl(root.pageFor(switcher.shownScreen)),
                               { "host": root, "forScreen": switcher.currentScreen });
    }

    /// Opens the playback readiness screen.
    function showPlaybackReadiness() {
        switcher.showPlaybackReadiness();
    }

    // ---- the generate screen's Set Builder sheet (src/ui/setbuilder); the app menu opens it ----
    SetBuilderSheet {
        id: setBuilderSheet

        objectName: "setBuilderSheet"
        appModel: root.appState
        outputPathManager: root.app ? root.app.outputPathManager : null
        engineConnections: root.app ? root.app.engineConnections : null
        // "Continue to Generate": the screen's primary action, when the screen can still take it.
        onPrimaryActionRequested: {
            const controller = root.shownGenerateController();
            if (controller !== null)
                controller.continueToBuild();
        }
    }

    // The sheet belongs to the screen it was opened over.
    Connections {
        target: switcher
        function onScreenRevisionChanged() {
            setBuilderSheet.dismiss();
        }
    }

    /// The shown generate screen's controller (its GenerateView), or null.
    function shownGenerateController() {
        const screen = switcher.showsGenerateScreen ? screenLoader.item : null;
        return screen !== null && screen.controller !== undefined ? screen.controller : null;
    }

    /// Whether the Set Builder sheet can be opened: a generate screen is shown and its set has songs.
    readonly property bool canShowSetBuilder: root.shownGenerateController() !== null
                                              && root.shownGenerateController().hasSetSongs === true
    /// Why the Set Builder cannot open over the shown generate screen; "" when it can, or when no
    /// generate screen is shown.
    readonly property string setBuilderUnavailableReason: root.shownGenerateController() !== null
                                                           && !root.canShowSetBuilder
                                                           ? L10n.string("app.command.set_builder.needs_songs", L10n.revision)
                                                           : ""

    /// Opens the shown generate screen's Set Builder sheet with the screen's set.
    function showSetBuilder() {
        const controller = root.shownGenerateController();
        if (controller !== null)
            setBuilderSheet.presentFor(controller, !controller.isPrimaryActionDisabled);
    }

    // ---- Sheets: each open while its flag is true; closing writes false back ----

    // ---- isShowingSettings: settings (src/ui/settings) ----
    Sheet {
        id: settingsSheet

        objectName: "settingsSheet"
        flagTarget: root.appState !== null ? root.appState.navigation : null
        flagName: "isShowingSettings"

        // Built afresh for every presentation: the screen starts from its initial state. It lays
        // itself out in the window as the user sized it, up to its designed 640 by 700, and
        // never resizes the window: the user's size is theirs, before, during and after.
        Item {
            implicitWidth: Math.min(root.width - 16, 640)
            implicitHeight: Math.min(root.height - 16, 700)

            LazyPage {
                objectName: "settingsScreen"
                anchors.fill: parent
                page: "SettingsPage.qml"
                host: root
                shown: settingsSheet.presented
            }
        }
    }

    // ---- isShowingOnboarding: onboarding pages (src/ui/onboarding) ----
    Sheet {
        id: onboardingSheet

        objectName: "onboardingSheet"
        // Return anywhere on the pages presses their primary button, which has the focus at first.
        defaultButton: onboardingPage.item !== null ? onboardingPage.item.primaryButton : null
        initialFocusItem: defaultButton
        flagTarget: root.appState !== null ? root.appState.navigation : null
        flagName: "isShowingOnboarding"
        wantedWidth: 520
        wantedHeight: 640
        // Only the app state closes it (finishing or skipping the pages).
        closePolicy: T.Popup.NoAutoClose

        Item {
            implicitWidth: Math.min(root.width - 16, 520)
            implicitHeight: Math.min(root.height - 16, 640)

            LazyPage {
                id: onboardingPage

                objectName: "onboardingScreen"
                anchors.fill: parent
                page: "OnboardingPage.qml"
                host: root
                shown: onboardingSheet.presented
            }
        }
    }

    // ---- isShowingSetupWizard: setup wizard (src/ui/onboarding) ----
    Sheet {
        id: setupWizardSheet

        objectName: "setupWizardSheet"
        // Return anywhere on the pages presses their primary button, which has the focus at first.
        defaultButton: setupWizardPage.item !== null ? setupWizardPage.item.primaryButton : null
        initialFocusItem: defaultButton
        flagTarget: root.appState !== null ? root.appState.navigation : null
        flagName: "isShowingSetupWizard"
        wantedWidth: 560
        wantedHeight: 700
        // Only the wizard's own buttons close it, through the app state.
        closePolicy: T.Popup.NoAutoClose

        Item {
            implicitWidth: Math.min(root.width - 16, 560)
            implicitHeight: Math.min(root.height - 16, 700)

            LazyPage {
                id: setupWizardPage

                objectName: "setupWizardScreen"
                anchors.fill: parent
                page: "SetupWizardPage.qml"
                host: root
                shown: setupWizardSheet.presented
            }
        }
    }

    // ---- The guided tour: its targets' frames, its triggers and its overlay ----
    /// The guided tour's controller (its targets' frames), for the tour's overlay.
    readonly property TourController tourController: tour

    TourController {
        id: tour

        objectName: "tourController"
        appState: root.appState
        rootItem: root
    }

    Component.onCompleted: {
        root.buildScreen();
        root.firstScreenBuilt = true;
        tour.rootShown();
    }
    Component.onDestruction: tour.rootHidden()

    LazyPage {
        id: tourOverlay

        objectName: "tourOverlay"
        anchors.fill: parent
        z: 100
        shown: root.appState !== null && (root.appState.navigation.isShowingTour || opacity > 0)
        opacity: root.appState !== null && root.appState.navigation.isShowingTour ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        page: "TourOverlayPage.qml"
        host: root
    }
}
