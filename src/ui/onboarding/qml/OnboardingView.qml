import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Onboarding

// The first-run welcome pages (welcome, setup, ready) with their page dots, the primary button
// and, until the onboarding was once finished, a Skip button. Shown as a sheet that only the app
// state closes.
Item {
    id: root

    property QtObject appState: null
    readonly property OnboardingViewModel model: pages
    /// The primary button (Next, Get Started or Done): the sheet's default button, which Return presses.
    readonly property AppButton primaryButton: primary

    implicitWidth: 520
    implicitHeight: 640

    OnboardingViewModel {
        id: pages

        appState: root.appState
    }

    WindowBackground {
        anchors.fill: parent
        firstGlowColor: Theme.green
        firstGlowOpacity: 0.07
        firstGlowCenter: Qt.point(0.5, 1.0)
        firstGlowRadius: 340
        secondGlowColor: Theme.blue
        secondGlowOpacity: 0.04
        secondGlowCenter: Qt.point(0.1, 0.05)
        secondGlowRadius: 200
    }

    // ---- Pages: the content sits a third of the free height down, clear of the footer ----
    Item {
        id: pageArea

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: footer.top

        Repeater {
            model: 3

            Item {
                id: pageItem

                required property int index
                readonly property bool current: index === pages.page

                anchors.fill: parent
                visible: opacity > 0
                opacity: current ? 1 : 0
                transform: Translate { x: pageItem.current ? 0 : (pageItem.index > pages.page ? 40 : -40) }

                Behavior on opacity { NumberAnimation { duration: 350; easing.type: Easing.OutCubic } }

                ColumnLayout {
                    anchors.fill: parent
                    anchors.leftMargin: pageItem.index === 0 ? 40 : 32
                    anchors.rightMargin: pageItem.index === 0 ? 40 : 32
                    spacing: 28

                    Item { Layout.fillHeight: true; Layout.preferredHeight: 1 }

                    Loader {
                        Layout.fillWidth: true
                        sourceComponent: pageItem.index === 0 ? welcomePage : pageItem.index === 1 ? setupPage : readyPage
                    }

                    Item { Layout.fillHeight: true; Layout.preferredHeight: 2 }
                }
            }
        }
    }

    // ---- Footer: dots, primary button, Skip ----
    ColumnLayout {
        id: footer

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.bottomMargin: 36
        spacing: 20

        PageDots {
            objectName: "onboardingDots"
            Layout.alignment: Qt.AlignHCenter
            count: pages.totalPages
            current: pages.page
        }

        GlowButton {
            id: primary

            objectName: "onboardingPrimaryButton"
            Layout.fillWidth: true
            title: L10n.string(pages.primaryButtonTitleKey, L10n.revision)
            onClicked: pages.advance()
        }

        AppButton {
            objectName: "onboardingSkipButton"
            Layout.alignment: Qt.AlignHCenter
            visible: pages.showsSkip
            look: "plain"
            contentItem: AppText { size: 12; color: Theme.grey(0.3); text: L10n.string("common.skip", L10n.revision) }
            onClicked: pages.skip()
        }
    }

    // ---- Page contents ----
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
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textStyle: "subheadline"
            color: Theme.grey(0.45)
            text: parent.subtitle
        }
    }

    Component {
        id: welcomePage

        ColumnLayout {
            spacing: 28

            // The application's own icon: none is installed with the app, so the place stays empty.
            Item { Layout.alignment: Qt.AlignHCenter; implicitWidth: 88; implicitHeight: 88 }

            TitleBlock {
                Layout.fillWidth: true
                title: L10n.string("onboarding.welcome.title", L10n.revision)
                subtitle: L10n.string("onboarding.welcome.subtitle", L10n.revision)
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 24

                Repeater {
                    model: [
                        { value: "onboarding.welcome.stat.hours.value", label: "onboarding.welcome.stat.hours.label" },
                        { value: "onboarding.welcome.stat.click.value", label: "onboarding.welcome.stat.click.label" },
                        { value: "onboarding.welcome.stat.free.value", label: "onboarding.welcome.stat.free.label" }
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
        }
    }

    Component {
        id: setupPage

        ColumnLayout {
            spacing: 28

            TitleBlock {
                Layout.fillWidth: true
                spacing: 10
                title: L10n.string("onboarding.setup.title", L10n.revision)
                subtitle: L10n.string("onboarding.setup.subtitle", L10n.revision)
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 14

                Repeater {
                    model: [
                        { symbol: "person.crop.circle.badge.checkmark", title: "onboarding.setup.account.title", body: "onboarding.setup.account.body" },
                        { symbol: "link", title: "onboarding.setup.planning_center.title", body: "onboarding.setup.planning_center.body" },
                        { symbol: "waveform.badge.plus", title: "onboarding.setup.stems.title", body: "onboarding.setup.stems.body" },
                    ]

                    Rectangle {
                        required property var modelData

                        Layout.fillWidth: true
                        implicitHeight: setupRow.implicitHeight + 24
                        radius: 12
                        color: Theme.regularMaterial
                        border.width: 1
                        border.color: Theme.white(0.08)

                        RowLayout {
                            id: setupRow

                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 16
                            anchors.topMargin: 12
                            spacing: 14

                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                implicitWidth: 40
                                implicitHeight: 40
                                radius: 20
                                color: Theme.withOpacity(Theme.green, 0.12)

                                Symbol {
                                    anchors.centerIn: parent
                                    name: modelData.symbol
                                    size: 16
                                    color: Theme.green
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 3

                                AppText {
                                    Layout.fillWidth: true
                                    size: 14
                                    weight: Theme.semibold
                                    text: L10n.string(modelData.title, L10n.revision)
                                }
                                AppText {
                                    Layout.fillWidth: true
                                    wrapMode: Text.WordWrap
                                    size: 12
                                    color: Theme.grey(0.45)
                                    text: L10n.string(modelData.body, L10n.revision)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: readyPage

        ColumnLayout {
            spacing: 28

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 88
                implicitHeight: 88
                radius: 24
                color: Theme.withOpacity(Theme.green, 0.12)

                Symbol { anchors.centerIn: parent; name: "checkmark.circle.fill"; size: 44; color: Theme.green }
            }

            TitleBlock {
                Layout.fillWidth: true
                title: L10n.string("onboarding.ready.title", L10n.revision)
                subtitle: L10n.string("onboarding.ready.subtitle", L10n.revision)
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: checklist.implicitHeight
                radius: 12
                color: Theme.regularMaterial
                border.width: 1
                border.color: Theme.white(0.08)

                ColumnLayout {
                    id: checklist

                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0

                    Repeater {
                        model: [
                            { symbol: "link", key: "onboarding.ready.connect" },
                            { symbol: "folder.badge.gearshape", key: "onboarding.ready.choose_stems" },
                            { symbol: "star.leadinghalf.filled", key: "onboarding.ready.continue" },
                        ]

                        ColumnLayout {
                            required property var modelData
                            required property int index

                            Layout.fillWidth: true
                            spacing: 0

                            Rectangle {
                                visible: index > 0
                                Layout.fillWidth: true
                                Layout.leftMargin: 42
                                implicitHeight: 1
                                color: Theme.grey(0.1)
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.leftMargin: 14
                                Layout.rightMargin: 14
                                Layout.topMargin: 11
                                Layout.bottomMargin: 11
                                spacing: 12

                                Item {
                                    implicitWidth: 20
                                    implicitHeight: 13
                                    Symbol { anchors.centerIn: parent; name: modelData.symbol; size: 13; color: Theme.green }
                                }
                                AppText {
                                    Layout.fillWidth: true
                                    wrapMode: Text.WordWrap
                                    size: 12.5
                                    color: Theme.grey(0.65)
                                    text: L10n.string(modelData.key, L10n.revision)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
