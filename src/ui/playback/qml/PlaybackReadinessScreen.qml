import QtQuick
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Playback

// The playback readiness screen, "Create Playback from Stems": the header with the back button
// and the status badge, then one scrolling column of cards: the inputs, the status, the transport
// preview, the nine result cards while a result is present, and the error card last. Everything
// it shows and does belongs to its `PlaybackReadinessView` and the two view models it owns.
Item {
    id: root

    /// The central app state (for the back button); none in previews.
    property QtObject appModel: null
    /// The app's way to its engine (an EngineConnections), handed to the view; none in previews.
    property QtObject engineConnections: null
    /// The screen's state, with its two view models; the page makes its own unless one is given,
    /// whose choosers are shown by the window's dialog service.
    property PlaybackReadinessView view: PlaybackReadinessView {
        dialogs: QmlDialogService
    }

    readonly property PlaybackReadinessViewModel model: root.view ? root.view.viewModel : null

    Binding {
        target: root.view
        property: "appModel"
        value: root.appModel
        when: root.view !== null && root.appModel !== null
    }

    Binding {
        target: root.view
        property: "engineConnections"
        value: root.engineConnections
        when: root.view !== null && root.engineConnections !== null
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0.067, 0.067, 0.078, 1)
    }

    // Declared before the cards, so Tab reaches the back button first; drawn above them.
    Rectangle {
        id: header

        z: 1
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: headerRow.implicitHeight + 28
        color: Theme.ultraThinMaterial

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.grey(0.13)
        }

        Item {
            id: headerRow

            x: 24
            y: 14
            width: parent.width - 48
            implicitHeight: titleColumn.implicitHeight

            Column {
                id: titleColumn

                width: Math.max(0, headerRow.width - badge.width - 12)
                spacing: 4

                AppButton {
                    objectName: "backButton"
                    look: "plain"
                    onClicked: root.view.goBack()

                    contentItem: Row {
                        spacing: 4

                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron.left"
                            size: 11
                            color: Theme.grey(0.35)
                        }

                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: L10n.string("common.back.uppercase", L10n.revision)
                            textFormat: Text.PlainText
                            color: Theme.grey(0.35)
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            font.letterSpacing: 0.6
                        }
                    }
                }

                Text {
                    width: parent.width
                    text: L10n.string("playback.header.title", L10n.revision)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "white"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.titleSize
                    font.weight: Font.DemiBold
                }

                Text {
                    width: parent.width
                    text: L10n.string("playback.header.subtitle", L10n.revision)
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.grey(0.45)
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }
            }

            ReadinessStatusBadge {
                id: badge

                objectName: "statusBadge"
                anchors.right: parent.right
                y: 4
                word: root.model ? root.model.statusWord : ""
                tint: root.model ? root.model.statusColor : Theme.blue
            }
        }
    }

    ScrollArea {
        id: scroll

        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: root.model !== null

        Column {
            id: cards

            width: scroll.width
            topPadding: 24
            bottomPadding: 24
            leftPadding: 24
            rightPadding: 24
            spacing: 18

            readonly property real cardWidth: width - 48

            SectionCard {
                width: cards.cardWidth
                title: L10n.string("playback.card.inputs", L10n.revision)

                InputsPanel {
                    width: parent.width
                    view: root.view
                }
            }

            SectionCard {
                objectName: "statusCard"
                width: cards.cardWidth
                title: L10n.string("playback.card.status", L10n.revision)

                Column {
                    width: parent.width
                    spacing: 8

                    Text {
                        objectName: "statusWord"
                        text: root.model ? root.model.statusWord : ""
                        textFormat: Text.PlainText
                        color: root.model ? root.model.statusColor : "white"
                        font.family: Theme.fontFamily
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                    }

                    Text {
                        width: parent.width
                        text: root.model ? root.model.verdictLine : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: root.model && root.model.hasResult ? Theme.grey(0.62) : Theme.grey(0.5)
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                    }

                    CountGrid {
                        width: parent.width
                        visible: tiles.length > 0
                        tiles: root.model ? root.model.summaryTiles : []
                    }
                }
            }

            SectionCard {
                width: cards.cardWidth
                title: L10n.string("playback.card.transport", L10n.revision)

                TransportPreviewPanel {
                    width: parent.width
                    model: root.view.transportViewModel
                    onChooseFolder: root.view.chooseTransportStemsFolder()
                }
            }

            ReadinessResultCards {
                width: cards.cardWidth
                visible: root.model !== null && root.model.hasResult
                model: root.model
            }

            SectionCard {
                objectName: "errorCard"
                width: cards.cardWidth
                visible: root.model !== null && root.model.hasFriendlyError
                title: L10n.string("playback.card.error", L10n.revision)

                Text {
                    width: parent.width
                    text: root.model ? root.model.friendlyError : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Qt.rgba(1, 0.58, 0.58, 1)
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }
            }
        }
    }
}
