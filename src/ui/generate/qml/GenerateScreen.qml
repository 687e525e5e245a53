import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvalune.Theme
import Corvalune.Common
import Corvalune.History
import Corvalune.Generate

// The generate screen: the header with the engine status and the toolbar, the column of cards
// (the plan's songs and their stems folder, or the hand-entered set; the template, the output
// folder and its note, the hand-entered set's stems folder, the options), the footer with the
// primary button; its alert, confirmation dialogs and sheets; and the setup-required block over
// everything while setup is missing.
// Everything it shows comes from its `GenerateView` controller and the controller's two song
// parts (`plan`, `manual`).
Item {
    id: root

    /// The central app state (a CorvaluneAppState).
    required property QtObject appState
    /// The screen's state and operations.
    required property GenerateView controller
    /// The Planning Center setup screen shown in the setup sheet; it asks to close by emitting
    /// `dismissRequested()`. Without one the sheet is not offered.
    property Component pcoSetupComponent: null
    /// Whether the screen starts its plan-song load when it appears (previews turn it off).
    property bool loadsOnAppear: true

    implicitWidth: 520
    implicitHeight: 700

    Component.onCompleted: {
        if (root.loadsOnAppear)
            root.controller.appear();
        Qt.callLater(_keys.takeKeys);
    }
    Component.onDestruction: root.controller.disappear()

    // Shown, the screen's Build has the keys with their ring, so Return builds with no Tab first:
    // the screen that came before took them away with it. A Build still busy with a start made on
    // arrival gets them once it can be pressed.
    QtObject {
        id: _keys

        property bool waiting: true
        readonly property bool buildEnabled: footerControls.mainAction.enabled

        onBuildEnabledChanged: if (waiting && buildEnabled) Qt.callLater(_keys.takeKeys)

        function takeKeys() {
            const window = root.Window.window;
            if (!waiting || window === null)
                return;
            // The setup block over everything gives them to its own action.
            if (root.controller.setupBlock.isShown) {
                waiting = false;
                return;
            }
            const active = window.activeFocusItem;
            // A dialog or sheet open over the screen, or a control reached already, keeps them.
            if (active !== null && (isInside(active, T.Overlay.overlay)
                    || (active !== root && isInside(active, root) && active.visible && active.enabled))) {
                waiting = false;
                return;
            }
            const build = footerControls.mainAction;
            if (!build.enabled || !build.visible)
                return;
            waiting = false;
            build.forceActiveFocus(Qt.TabFocusReason);
        }

        function isInside(item, ancestor) {
            for (let it = item; it !== null; it = it.parent) {
                if (it === ancestor)
                    return true;
            }
            return false;
        }
    }

    WindowBackground {
        anchors.fill: parent
        firstGlowOpacity: 0.06
    }

    ColumnLayout {
        anchors.fill: parent
        // Under the setup-required block nothing is in reach, by the mouse or by Tab.
        enabled: !root.controller.setupBlock.isShown
        spacing: 0

        // ---- Header ----
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 22 + 18
            color: Theme.ultraThinMaterial

            RowLayout {
                id: header

                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.leftMargin: Theme.screenPadding
                anchors.rightMargin: Theme.screenPadding
                anchors.topMargin: 22
                spacing: Theme.spacingM

                ColumnLayout {
                    Layout.alignment: Qt.AlignTop
                    Layout.fillWidth: true
                    spacing: 6

                    AppText {
                        Layout.fillWidth: true
                        text: L10n.string("generate.header.title", L10n.revision)
                        size: 24
                        weight: Theme.bold
                        wrapMode: Text.Wrap
                    }

                    // The plan and its dates each shown whole: side by side while they fit, the
                    // dates under the plan when they do not.
                    Flow {
                        id: subtitleRow

                        Layout.fillWidth: true
                        Layout.preferredWidth: 0
                        Layout.minimumWidth: 0
                        spacing: 8

                        AppText {
                            id: subtitle

                            objectName: "generate.subtitle"
                            width: Math.min(implicitWidth, subtitleRow.width)
                            text: root.controller.isManualMode
                                ? L10n.string("generate.header.manual_subtitle", L10n.revision)
                                : root.controller.planTitle !== "" ? root.controller.planTitle
                                : L10n.string("generate.header.service_subtitle", L10n.revision)
                            textStyle: "subheadline"
                            color: Theme.grey(0.45)
                            wrapMode: Text.Wrap
                        }

                        Item {
                            visible: dates.visible && subtitle.lineCount === 1
                                && subtitle.width + dates.width + 3 + 2 * subtitleRow.spacing <= subtitleRow.width
                            width: 3
                            height: subtitle.implicitHeight

                            Rectangle {
                                anchors.centerIn: parent
                                width: 3
                                height: 3
                                radius: 1.5
                                color: Theme.grey(0.25)
                            }
                        }

                        AppText {
                            id: dates

                            objectName: "generate.dates"
                            width: Math.min(implicitWidth, subtitleRow.width)
                            visible: !root.controller.isManualMode && root.controller.planDates !== ""
                            text: root.controller.planDates
                            size: 12
                            weight: Theme.semibold
                            color: Theme.green
                            wrapMode: Text.Wrap
                        }
                    }
                }

                ColumnLayout {
                    Layout.alignment: Qt.AlignTop
                    spacing: 8

                    Row {
                        Layout.alignment: Qt.AlignRight
                        spacing: 6

                        AppButton {
                            objectName: "generate.history"
                            controlSize: "small"
                            text: L10n.string("history.title", L10n.revision)
                            onClicked: root.controller.header.showHistory()
                        }

                        AppButton {
                            objectName: "generate.settings"
                            controlSize: "small"
                            text: L10n.string("settings.title.plain", L10n.revision)
                            onClicked: root.controller.header.showSettings()
                        }
                    }

                    Badge {
                        objectName: "generate.engineStatus"
                        Layout.alignment: Qt.AlignRight
                        Layout.topMargin: 4
                        text: root.controller.header.engineStatusLabel
                        color: root.controller.header.engineStatusColor
                        fontSize: 10
                        fontWeight: Theme.bold
                        tracking: 0.6
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.grey(0.13)
        }

        // ---- The cards ----
        ScrollArea {
            id: scroll

            objectName: "generate.scroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: scrolled.height

            Item {
                id: scrolled

                width: scroll.width
                height: column.implicitHeight + 20 + 32

                ColumnLayout {
                    id: column

                    x: Theme.screenPadding
                    y: 20
                    width: parent.width - 2 * Theme.screenPadding
                    spacing: 20

                    ManualProjectNameCard {
                        objectName: "generate.projectNameCard"
                        Layout.fillWidth: true
                        visible: root.controller.isManualMode
                        projectName: root.controller.project.projectName
                        onProjectNameEdited: (name) => root.controller.project.projectName = name
                    }

                    // The hand-entered set's part exists on its own screen only, and its card with
                    // it (none before the screen has its controller).
                    Loader {
                        Layout.fillWidth: true
                        active: root.controller !== null && root.controller.manual !== null
                        visible: active

                        sourceComponent: ManualSetBuilderCard {
                            objectName: "generate.setBuilderCard"
                            controller: root.controller.manual
                            songs: root.controller.manual.rows
                            includeStems: root.controller.options.includeStems
                            onAddSong: root.controller.manual.beginAddSong()
                        }
                    }

                    PlanSongReviewCard {
                        objectName: "generate.planSongsCard"
                        Layout.fillWidth: true
                        visible: !root.controller.isManualMode
                        controller: root.controller.plan
                        planTitle: root.controller.planTitle
                        planDates: root.controller.planDates
                        songs: root.controller.plan.rows
                        isLoadingReviewSongs: root.controller.plan.isLoadingReviewSongs
                        reviewSongsError: root.controller.plan.reviewSongsError
                        includeStems: root.controller.options.includeStems
                        onChooseDifferentService: root.controller.chooseDifferentService()
                        onRetry: root.controller.plan.retryPlanSongs()
                    }

                    // The library the plan's songs are searched in, under them: a library that
                    // holds nothing for them is changed where that shows.
                    FolderCard {
                        objectName: "generate.planStemsFolderCard"
                        Layout.fillWidth: true
                        visible: !root.controller.isManualMode && root.controller.options.includeStems
                        kind: "stems"
                        effectivePath: root.controller.folders.stemsEffectivePath
                        onPickFolder: root.controller.folders.requestStemsFolder()
                        onClearFolder: root.controller.folders.clearStemsFolder()
                    }

                    TemplatePickerCard {
                        objectName: "generate.templateCard"
                        Layout.fillWidth: true
                        templateMode: root.controller.templateCard.templateMode
                        templateDisplayName: root.controller.templateCard.templateDisplayName
                        templateProjectDir: root.controller.templateCard.templateProjectDir
                        storedTemplateName: root.controller.templateCard.storedTemplateName
                        validationState: root.controller.templateCard.templateValidationState
                        validationSummary: root.controller.templateCard.templateValidationSummary
                        isPreparingCustomTemplate: root.controller.templateCard.isPreparingCustomTemplate
                        onSelectDefault: root.controller.templateCard.selectDefaultTemplate()
                        onSelectCustom: root.controller.templateCard.requestCustomTemplate()
                        onChooseAnother: root.controller.templateCard.requestCustomTemplate()
                    }

                    TemplatePlacementCard {
                        objectName: "generate.placementCard"
                        Layout.fillWidth: true
                        visible: root.controller.placement.shown
                        summary: root.controller.placement.summary
                        templateTracks: root.controller.placement.templateTracks
                        addedTracks: root.controller.placement.addedTracks
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        FolderCard {
                            objectName: "generate.outputFolderCard"
                            Layout.fillWidth: true
                            kind: "output"
                            effectivePath: root.controller.folders.outputEffectivePath
                            displayedOutputPath: root.controller.folders.displayedOutputPath
                            isUsingDefaultOutputFolder: root.controller.folders.isUsingDefaultOutputFolder
                            folderButtonTitle: root.controller.folders.folderButtonTitle
                            onPickFolder: root.controller.folders.requestOutputFolder()
                        }

                        AppText {
                            objectName: "generate.outputNote"
                            Layout.fillWidth: true
                            Layout.leftMargin: 4
                            Layout.rightMargin: 4
                            text: root.controller.folders.outputFolderNote
                            size: 12
                            color: root.controller.folders.outputEffectivePath !== "" ? Theme.grey(0.42) : Theme.amber
                            wrapMode: Text.Wrap
                        }

                        // The name the build writes, which may read otherwise than the plan or
                        // set list ("Night: 1/2" is saved as "Night 1-2").
                        AppText {
                            objectName: "generate.projectFileNote"
                            Layout.fillWidth: true
                            // A long name wraps in the column instead of widening it past its neighbour.
                            Layout.preferredWidth: 1
                            Layout.leftMargin: 4
                            Layout.rightMargin: 4
                            visible: text !== ""
                            text: root.controller.project.projectFileNote
                            size: 12
                            color: Theme.grey(0.42)
                            wrapMode: Text.Wrap
                        }
                    }

                    FolderCard {
                        objectName: "generate.stemsFolderCard"
                        Layout.fillWidth: true
                        visible: root.controller.isManualMode && root.controller.options.includeStems
                        kind: "stems"
                        effectivePath: root.controller.folders.stemsEffectivePath
                        onPickFolder: root.controller.folders.requestStemsFolder()
                        onClearFolder: root.controller.folders.clearStemsFolder()
                    }

                    GenerationOptionsCard {
                        // Onboarding tour step 3: the output options.
                        objectName: "tourTarget.step3"
                        Layout.fillWidth: true
                        includeStems: root.controller.options.includeStems
                        isManualMode: root.controller.isManualMode
                        useWhisperLabels: root.controller.options.useWhisperLabels
                        markerMode: root.controller.options.markerMode
                        guideLanguage: root.controller.options.guideLanguage
                        liveVersion: root.controller.options.liveVersion
                        markerModeNote: root.controller.options.markerModeNote
                        listensToGuide: root.controller.options.listensToGuide
                        onLiveVersionEdited: (value) => root.controller.options.liveVersion = value
                        onIncludeStemsEdited: (value) => root.controller.options.includeStems = value
                        onUseWhisperLabelsEdited: (value) => root.controller.options.useWhisperLabels = value
                        onMarkerModeEdited: (value) => root.controller.options.markerMode = value
                        onGuideLanguageEdited: (value) => root.controller.options.guideLanguage = value
                    }
                }
            }
        }

        // ---- Footer (onboarding tour step 4) ----
        GenerateFooterControls {
            id: footerControls

            objectName: "tourTarget.step4"
            Layout.fillWidth: true
            isManualMode: root.controller.isManualMode
            isSubmittingGeneration: root.controller.isSubmittingGeneration
            primaryButtonIcon: root.controller.primaryButtonIcon
            primaryButtonLabel: root.controller.primaryButtonLabel
            isPrimaryActionDisabled: root.controller.isPrimaryActionDisabled
            needsFolderSelection: root.controller.folders.needsFolderSelection
            onBack: root.controller.goBack()
            onClearManual: root.controller.clearManualSet()
            onPrimary: root.controller.performPrimaryAction()
        }
    }

    // ---- The setup-required block over everything ----
    SetupRequiredBlock {
        objectName: "generate.setupBlock"
        anchors.fill: parent
        visible: root.controller.setupBlock.isShown
        message: root.controller.setupBlock.message
        buttonSymbol: root.controller.setupBlock.symbol
        buttonText: root.controller.setupBlock.buttonText
        backText: root.controller.setupBlock.backText
        keysAfter: column
        onPrimary: root.controller.setupBlock.performPrimaryAction()
        onBack: root.controller.setupBlock.performBackAction()
        onVisibleChanged: if (visible) root.controller.setupBlock.trackShown()
        Component.onCompleted: if (visible) root.controller.setupBlock.trackShown()
    }

    // ---- Alert and confirmation dialogs ----
    // The dialogs a press of the primary button raises give the keys back to it as they close.
    AlertDialog {
        objectName: "generate.failureAlert"
        flagTarget: root.controller
        flagName: "isShowingAlert"
        fallbackFocusItem: footerControls.mainAction
        title: L10n.string("generate.alert.failed", L10n.revision)
        message: root.controller.alertMessage
        // An output folder that is missing, gone or read-only is mended here: the same chooser
        // the folder row opens.
        buttons: root.controller.alertOffersOutputFolder
            ? [{ text: L10n.string("progress.action.choose_output_folder", L10n.revision), role: "default",
                 action: () => root.controller.folders.requestOutputFolder() },
               { text: L10n.string("common.ok", L10n.revision), role: "cancel" }]
            : [{ text: L10n.string("common.ok", L10n.revision), role: "cancel" }]
    }

    GenerateConfirmation {
        objectName: "generate.stemsWarning"
        fallbackFocusItem: footerControls.mainAction
        target: root.controller
        flag: "isShowingStemsFolderWarning"
        title: L10n.string("generate.stems.warning.title", L10n.revision)
        message: root.controller.stemsFolderWarningMessage
        buttons: [
            { text: L10n.string("folder_alert.choose_different", L10n.revision), role: "default",
              action: () => root.controller.folders.requestStemsFolder() },
            { text: L10n.string("common.continue_anyway", L10n.revision), role: "",
              action: () => root.controller.startGeneration() },
            { text: L10n.string("common.cancel", L10n.revision), role: "cancel" }
        ]
    }

    GenerateConfirmation {
        objectName: "generate.partialStems"
        fallbackFocusItem: footerControls.mainAction
        target: root.controller.questions
        flag: "isShowingPartialStemsDialog"
        title: root.controller.questions.partialStemsTitle
        message: root.controller.questions.partialStemsMessage
        buttons: [
            { text: L10n.string("common.continue_anyway", L10n.revision), role: "default",
              action: () => root.controller.questions.continueAfterPartialStems() },
            { text: L10n.string("generate.stems.cancel_fix", L10n.revision), role: "cancel",
              action: () => root.controller.questions.cancelPartialStems() }
        ]
    }

    GenerateConfirmation {
        objectName: "generate.fileAccess"
        fallbackFocusItem: footerControls.mainAction
        target: root.controller.questions
        flag: "isShowingFileAccessPrompt"
        title: root.controller.questions.fileAccessPromptTitle
        message: root.controller.questions.fileAccessPromptMessage
        buttons: [
            { text: root.controller.questions.fileAccessPromptPrimaryButtonTitle, role: "default",
              action: () => root.controller.questions.fileAccessPromptChooseFolderFromDialog() },
            { text: root.controller.questions.fileAccessPromptSecondaryButtonTitle, role: "",
              action: () => root.controller.questions.fileAccessPromptContinueWithoutStems() },
            { text: L10n.string("common.cancel", L10n.revision), role: "cancel" }
        ]
    }

    GenerateConfirmation {
        objectName: "generate.templatePick"
        target: root.controller.templateCard
        flag: "isShowingTemplateDisambiguation"
        title: L10n.string("generate.template.pick_title", L10n.revision)
        message: root.controller.templateCard.templatePickMessage
        buttons: {
            const names = root.controller.templateCard.templateCandidateNames;
            const list = names.map((name, index) => ({
                text: name, role: "", action: () => root.controller.templateCard.chooseTemplateCandidateAt(index)
            }));
            list.push({ text: L10n.string("common.cancel", L10n.revision), role: "cancel" });
            return list;
        }
    }

    // ---- Sheets ----
    // The hand-entered set's song sheets, on its screen only.
    Loader {
        active: root.controller !== null && root.controller.manual !== null

        sourceComponent: ManualAddSongSheet {
            controller: root.controller.manual
        }
    }

    Loader {
        active: root.controller !== null && root.controller.manual !== null

        sourceComponent: EditSongSheetContent {
            controller: root.controller.manual
        }
    }

    HistorySheet {
        appState: root.appState
    }

    Sheet {
        id: pcoSetupSheet

        objectName: "generate.pcoSetupSheet"
        flagTarget: root.pcoSetupComponent !== null ? root.controller.setupBlock : null
        flagName: "isShowingPCOSetupSheet"

        contentItem: Loader {
            id: pcoSetupLoader

            active: pcoSetupSheet.presented
            sourceComponent: root.pcoSetupComponent
        }

        Connections {
            target: pcoSetupLoader.item
            ignoreUnknownSignals: true

            function onDismissRequested() {
                pcoSetupSheet.dismiss();
            }
        }
    }
}
