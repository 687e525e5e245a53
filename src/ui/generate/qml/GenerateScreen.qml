import QtQuick
import QtQuick.Layouts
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

    Component.onCompleted: if (root.loadsOnAppear) root.controller.appear()
    Component.onDestruction: root.controller.disappear()

    WindowBackground {
        anchors.fill: parent
        firstGlowOpacity: 0.06
    }

    ColumnLayout {
        anchors.fill: parent
        // Under the setup-required block nothing is in reach, by the mouse or by Tab.
        enabled: !root.controller.showsSetupBlock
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

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        AppText {
                            objectName: "generate.subtitle"
                            Layout.fillWidth: true
                            Layout.maximumWidth: implicitWidth
                            text: root.controller.isManualMode
                                ? L10n.string("generate.header.manual_subtitle", L10n.revision)
                                : root.controller.planTitle !== "" ? root.controller.planTitle
                                : L10n.string("generate.header.service_subtitle", L10n.revision)
                            textStyle: "subheadline"
                            color: Theme.grey(0.45)
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }

                        Rectangle {
                            visible: dates.visible
                            implicitWidth: 3
                            implicitHeight: 3
                            radius: 1.5
                            color: Theme.grey(0.25)
                        }

                        AppText {
                            id: dates

                            objectName: "generate.dates"
                            Layout.fillWidth: true
                            visible: !root.controller.isManualMode && root.controller.planDates !== ""
                            text: root.controller.planDates
                            size: 12
                            weight: Theme.semibold
                            color: Theme.green
                            elide: Text.ElideRight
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
                            onClicked: root.controller.showHistory()
                        }

                        AppButton {
                            objectName: "generate.settings"
                            controlSize: "small"
                            text: L10n.string("settings.title.plain", L10n.revision)
                            onClicked: root.controller.showSettings()
                        }
                    }

                    Badge {
                        objectName: "generate.engineStatus"
                        Layout.alignment: Qt.AlignRight
                        Layout.topMargin: 4
                        text: root.controller.engineStatusLabel
                        color: root.controller.engineStatusColor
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
                        projectName: root.controller.projectName
                        onProjectNameEdited: (name) => root.controller.projectName = name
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
                            includeStems: root.controller.includeStems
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
                        includeStems: root.controller.includeStems
                        onChooseDifferentService: root.controller.chooseDifferentService()
                        onRetry: root.controller.plan.retryPlanSongs()
                    }

                    // The library the plan's songs are searched in, under them: a library that
                    // holds nothing for them is changed where that shows.
                    FolderCard {
                        objectName: "generate.planStemsFolderCard"
                        Layout.fillWidth: true
                        visible: !root.controller.isManualMode && root.controller.includeStems
                        kind: "stems"
                        effectivePath: root.controller.stemsEffectivePath
                        onPickFolder: root.controller.requestStemsFolder()
                        onClearFolder: root.controller.clearStemsFolder()
                    }

                    TemplatePickerCard {
                        objectName: "generate.templateCard"
                        Layout.fillWidth: true
                        templateMode: root.controller.templateMode
                        templateDisplayName: root.controller.templateDisplayName
                        templateProjectDir: root.controller.templateProjectDir
                        storedTemplateName: root.controller.storedTemplateName
                        validationState: root.controller.templateValidationState
                        validationSummary: root.controller.templateValidationSummary
                        isPreparingCustomTemplate: root.controller.isPreparingCustomTemplate
                        onSelectDefault: root.controller.selectDefaultTemplate()
                        onSelectCustom: root.controller.requestCustomTemplate()
                        onChooseAnother: root.controller.requestCustomTemplate()
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        FolderCard {
                            objectName: "generate.outputFolderCard"
                            Layout.fillWidth: true
                            kind: "output"
                            effectivePath: root.controller.outputEffectivePath
                            displayedOutputPath: root.controller.displayedOutputPath
                            isUsingDefaultOutputFolder: root.controller.isUsingDefaultOutputFolder
                            folderButtonTitle: root.controller.folderButtonTitle
                            onPickFolder: root.controller.requestOutputFolder()
                        }

                        AppText {
                            objectName: "generate.outputNote"
                            Layout.fillWidth: true
                            Layout.leftMargin: 4
                            Layout.rightMargin: 4
                            text: root.controller.outputFolderNote
                            size: 12
                            color: root.controller.outputEffectivePath !== "" ? Theme.grey(0.42) : Theme.amber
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
                            text: root.controller.projectFileNote
                            size: 12
                            color: Theme.grey(0.42)
                            wrapMode: Text.Wrap
                        }
                    }

                    FolderCard {
                        objectName: "generate.stemsFolderCard"
                        Layout.fillWidth: true
                        visible: root.controller.isManualMode && root.controller.includeStems
                        kind: "stems"
                        effectivePath: root.controller.stemsEffectivePath
                        onPickFolder: root.controller.requestStemsFolder()
                        onClearFolder: root.controller.clearStemsFolder()
                    }

                    GenerationOptionsCard {
                        // Onboarding tour step 3: the output options.
                        objectName: "tourTarget.step3"
                        Layout.fillWidth: true
                        includeStems: root.controller.includeStems
                        isManualMode: root.controller.isManualMode
                        useWhisperLabels: root.controller.useWhisperLabels
                        markerMode: root.controller.markerMode
                        guideLanguage: root.controller.guideLanguage
                        onIncludeStemsEdited: (value) => root.controller.includeStems = value
                        onUseWhisperLabelsEdited: (value) => root.controller.useWhisperLabels = value
                        onMarkerModeEdited: (value) => root.controller.markerMode = value
                        onGuideLanguageEdited: (value) => root.controller.guideLanguage = value
                    }
                }
            }
        }

        // ---- Footer (onboarding tour step 4) ----
        GenerateFooterControls {
            objectName: "tourTarget.step4"
            Layout.fillWidth: true
            isManualMode: root.controller.isManualMode
            isSubmittingGeneration: root.controller.isSubmittingGeneration
            primaryButtonIcon: root.controller.primaryButtonIcon
            primaryButtonLabel: root.controller.primaryButtonLabel
            isPrimaryActionDisabled: root.controller.isPrimaryActionDisabled
            needsFolderSelection: root.controller.needsFolderSelection
            onBack: root.controller.goBack()
            onClearManual: root.controller.clearManualSet()
            onPrimary: root.controller.performPrimaryAction()
        }
    }

    // ---- The setup-required block over everything ----
    SetupRequiredBlock {
        objectName: "generate.setupBlock"
        anchors.fill: parent
        visible: root.controller.showsSetupBlock
        message: root.controller.setupBlockMessage
        buttonSymbol: root.controller.setupBlockSymbol
        buttonText: root.controller.setupBlockButtonText
        backText: root.controller.setupBlockBackText
        keysAfter: column
        onPrimary: root.controller.performSetupBlockPrimaryAction()
        onBack: root.controller.performSetupBlockBackAction()
        onVisibleChanged: if (visible) root.controller.trackSetupBlockShown()
        Component.onCompleted: if (visible) root.controller.trackSetupBlockShown()
    }

    // ---- Alert and confirmation dialogs ----
    AlertDialog {
        objectName: "generate.failureAlert"
        flagTarget: root.controller
        flagName: "isShowingAlert"
        title: L10n.string("generate.alert.failed", L10n.revision)
        message: root.controller.alertMessage
        buttons: [{ text: L10n.string("common.ok", L10n.revision), role: "cancel" }]
    }

    GenerateConfirmation {
        objectName: "generate.stemsWarning"
        target: root.controller
        flag: "isShowingStemsFolderWarning"
        title: L10n.string("generate.stems.warning.title", L10n.revision)
        message: root.controller.stemsFolderWarningMessage
        buttons: [
            { text: L10n.string("folder_alert.choose_different", L10n.revision), role: "default",
              action: () => root.controller.requestStemsFolder() },
            { text: L10n.string("common.continue_anyway", L10n.revision), role: "",
              action: () => root.controller.startGeneration() },
            { text: L10n.string("common.cancel", L10n.revision), role: "cancel" }
        ]
    }

    GenerateConfirmation {
        objectName: "generate.partialStems"
        target: root.controller
        flag: "isShowingPartialStemsDialog"
        title: root.controller.partialStemsTitle
        message: root.controller.partialStemsMessage
        buttons: [
            { text: L10n.string("common.continue_anyway", L10n.revision), role: "default",
              action: () => root.controller.continueAfterPartialStems() },
            { text: L10n.string("generate.stems.cancel_fix", L10n.revision), role: "cancel",
              action: () => root.controller.cancelPartialStems() }
        ]
    }

    GenerateConfirmation {
        objectName: "generate.fileAccess"
        target: root.controller
        flag: "isShowingFileAccessPrompt"
        title: root.controller.fileAccessPromptTitle
        message: root.controller.fileAccessPromptMessage
        buttons: [
            { text: root.controller.fileAccessPromptPrimaryButtonTitle, role: "default",
              action: () => root.controller.fileAccessPromptChooseFolderFromDialog() },
            { text: root.controller.fileAccessPromptSecondaryButtonTitle, role: "",
              action: () => root.controller.fileAccessPromptContinueWithoutStems() },
            { text: L10n.string("common.cancel", L10n.revision), role: "cancel" }
        ]
    }

    GenerateConfirmation {
        objectName: "generate.templatePick"
        target: root.controller
        flag: "isShowingTemplateDisambiguation"
        title: L10n.string("generate.template.pick_title", L10n.revision)
        message: root.controller.templatePickMessage
        buttons: {
            const names = root.controller.templateCandidateNames;
            const list = names.map((name, index) => ({
                text: name, role: "", action: () => root.controller.chooseTemplateCandidateAt(index)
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
        flagTarget: root.pcoSetupComponent !== null ? root.controller : null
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
