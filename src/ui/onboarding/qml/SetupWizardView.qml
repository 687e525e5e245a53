import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Onboarding

// The first-run setup wizard: welcome, Planning Center, folder naming and ready, with the step
// indicator and the buttons of the current step below. Shown as a sheet that only the app state
// closes; every showing starts afresh.
Item {
    id: root

    property QtObject appState: null
    readonly property SetupWizardViewModel model: wizard
    /// The primary button (the step's own action): the sheet's default button, which Return presses.
    readonly property AppButton primaryButton: primary

    implicitWidth: 520
    implicitHeight: 640

    SetupWizardViewModel {
        id: wizard

        appState: root.appState
    }

    Component.onCompleted: wizard.appeared()

    WindowBackground {
        anchors.fill: parent
        firstGlowColor: Theme.green
        firstGlowOpacity: 0.06
        firstGlowCenter: Qt.point(0.5, 1.0)
        firstGlowRadius: 360
        secondGlowColor: Theme.blue
        secondGlowOpacity: 0.04
        secondGlowCenter: Qt.point(0.1, 0.05)
        secondGlowRadius: 220
    }

    // ---- Step content: one of four, sliding in from the trailing edge ----
    Repeater {
        model: [welcomeStep, planningCenterStep, namingStep, readyStep]

        Loader {
            id: stepLoader

            required property var modelData
            required property int index
            readonly property bool current: index === wizard.step

            anchors.fill: parent
            active: current || opacity > 0
            visible: opacity > 0
            opacity: current ? 1 : 0
            sourceComponent: modelData
            transform: Translate { x: stepLoader.current ? 0 : (stepLoader.index > wizard.step ? 40 : -40) }

            Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.OutCubic } }
        }
    }

    // ---- Navigation block ----
    Rectangle {
        // Keeps scrolled content from showing through behind the buttons. The steps' delegates
        // are stacked where the repeater puts them, so the order is explicit.
        z: 1
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: navigation.height + 48
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.withOpacity(Theme.windowBase, 0) }
            GradientStop { position: 0.35; color: Theme.withOpacity(Theme.windowBase, 0.94) }
            GradientStop { position: 1; color: Theme.windowBase }
        }
    }

    ColumnLayout {
        id: navigation

        z: 2
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.bottomMargin: 32
        spacing: 16

        PageDots {
            objectName: "wizardStepIndicator"
            Layout.alignment: Qt.AlignHCenter
            count: 4
            current: wizard.step
        }

        GlowButton {
            id: primary

            objectName: "wizardPrimaryButton"
            Layout.fillWidth: true
            enabled: wizard.isPrimaryEnabled
            title: L10n.string(wizard.primaryButtonTitleKey, L10n.revision)
            onClicked: wizard.primaryAction()
        }

        AppButton {
            objectName: "wizardContinueWithoutPCOButton"
            Layout.alignment: Qt.AlignHCenter
            visible: wizard.step === SetupWizardViewModel.WizardStep.planningCenter
            look: "plain"
            contentItem: AppText {
                size: 13
                weight: Theme.medium
                color: Theme.grey(0.55)
                text: L10n.string("setup_wizard.continue_without_pco", L10n.revision)
            }
            onClicked: wizard.continueWithoutPlanningCenter()
        }

        AppButton {
            objectName: "wizardSkipButton"
            Layout.alignment: Qt.AlignHCenter
            visible: wizard.step === SetupWizardViewModel.WizardStep.planningCenter
                     || wizard.step === SetupWizardViewModel.WizardStep.folderNaming
            look: "plain"
            contentItem: AppText { size: 12; color: Theme.grey(0.35); text: L10n.string("common.skip_for_now", L10n.revision) }
            onClicked: wizard.skipCurrentStep()
        }
    }

    // ---- Shared pieces ----
    component TitleBlock: ColumnLayout {
        property string title: ""
        property string subtitle: ""

        spacing: 12

        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            size: 26
            weight: Theme.bold
            text: parent.title
        }
        AppText {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textStyle: "subheadline"
            color: Theme.grey(0.45)
            text: parent.subtitle
        }
    }

    // The header of the two scrolled steps: tile, label, title and subtitle.
    component StepHeader: ColumnLayout {
        property string symbol: ""
        property string label: ""
        property string title: ""
        property string subtitle: ""

        spacing: 10

        RowLayout {
            spacing: 10

            Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 10
                color: Theme.withOpacity(Theme.green, 0.14)
                Symbol { anchors.centerIn: parent; name: symbol; size: 17; color: Theme.green }
            }
            AppText { size: 10; weight: Theme.bold; tracking: 0.8; color: Theme.green; text: label }
        }
        AppText { Layout.fillWidth: true; wrapMode: Text.WordWrap; size: 24; weight: Theme.bold; text: title }
        AppText {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            textStyle: "subheadline"
            color: Theme.grey(0.45)
            text: subtitle
        }
    }

    // A translucent card with a small header row.
    component HeadedCard: Rectangle {
        property string symbol: ""
        property color symbolColor: Theme.green
        property string heading: ""
        default property alias content: body.data

        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight
        radius: 12
        color: Theme.regularMaterial
        border.width: 1
        border.color: Theme.white(0.08)

        ColumnLayout {
            id: cardColumn

            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0

            RowLayout {
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 14
                Layout.bottomMargin: 10
                spacing: 8
                Symbol { name: symbol; size: 12; color: symbolColor }
                AppText { size: 10; weight: Theme.semibold; tracking: 0.6; color: Theme.grey(0.5); text: heading }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.grey(0.1) }
            ColumnLayout {
                id: body

                Layout.fillWidth: true
                spacing: 0
            }
        }
    }

    // The scrolled steps share one frame: at most 520 wide, centred, 120 clear at the bottom.
    component ScrolledStep: ScrollArea {
        id: scrolled

        default property alias content: frame.data
        /// The height of what lies over the area's bottom (the navigation block): the last lines
        /// scroll up clear of it.
        property real bottomInset: 120

        // Sized from the column alone: measuring the children of the scrolled item loops.
        contentHeight: column.height

        Item {
            id: column

            width: scrolled.width
            height: frame.implicitHeight + 32 + scrolled.bottomInset

            ColumnLayout {
                id: frame

                y: 32
                x: Math.max(32, (column.width - width) / 2)
                width: Math.min(520 - 64, column.width - 64)
                spacing: 0
            }
        }
    }

    // ---- Welcome ----
    Component {
        id: welcomeStep

        ColumnLayout {
            spacing: 28

            Item { Layout.fillHeight: true; Layout.preferredHeight: 1 }

            // The application's own icon: none is installed with the app, so the place stays empty.
            Item { Layout.alignment: Qt.AlignHCenter; implicitWidth: 88; implicitHeight: 88 }

            TitleBlock {
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                title: L10n.string("setup_wizard.title", L10n.revision)
                subtitle: L10n.string("setup_wizard.subtitle", L10n.revision)
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 48
                Layout.rightMargin: 48
                spacing: 24

                Repeater {
                    model: [
                        { value: "setup_wizard.stat.time.value", label: "setup_wizard.stat.time.label" },
                        { value: "setup_wizard.stat.steps.value", label: "setup_wizard.stat.steps.label" },
                        { value: "setup_wizard.stat.click.value", label: "setup_wizard.stat.click.label" }
                    ]

                    ColumnLayout {
                        required property var modelData

                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        spacing: 3

                        AppText {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            size: 17
                            weight: Theme.bold
                            color: Theme.green
                            text: L10n.string(parent.modelData.value, L10n.revision)
                        }
                        AppText {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            size: 10
                            color: Theme.grey(0.4)
                            text: L10n.string(parent.modelData.label, L10n.revision)
                        }
                    }
                }
            }

            Item { Layout.fillHeight: true; Layout.preferredHeight: 2 }
            // Room for the navigation block.
            Item { implicitHeight: navigation.height + 32 }
        }
    }

    // ---- Planning Center ----
    Component {
        id: planningCenterStep

        ScrolledStep {
            bottomInset: navigation.height + 48
            StepHeader {
                Layout.fillWidth: true
                symbol: "link"
                label: L10n.string("setup.step_1_of_2", L10n.revision)
                title: L10n.string("pco_setup.title.plain", L10n.revision).toUpperCase() + "."
                subtitle: L10n.string("setup_wizard.pco.subtitle", L10n.revision)
            }

            HeadedCard {
                Layout.topMargin: 20
                symbol: "info.circle.fill"
                symbolColor: Theme.blue
                heading: L10n.string("pco_setup.credentials_help.title", L10n.revision)

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 16
                    Layout.topMargin: 14
                    Layout.bottomMargin: 14
                    spacing: 10

                    Repeater {
                        model: ["setup_wizard.pco.step_1", "setup_wizard.pco.step_2", "setup_wizard.pco.step_3",
                            "setup_wizard.pco.step_4"]

                        RowLayout {
                            required property int index
                            required property string modelData

                            Layout.fillWidth: true
                            spacing: 10

                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                implicitWidth: 18
                                implicitHeight: 18
                                radius: 9
                                color: Theme.withOpacity(Theme.green, 0.14)
                                AppText { anchors.centerIn: parent; size: 11; weight: Theme.bold; color: Theme.green; text: String(index + 1) }
                            }
                            AppText {
                                Layout.fillWidth: true
                                wrapMode: Text.WordWrap
                                size: 12.5
                                color: Theme.grey(0.8)
                                text: L10n.string(modelData, L10n.revision)
                            }
                        }
                    }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.grey(0.1) }
                AppButton {
                    objectName: "wizardDeveloperPortalButton"
                    Layout.fillWidth: true
                    look: "plain"
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 12
                    bottomPadding: 12
                    contentItem: Row {
                        spacing: 6
                        Symbol { name: "arrow.up.right.square"; size: 12; color: Theme.green }
                        AppText { size: 12; weight: Theme.semibold; color: Theme.green; text: L10n.string("pco_setup.open_developer_portal", L10n.revision) }
                    }
                    onClicked: wizard.openDeveloperPortal()
                }
            }

            ColumnLayout {
                Layout.topMargin: 20
                Layout.fillWidth: true
                spacing: 14

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    AppText { size: 12; weight: Theme.semibold; color: Theme.grey(0.7); text: L10n.string("settings.planning_center.app_id", L10n.revision) }
                    AppTextField {
                        objectName: "wizardAppIDField"
                        Layout.fillWidth: true
                        // Return connects nowhere: the step's button does.
                        returnKeyInert: true
                        font.family: Theme.monospacedFontFamily
                        font.pixelSize: 12
                        enabled: !wizard.isSavingPCO
                        placeholderText: L10n.string("settings.planning_center.app_id.placeholder", L10n.revision)
                        text: wizard.pcoAppID
                        onTextEdited: wizard.pcoAppID = text
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    AppText { size: 12; weight: Theme.semibold; color: Theme.grey(0.7); text: L10n.string("settings.planning_center.secret", L10n.revision) }
                    AppTextField {
                        objectName: "wizardSecretField"
                        Layout.fillWidth: true
                        returnKeyInert: true
                        secure: true
                        font.family: Theme.monospacedFontFamily
                        font.pixelSize: 12
                        enabled: !wizard.isSavingPCO
                        placeholderText: L10n.string("settings.planning_center.secret.placeholder", L10n.revision)
                        text: wizard.pcoSecret
                        onTextEdited: wizard.pcoSecret = text
                    }
                }
                Rectangle {
                    visible: wizard.apiHost !== ""
                    Layout.fillWidth: true
                    implicitHeight: hint.implicitHeight + 18
                    radius: 8
                    color: Theme.withOpacity(Theme.blue, 0.08)
                    border.width: 1
                    border.color: Theme.withOpacity(Theme.blue, 0.18)

                    RowLayout {
                        id: hint

                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        anchors.topMargin: 9
                        anchors.bottomMargin: 9
                        spacing: 8

                        Symbol { Layout.alignment: Qt.AlignTop; Layout.topMargin: 1; name: "key.fill"; size: 11; color: Theme.blue }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 3
                            AppText {
                                Layout.fillWidth: true
                                wrapMode: Text.WordWrap
                                size: 11
                                weight: Theme.medium
                                color: Theme.grey(0.7)
                                text: L10n.string("Use a Personal Access Token, not an OAuth Application.", L10n.revision)
                            }
                            AppButton {
                                look: "plain"
                                contentItem: AppText { size: 11; weight: Theme.semibold; color: Theme.green; text: wizard.apiHost }
                                onClicked: wizard.openAPIHost()
                            }
                        }
                    }
                }
                AppText {
                    objectName: "wizardPCOError"
                    Layout.fillWidth: true
                    visible: wizard.pcoError !== ""
                    wrapMode: Text.WordWrap
                    size: 11
                    weight: Theme.medium
                    color: Theme.errorRed
                    text: wizard.pcoError
                }
            }

            Rectangle {
                Layout.topMargin: 16
                Layout.fillWidth: true
                implicitHeight: warning.implicitHeight + 28
                radius: 10
                color: Theme.withOpacity(Theme.amber, 0.06)
                border.width: 1
                border.color: Theme.withOpacity(Theme.amber, 0.2)

                ColumnLayout {
                    id: warning

                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 14
                    spacing: 4

                    AppText { size: 12; weight: Theme.semibold; color: Theme.amber; text: L10n.string("setup_wizard.pco.warning.title", L10n.revision) }
                    AppText {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        size: 11
                        color: Theme.withOpacity(Theme.amber, 0.7)
                        text: L10n.string("setup_wizard.pco.warning.body", L10n.revision)
                    }
                }
            }
        }
    }

    // ---- Folder naming ----
    Component {
        id: namingStep

        ScrolledStep {
            bottomInset: navigation.height + 48
            StepHeader {
                Layout.fillWidth: true
                symbol: "textformat"
                label: L10n.string("setup_wizard.important", L10n.revision)
                title: L10n.string("setup_wizard.naming.title", L10n.revision).toUpperCase() + "."
                subtitle: L10n.string("setup_wizard.naming.subtitle", L10n.revision)
            }

            HeadedCard {
                Layout.topMargin: 20
                symbol: "checkmark.circle.fill"
                heading: L10n.string("setup_wizard.naming.good", L10n.revision)

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 16
                    Layout.topMargin: 14
                    Layout.bottomMargin: 14
                    spacing: 6

                    Repeater {
                        model: ["Praise - A - 127bpm", "Firm Foundation - G - 98bpm", "King of Kings - B - 72bpm",
                                "01 - Firm Foundation - G - 98bpm"]

                        RowLayout {
                            required property string modelData

                            spacing: 8
                            Symbol { name: "checkmark"; size: 10; color: Theme.green }
                            AppText { monospaced: true; size: 12; color: Theme.green; text: modelData }
                        }
                    }
                }
            }

            Rectangle {
                Layout.topMargin: 12
                Layout.fillWidth: true
                implicitHeight: riskyColumn.implicitHeight
                radius: 12
                color: Theme.withOpacity(Theme.errorRed, 0.04)
                border.width: 1
                border.color: Theme.withOpacity(Theme.errorRed, 0.15)

                ColumnLayout {
                    id: riskyColumn

                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0

                    RowLayout {
                        Layout.leftMargin: 16
                        Layout.topMargin: 14
                        Layout.bottomMargin: 10
                        spacing: 8
                        Symbol { name: "xmark.circle.fill"; size: 12; color: Theme.errorRed }
                        AppText { size: 10; weight: Theme.semibold; tracking: 0.6; color: Theme.grey(0.5); text: L10n.string("setup_wizard.naming.risky", L10n.revision) }
                    }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.grey(0.1) }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.margins: 16
                        Layout.topMargin: 14
                        Layout.bottomMargin: 14
                        spacing: 8

                        Repeater {
                            model: [
                                { exampleKey: "setup_wizard.naming.example.parentheses", reason: "setup_wizard.naming.reason.parentheses" },
                                { exampleKey: "setup_wizard.naming.example.brackets", reason: "setup_wizard.naming.reason.brackets" },
                                { example: "praise_a_127", reason: "setup_wizard.naming.reason.pco_mismatch" },
                                { exampleKey: "setup_wizard.naming.example.one_folder", reason: "setup_wizard.naming.reason.one_folder" },
                            ]

                            RowLayout {
                                required property var modelData

                                Layout.fillWidth: true
                                spacing: 8

                                Symbol { Layout.alignment: Qt.AlignTop; Layout.topMargin: 2; name: "xmark"; size: 10; color: Theme.errorRed }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    AppText { monospaced: true; size: 12; color: Theme.withOpacity(Theme.errorRed, 0.8); text: modelData.exampleKey ? L10n.string(modelData.exampleKey, L10n.revision) : modelData.example }
                                    AppText {
                                        Layout.fillWidth: true
                                        wrapMode: Text.WordWrap
                                        size: 10
                                        color: Theme.withOpacity(Theme.errorRed, 0.5)
                                        text: L10n.string(modelData.reason, L10n.revision)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            RowLayout {
                Layout.topMargin: 20
                Layout.fillWidth: true
                spacing: 12

                AppButton {
                    objectName: "wizardAcknowledgeCheckbox"
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 20
                    implicitHeight: 20
                    look: "plain"
                    padding: 0
                    contentItem: Item {}
                    background: Rectangle {
                        radius: 5
                        color: wizard.folderNamingAcknowledged ? Theme.withOpacity(Theme.green, 0.9) : Theme.grey(0.1)
                        border.width: 1.5
                        border.color: wizard.folderNamingAcknowledged ? Theme.green : Theme.grey(0.25)
                        Symbol {
                            anchors.centerIn: parent
                            visible: wizard.folderNamingAcknowledged
                            name: "checkmark"
                            size: 11
                            color: "black"
                        }
                    }
                    onClicked: wizard.toggleNamingAcknowledgement()
                }
                AppText {
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    size: 12.5
                    color: Theme.grey(0.7)
                    text: L10n.string("setup_wizard.naming.acknowledgement", L10n.revision)
                }
            }
        }
    }

    // ---- Ready ----
    Component {
        id: readyStep

        ColumnLayout {
            id: readyColumn

            readonly property bool complete: wizard.isSetupComplete
            readonly property color statusColor: complete ? Theme.green : Theme.amber

            spacing: 28

            Item { Layout.fillHeight: true; Layout.preferredHeight: 1 }

            Rectangle {
                objectName: "wizardReadyTile"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 88
                implicitHeight: 88
                radius: 24
                color: Theme.withOpacity(readyColumn.statusColor, 0.12)
                Symbol {
                    anchors.centerIn: parent
                    name: readyColumn.complete ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                    size: 44
                    color: readyColumn.statusColor
                }
            }

            TitleBlock {
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                title: readyColumn.complete ? L10n.string("setup_wizard.ready.complete.title", L10n.revision)
                                       : L10n.string("setup_wizard.ready.incomplete.title", L10n.revision)
                subtitle: readyColumn.complete ? L10n.string("setup_wizard.ready.complete.subtitle", L10n.revision)
                                          : L10n.string("setup_wizard.ready.incomplete.subtitle", L10n.revision)
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                implicitHeight: summary.implicitHeight
                radius: 12
                color: Theme.regularMaterial
                border.width: 1
                border.color: Theme.white(0.08)

                ColumnLayout {
                    id: summary

                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0

                    SummaryRow {
                        objectName: "wizardPCOSummary"
                        symbol: "link"
                        label: L10n.string("settings.status.label.planning_center", L10n.revision)
                        value: wizard.isPCOConfigured ? L10n.string("settings.status.connected", L10n.revision)
                                                      : L10n.string("setup_wizard.status.not_connected", L10n.revision)
                        tint: wizard.isPCOConfigured ? Theme.green : Theme.errorRed
                    }
                    Rectangle { Layout.fillWidth: true; Layout.leftMargin: 42; implicitHeight: 1; color: Theme.grey(0.1) }
                    SummaryRow {
                        objectName: "wizardNamingSummary"
                        symbol: "textformat"
                        label: L10n.string("setup_wizard.naming.summary_label", L10n.revision)
                        value: wizard.folderNamingAcknowledged ? L10n.string("setup_wizard.status.understood", L10n.revision)
                                                               : L10n.string("setup_wizard.status.skipped", L10n.revision)
                        tint: wizard.folderNamingAcknowledged ? Theme.green : Theme.amber
                    }
                }
            }

            AppButton {
                objectName: "wizardGuideButton"
                Layout.alignment: Qt.AlignHCenter
                look: "plain"
                contentItem: Row {
                    spacing: 6
                    Symbol { anchors.verticalCenter: parent.verticalCenter; name: "book.pages"; size: 11; color: Theme.blue }
                    AppText { size: 12; weight: Theme.medium; color: Theme.blue; text: L10n.string("setup_wizard.view_full_guide", L10n.revision) }
                }
                onClicked: wizard.openFullGuide()
            }

            Item { Layout.fillHeight: true; Layout.preferredHeight: 2 }
            Item { implicitHeight: navigation.height + 32 }
        }
    }

    component SummaryRow: RowLayout {
        property string symbol: ""
        property string label: ""
        property string value: ""
        property color tint: Theme.green

        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 11
        Layout.bottomMargin: 11
        spacing: 12

        Item {
            implicitWidth: 20
            implicitHeight: 13
            Symbol { anchors.centerIn: parent; name: symbol; size: 13; color: tint }
        }
        AppText { size: 13; color: Theme.grey(0.7); text: label }
        Item { Layout.fillWidth: true }
        AppText { size: 12; weight: Theme.semibold; color: tint; text: value }
    }
}
