import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.History
import Corvalune.Plans

// The service plans screen: the header with the connection badge and the toolbar, the Planning
// Center not-connected card, the service-type card, the plans section with its filter, paged list,
// placeholder, empty card and loading pill, and the error line. Everything it shows comes from its
// `ServiceView` controller; the history and Planning Center setup sheets hang off it.
Item {
    id: root

    /// The central app state (a CorvaluneAppState).
    required property QtObject appState
    /// The screen's state and operations, made by whoever shows the screen with the engine clients
    /// it goes by (the app's page, a preview, a test).
    required property ServiceView controller
    /// The Planning Center setup screen shown in the setup sheet; it asks to close by emitting
    /// `dismissRequested()`. Without one the sheet is not offered.
    property Component pcoSetupComponent: null
    /// Whether the screen starts its first load when it appears (previews turn it off).
    property bool loadsOnAppear: true

    implicitWidth: 520
    implicitHeight: 700

    Component.onCompleted: if (root.loadsOnAppear) root.controller.appeared()
    Component.onDestruction: root.controller.disappeared()

    WindowBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // ---- Header bar ----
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

                    AppButton {
                        objectName: "plans.back"
                        Layout.bottomMargin: 4
                        look: "plain"
                        onClicked: root.controller.goBack()

                        contentItem: Row {
                            spacing: 5

                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "chevron.left"
                                size: 11
                                color: Theme.grey(0.35)
                            }

                            AppText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: L10n.string("common.back.uppercase", L10n.revision)
                                size: 12
                                weight: Theme.semibold
                                color: Theme.grey(0.35)
                            }
                        }
                    }

                    AppText {
                        objectName: "plans.greeting"
                        Layout.fillWidth: true
                        visible: root.controller.greetingText !== ""
                        text: root.controller.greetingText
                        size: 12
                        weight: Theme.semibold
                        tracking: 0.8
                        color: Theme.green
                        elide: Text.ElideRight
                    }

                    AppText {
                        Layout.fillWidth: true
                        text: L10n.string("service.title", L10n.revision)
                        size: 24
                        weight: Theme.bold
                        wrapMode: Text.Wrap
                    }

                    AppText {
                        Layout.fillWidth: true
                        text: L10n.string("service.subtitle", L10n.revision)
                        textStyle: "subheadline"
                        color: Theme.grey(0.45)
                        wrapMode: Text.Wrap
                    }
                }

                // The toolbar, with the connection badge under it.
                ColumnLayout {
                    Layout.alignment: Qt.AlignTop
                    spacing: Theme.spacingM

                    Row {
                        Layout.alignment: Qt.AlignRight
                        spacing: 6

                        AppButton {
                            id: refreshButton

                            objectName: "plans.refresh"
                            controlSize: "small"
                            text: L10n.string("common.refresh", L10n.revision)
                            onClicked: root.controller.refresh()
                        }

                        AppButton {
                            objectName: "plans.history"
                            controlSize: "small"
                            text: L10n.string("service.history.toolbar", L10n.revision)
                            onClicked: root.controller.showHistory()
                        }

                        AppButton {
                            objectName: "plans.settings"
                            controlSize: "small"
                            text: L10n.string("settings.title.plain", L10n.revision)
                            onClicked: root.controller.showSettings()
                        }
                    }

                    Badge {
                        objectName: "plans.badge"
                        Layout.alignment: Qt.AlignRight
                        Layout.topMargin: 4
                        text: root.controller.connectionBadgeText
                        color: root.controller.connectionBadgeColor === "green" ? Theme.green
                             : root.controller.connectionBadgeColor === "red" ? Theme.errorRed
                             : root.controller.connectionBadgeColor === "grey" ? Theme.grey(0.45) : Theme.amber
                        glowOpacity: 0
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.grey(0.13)
        }

        // ---- The scrolling column ----
        ScrollArea {
            id: scroll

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

                    PlansScreenNotConnectedCard {
                        // Onboarding tour step 1.
                        objectName: "tourTarget.step1"
                        Layout.fillWidth: true
                        visible: root.controller.showsPCONotConnectedCard
                        reasonTitle: root.controller.notConnectedTitle
                        reason: root.controller.notConnectedReason
                        onClicked: root.controller.openPCOSetup()
                    }

                    // ---- Service type ----
                    Card {
                        Layout.fillWidth: true

                        ColumnLayout {
                            width: parent.width
                            spacing: 0

                            CaptionLabel {
                                Layout.leftMargin: 16
                                Layout.rightMargin: 16
                                Layout.topMargin: 12
                                Layout.bottomMargin: 8
                                text: L10n.string("service.type.section", L10n.revision)
                            }

                            Divider {}

                            RowLayout {
                                Layout.leftMargin: 16
                                Layout.rightMargin: 16
                                Layout.topMargin: 12
                                Layout.bottomMargin: 12
                                spacing: 0

                                MenuPicker {
                                    id: typePicker

                                    objectName: "plans.serviceTypePicker"
                                    Layout.maximumWidth: column.width - 32 - 24
                                    model: root.controller.serviceTypeItems
                                    textRole: "name"
                                    valueRole: "id"
                                    enabled: root.controller.isServiceTypePickerEnabled
                                    selectedIndex: _private.selectedTypeIndex
                                    onActivated: (index) => root.controller.selectedServiceTypeID = root.controller.serviceTypeItems[index].id

                                    contentItem: AppText {
                                        text: typePicker.displayText
                                        color: root.controller.hasServiceTypes ? Theme.textPrimary : Theme.grey(0.4)
                                        verticalAlignment: Text.AlignVCenter
                                        elide: Text.ElideRight
                                    }
                                }

                                Spacer {}

                                Spinner {
                                    Layout.rightMargin: 4
                                    controlSize: "small"
                                    visible: root.controller.isLoadingServiceTypes
                                    running: visible
                                }
                            }
                        }
                    }

                    // ---- Plans (onboarding tour step 2) ----
                    ColumnLayout {
                        objectName: "tourTarget.step2"
                        Layout.fillWidth: true
                        spacing: 10

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12

                            CaptionLabel {
                                Layout.leftMargin: 4
                                text: root.controller.planSectionTitle
                            }

                            Spacer {}

                            SegmentedPicker {
                                objectName: "plans.filter"
                                Layout.maximumWidth: 220
                                Layout.preferredWidth: Math.min(220, implicitWidth)
                                options: root.controller.planFilterOptions
                                currentValue: root.controller.planFilter
                                enabled: root.controller.isPlanFilterEnabled
                                onActivated: (value) => root.controller.planFilter = value
                            }
                        }

                        // The list card (also while a reload dims it), with the loading pill over it.
                        Item {
                            Layout.fillWidth: true
                            visible: root.controller.plansCardKind === "list"
                            implicitHeight: listCard.implicitHeight

                            Card {
                                id: listCard

                                objectName: "plans.listCard"
                                width: parent.width
                                opacity: root.controller.isLoadingPlans ? 0.48 : 1
                                enabled: !root.controller.isLoadingPlans

                                Behavior on opacity {
                                    NumberAnimation { duration: Theme.quickAnimation }
                                }

                                ColumnLayout {
                                    width: parent.width
                                    spacing: 0

                                    Repeater {
                                        model: root.controller.pagedPlans

                                        PlansScreenPlanRow {
                                            required property int index
                                            required property string planID

                                            objectName: "plans.row." + planID
                                            Layout.fillWidth: true
                                            onClicked: root.controller.openPagedPlan(index)
                                        }
                                    }

                                    Rectangle {
                                        Layout.fillWidth: true
                                        visible: root.controller.showsPager
                                        implicitHeight: 1
                                        color: Theme.grey(0.13)
                                    }

                                    RowLayout {
                                        Layout.fillWidth: true
                                        Layout.leftMargin: 16
                                        Layout.rightMargin: 16
                                        Layout.topMargin: 12
                                        Layout.bottomMargin: 12
                                        visible: root.controller.showsPager
                                        spacing: 10

                                        AppButton {
                                            objectName: "plans.previousPage"
                                            controlSize: "small"
                                            symbol: "chevron.left"
                                            font.pixelSize: 12
                                            font.weight: Theme.semibold
                                            text: L10n.string("common.previous", L10n.revision)
                                            enabled: root.controller.canShowPreviousPlanPage
                                            opacity: enabled ? 1 : 0.35
                                            onClicked: root.controller.showPreviousPlanPage()
                                        }

                                        Spacer {}

                                        AppText {
                                            objectName: "plans.pageText"
                                            text: root.controller.pageText
                                            size: 12
                                            color: Theme.grey(0.55)
                                        }

                                        Spacer {}

                                        AppButton {
                                            objectName: "plans.nextPage"
                                            controlSize: "small"
                                            symbol: "chevron.right"
                                            font.pixelSize: 12
                                            font.weight: Theme.semibold
                                            text: L10n.string("common.next", L10n.revision)
                                            enabled: root.controller.canShowNextPlanPage
                                            opacity: enabled ? 1 : 0.35
                                            onClicked: root.controller.showNextPlanPage()
                                        }
                                    }
                                }
                            }

                            PlansScreenLoadingPill {
                                anchors.top: parent.top
                                anchors.right: parent.right
                                anchors.topMargin: 12
                                anchors.rightMargin: 12
                                visible: opacity > 0
                                opacity: root.controller.isLoadingPlans ? 1 : 0

                                Behavior on opacity {
                                    NumberAnimation { duration: Theme.shortAnimation }
                                }
                            }
                        }

                        // While the first plans load.
                        Item {
                            Layout.fillWidth: true
                            visible: root.controller.plansCardKind === "placeholder"
                            implicitHeight: placeholderCard.implicitHeight

                            Card {
                                id: placeholderCard

                                objectName: "plans.placeholderCard"
                                width: parent.width
                                borderTopOpacity: 0.14
                                shadowColor: Theme.black(0.3)
                                shadowBlur: 8
                                shadowOffsetY: 3

                                ColumnLayout {
                                    width: parent.width
                                    spacing: 0

                                    Repeater {
                                        model: 4

                                        PlansScreenPlaceholderRow {
                                            Layout.fillWidth: true
                                        }
                                    }
                                }
                            }

                            PlansScreenLoadingPill {
                                anchors.top: parent.top
                                anchors.right: parent.right
                                anchors.topMargin: 12
                                anchors.rightMargin: 12
                            }
                        }

                        Card {
                            objectName: "plans.emptyCard"
                            Layout.fillWidth: true
                            visible: root.controller.plansCardKind === "empty"
                            raised: false
                            borderTopOpacity: 0.08
                            borderBottomOpacity: 0.08

                            AppText {
                                width: parent.width
                                padding: 16
                                text: root.controller.emptyPlansMessage
                                textStyle: "footnote"
                                color: Theme.grey(0.35)
                                wrapMode: Text.Wrap
                            }
                        }
                    }

                    AppText {
                        objectName: "plans.error"
                        Layout.fillWidth: true
                        Layout.leftMargin: 4
                        visible: root.controller.hasErrorMessage
                        text: root.controller.errorMessage
                        textStyle: "caption"
                        color: Theme.errorRed
                        wrapMode: Text.Wrap
                    }

                    // The way on from the failure: new Planning Center credentials, or a new try.
                    AppButton {
                        id: errorActionButton

                        objectName: "plans.errorAction"
                        Layout.leftMargin: 4
                        Layout.topMargin: -12
                        controlSize: "small"
                        visible: root.controller.hasErrorMessage && root.controller.errorActionLabel !== ""
                        text: root.controller.errorActionLabel
                        onClicked: {
                            _keys.withRing = visualFocus;
                            root.controller.performErrorAction();
                        }
                        // The button goes with the failure it answers (Try Again starts a new load,
                        // new credentials end the refusal); left holding the keys, no control has
                        // them and Tab starts over at the top of the window.
                        onVisibleChanged: {
                            if (!visible && focus) {
                                _keys.pending = true;
                                Qt.callLater(_keys.handOn);
                            }
                        }
                    }
                }
            }
        }
    }

    // Hands the keys on from the failure's button once it has gone: back to it when the same failure
    // brought it straight back, else to the first control of what replaced it.
    QtObject {
        id: _keys

        property bool pending: false
        // Whether the button showed its ring when pressed: the keys go on with one.
        property bool withRing: false

        function handOn() {
            const window = root.Window.window;
            if (!pending || window === null)
                return;
            pending = false;
            const reason = withRing ? Qt.TabFocusReason : Qt.OtherFocusReason;
            if (errorActionButton.visible) {
                errorActionButton.forceActiveFocus(reason);
                return;
            }
            const active = window.activeFocusItem;
            // Something the button's press opened (the Planning Center setup) keeps them.
            if (active !== null && active.visible && !isInside(errorActionButton, active))
                return;
            const first = column.nextItemInFocusChain(true);
            (first !== null && isInside(first, column) ? first : refreshButton).forceActiveFocus(reason);
        }

        function isInside(item, ancestor) {
            for (let it = item; it !== null; it = it.parent) {
                if (it === ancestor)
                    return true;
            }
            return false;
        }
    }

    QtObject {
        id: _private

        readonly property int selectedTypeIndex: {
            const items = root.controller.serviceTypeItems;
            for (let i = 0; i < items.length; ++i) {
                if (items[i].id === root.controller.selectedServiceTypeID)
                    return i;
            }
            return 0;
        }
    }

    HistorySheet {
        appState: root.appState
    }

    Sheet {
        id: pcoSetupSheet

        objectName: "plans.pcoSetupSheet"
        flagTarget: root.pcoSetupComponent !== null ? root.controller : null
        flagName: "isShowingPCOSetupSheet"
        onDismissed: root.controller.pcoSetupSheetDismissed()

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
