import QtQuick
import QtQuick.Templates as T
import Corvalune.Theme
import Corvalune.Common
import Corvalune.App
import Corvalune.Plans
import Corvalune.Settings
import Corvalune.Playback
import Corvalune.Onboarding
import Corvalune.Templates
import Corvalune.SetBuilder
import Corvalune.Generate

// The root of everything in the main window below the update banner: exactly one screen, chosen
// by the app state's `currentScreen`, and the three sheets bound to the app state's flags.
// Screens change only by writing `currentScreen`; nothing here keeps a history of screens.
//
// How a screen plugs in: each screen has ONE Component below, marked with its name. Replace the
// ScreenPlaceholder inside your Component with your screen (import your module at the top and
// add its QML plugin to corvalune_app's DEPS in src/app/CMakeLists.txt). Take what the screen
// needs from `root.app` / `root.appState` and the payload from `switcher.currentScreen`
// (serviceTypeID, planID, planTitle, planDates, templateID, ...). A screen is built afresh on
// every change of the screen value, payload included. Sheets plug in the same way, inside their
// Sheet at the bottom. Edit only your own Component.
Item {
    id: root

    /// The composition root with every service; none in design previews.
    property CorvaluneApp app: null
    readonly property CorvaluneAppState appState: root.app ? root.app.appState : null

    ContentViewModel {
        id: switcher

        appState: root.appState
    }

    Loader {
        id: screenLoader

        objectName: "screenLoader"
        anchors.fill: parent
        sourceComponent: root.componentFor(switcher.shownScreen)

        // The component the shown screen was built from: another kind of screen is built once by the
        // change of component, the same kind with a new value (another plan) by switching the loader
        // off and on. Doing both would build the new screen twice, and run its loading twice.
        property Component builtComponent: null
        Component.onCompleted: builtComponent = sourceComponent

        // A new screen value (another plan included) builds the screen afresh, faded in.
        Connections {
            target: switcher
            function onScreenRevisionChanged() {
                const next = root.componentFor(switcher.shownScreen);
                if (next === screenLoader.builtComponent) {
                    screenLoader.active = false;
                    screenLoader.active = true;
                }
                screenLoader.builtComponent = next;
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

    function componentFor(shown) {
        switch (shown) {
        case ContentViewModel.ShownScreen.servicePlanGenerate: return generateScreen;
        case ContentViewModel.ShownScreen.ctSetupQuestions: return ctSetupQuestionsScreen;
        case ContentViewModel.ShownScreen.progress: return progressScreen;
        case ContentViewModel.ShownScreen.connect: return connectScreen;
        case ContentViewModel.ShownScreen.pcoSetup: return pcoSetupScreen;
        case ContentViewModel.ShownScreen.setupWorkspace: return setupWorkspaceScreen;
        case ContentViewModel.ShownScreen.modePicker: return modePickerScreen;
        case ContentViewModel.ShownScreen.service: return serviceScreen;
        case ContentViewModel.ShownScreen.manualSetGenerate: return manualSetGenerateScreen;
        case ContentViewModel.ShownScreen.playbackReadiness: return playbackReadinessScreen;
        }
        return connectScreen;
    }

    // ---- generate: the generation screen for a plan (src/ui/generate) ----
    Component {
        id: generateScreen
        GenerateScreen {
            id: planGenerate

            objectName: "generateScreen"
            appState: root.appState
            // One controller per screen: the factory hands this screen the same one again when the
            // payload's binding re-evaluates while the switch is replacing the screen.
            controller: root.app.makePlanGenerateView(switcher.currentScreen.serviceTypeID,
                switcher.currentScreen.planID, switcher.currentScreen.planTitle,
                switcher.currentScreen.planDates, planGenerate)
            pcoSetupComponent: Component {
                PCOSetupView { appState: root.appState; hasDismissAction: true }
            }
        }
    }

    // ---- ctSetupQuestions: the custom-template questions (src/ui/templates) ----
    Component {
        id: ctSetupQuestionsScreen
        CTSetupQuestionsSheet { objectName: "ctSetupQuestionsScreen"; screenValue: switcher.currentScreen }
    }

    // ---- progress: progress and result (src/ui/plans) ----
    Component {
        id: progressScreen
        ProgressScreen {
            objectName: "progressScreen"
            view: ProgressView {
                planTitle: switcher.currentScreen.planTitle
                appModel: root.appState
                outputPathManager: root.app ? root.app.outputPathManager : null
                stemsPathManager: root.app ? root.app.stemsPathManager : null
                generation: ProgressGenerationAdapter {
                    viewModel: root.app ? root.app.generationViewModel : null
                }
            }
        }
    }

    // ---- connect: sign-in (src/ui/onboarding) ----
    Component {
        id: connectScreen
        ConnectView { objectName: "connectScreen"; appState: root.appState }
    }

    // ---- pcoSetup: Planning Center setup (src/ui/onboarding) ----
    Component {
        id: pcoSetupScreen
        PCOSetupView { objectName: "pcoSetupScreen"; appState: root.appState }
    }

    // ---- setupWorkspace: the setup workspace (src/ui/onboarding) ----
    Component {
        id: setupWorkspaceScreen
        SetupWorkspaceView {
            objectName: "setupWorkspaceScreen"
            appState: root.appState
            stemsPathManager: root.app ? root.app.stemsPathManager : null
        }
    }

    // ---- modePicker (also customTemplateStub, customTemplateConfirm): mode picker (src/ui/templates) ----
    Component {
        id: modePickerScreen
        ModePickerView { objectName: "modePickerScreen"; appState: root.appState }
    }

    // ---- playbackReadiness: create playback from stems (src/ui/playback); the app menu opens it ----
    Component {
        id: playbackReadinessScreen
        PlaybackReadinessScreen { objectName: "playbackReadinessScreen"; appModel: root.appState }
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
        // "Continue to Generate": the screen's primary action, when the screen can still take it.
        onPrimaryActionRequested: {
            const controller = root.shownGenerateController();
            if (controller !== null && !controller.isPrimaryActionDisabled)
                controller.performPrimaryAction();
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

    // ---- service: the plans list (src/ui/plans) ----
    Component {
        id: serviceScreen
        PlansScreen {
            objectName: "serviceScreen"
            appState: root.appState
            pcoSetupComponent: Component {
                PCOSetupView { appState: root.appState; hasDismissAction: true }
            }
        }
    }

    // ---- manualSetBuilder: the generation screen in manual mode (src/ui/generate) ----
    Component {
        id: manualSetGenerateScreen
        GenerateScreen {
            id: manualGenerate

            objectName: "manualSetGenerateScreen"
            appState: root.appState
            controller: root.app.makeManualGenerateView(manualGenerate)
            pcoSetupComponent: Component {
                PCOSetupView { appState: root.appState; hasDismissAction: true }
            }
        }
    }

    // ---- Sheets: each open while its flag is true; closing writes false back ----

    // ---- isShowingSettings: settings (src/ui/settings) ----
    Sheet {
        id: settingsSheet

        objectName: "settingsSheet"
        flagTarget: root.appState
        flagName: "isShowingSettings"
        wantedWidth: 640
        wantedHeight: 700

        // Built afresh for every presentation: the screen starts from its initial state.
        Item {
            implicitWidth: Math.min(root.width - 16, 640)
            implicitHeight: Math.min(root.height - 16, 700)

            Loader {
                objectName: "settingsScreen"
                anchors.fill: parent
                active: settingsSheet.presented
                sourceComponent: SettingsSheet {
                    appState: root.appState
                    stemsPathManager: root.app ? root.app.stemsPathManager : null
                    fileAccessManager: root.app ? root.app.fileAccessManager : null
                    additionalLibrariesManager: root.app ? root.app.additionalLibrariesManager : null
                }
            }
        }
    }

    // ---- isShowingOnboarding: onboarding pages (src/ui/onboarding) ----
    Sheet {
        id: onboardingSheet

        objectName: "onboardingSheet"
        flagTarget: root.appState
        flagName: "isShowingOnboarding"
        wantedWidth: 520
        wantedHeight: 640
        // Only the app state closes it (finishing or skipping the pages).
        closePolicy: T.Popup.NoAutoClose

        Item {
            implicitWidth: Math.min(root.width - 16, 520)
            implicitHeight: Math.min(root.height - 16, 640)

            Loader {
                objectName: "onboardingScreen"
                anchors.fill: parent
                active: onboardingSheet.presented
                sourceComponent: OnboardingView { appState: root.appState }
            }
        }
    }

    // ---- isShowingSetupWizard: setup wizard (src/ui/onboarding) ----
    Sheet {
        id: setupWizardSheet

        objectName: "setupWizardSheet"
        flagTarget: root.appState
        flagName: "isShowingSetupWizard"
        wantedWidth: 560
        wantedHeight: 700
        // Only the wizard's own buttons close it, through the app state.
        closePolicy: T.Popup.NoAutoClose

        Item {
            implicitWidth: Math.min(root.width - 16, 560)
            implicitHeight: Math.min(root.height - 16, 700)

            Loader {
                objectName: "setupWizardScreen"
                anchors.fill: parent
                active: setupWizardSheet.presented
                sourceComponent: SetupWizardView { appState: root.appState }
            }
        }
    }

    // ---- The guided tour: its targets' frames, its triggers and its overlay ----
    TourController {
        id: tour

        objectName: "tourController"
        appState: root.appState
        rootItem: root
    }

    Component.onCompleted: tour.rootShown()
    Component.onDestruction: tour.rootHidden()

    Loader {
        id: tourOverlay

        objectName: "tourOverlay"
        anchors.fill: parent
        z: 100
        active: root.appState !== null && (root.appState.isShowingTour || opacity > 0)
        opacity: root.appState !== null && root.appState.isShowingTour ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }

        sourceComponent: OnboardingTour {
            appState: root.appState
            spotlightFrames: tour.tourFrames
        }
    }
}
