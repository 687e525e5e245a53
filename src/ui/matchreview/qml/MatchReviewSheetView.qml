import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvalune.Theme
import Corvalune.Common
import Corvalune.MatchReview

// The stem-match review's look: a header with the counts, one decision card per stem left to the
// user, the automatically placed stems in a disclosure group, and Cancel / Confirm at the bottom.
// Return confirms (when every stem is decided) and Escape cancels.
Rectangle {
    id: root

    required property MatchReviewSheet review

    implicitWidth: 540
    implicitHeight: 480
    color: Theme.windowBase
    focus: true

    Keys.onEscapePressed: root.review.cancel()
    Keys.onReturnPressed: root.review.confirm()
    Keys.onEnterPressed: root.review.confirm()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 32
            color: Theme.ultraThinMaterial

            ColumnLayout {
                id: header

                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                spacing: 4

                AppText {
                    text: L10n.string("match_review.title", L10n.revision)
                    textStyle: "title2"
                    weight: Theme.semibold
                }

                AppText {
                    objectName: "matchReviewSummary"
                    Layout.fillWidth: true
                    text: root.review.summaryText
                    color: Theme.grey(0.45)
                    wrapMode: Text.WordWrap
                }
            }
        }

        Divider { Layout.fillWidth: true; color: Theme.grey(0.13) }

        ScrollArea {
            Layout.fillWidth: true
            Layout.fillHeight: true
            showsIndicators: true

            ColumnLayout {
                width: parent.width
                spacing: 16

                Item { implicitHeight: 0 }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    visible: root.review.needsDecisionCount > 0
                    spacing: 10

                    Repeater {
                        model: root.review.decisionCards

                        Rectangle {
                            id: card

                            required property var modelData
                            required property int index

                            objectName: "decisionCard_" + index
                            Layout.fillWidth: true
                            implicitHeight: cardColumn.implicitHeight + 24
                            radius: 10
                            color: Theme.white(0.04)
                            border.width: 1
                            border.color: modelData.decided ? Theme.white(0.08) : Theme.withOpacity(Theme.amber, 0.35)

                            ColumnLayout {
                                id: cardColumn

                                anchors.fill: parent
                                anchors.margins: 12
                                spacing: 6

                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 6

                                    Symbol {
                                        name: "exclamationmark.triangle.fill"
                                        size: 12
                                        color: Theme.amber
                                    }

                                    AppText {
                                        Layout.fillWidth: true
                                        text: card.modelData.stemName
                                        monospaced: true
                                        elide: Text.ElideMiddle
                                    }
                                }

                                AppText {
                                    Layout.fillWidth: true
                                    visible: card.modelData.reasoning !== ""
                                    text: card.modelData.reasoning
                                    color: Theme.grey(0.45)
                                    maximumLineCount: 2
                                    wrapMode: Text.WordWrap
                                    elide: Text.ElideRight
                                }

                                MenuPicker {
                                    objectName: "decisionPicker_" + card.index
                                    Layout.preferredWidth: Math.min(320, cardColumn.width)
                                    model: card.modelData.items
                                    selectedIndex: card.modelData.selectedIndex
                                    onActivated: index => root.review.pick(card.index, index)
                                }
                            }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    visible: root.review.autoMatchedCount > 0
                    spacing: 6

                    // A button: by a click, or Space or Return once Tab has reached it.
                    AppButton {
                        objectName: "autoMatchedToggle"
                        Layout.fillWidth: true
                        look: "plain"
                        onClicked: root.review.autoMatchExpanded = !root.review.autoMatchExpanded

                        contentItem: RowLayout {
                            spacing: 6

                            Symbol {
                                name: root.review.autoMatchExpanded ? "chevron.down" : "chevron.right"
                                size: 11
                                color: Theme.grey(0.4)
                            }

                            AppText {
                                Layout.fillWidth: true
                                text: root.review.autoMatchedLabel
                                color: Theme.grey(0.55)
                            }
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        visible: root.review.autoMatchExpanded
                        spacing: 4

                        Repeater {
                            model: root.review.autoMatchedRows

                            RowLayout {
                                required property var modelData

                                Layout.fillWidth: true
                                spacing: 6

                                Symbol {
                                    name: modelData.symbol
                                    size: 12
                                    color: modelData.tone === "green" ? Theme.green
                                         : modelData.tone === "blue" ? Theme.blue : Theme.grey(0.35)
                                }

                                AppText {
                                    Layout.fillWidth: true
                                    text: modelData.text
                                    monospaced: true
                                    size: 11
                                    color: Theme.grey(modelData.textLevel)
                                    elide: Text.ElideMiddle
                                }
                            }
                        }
                    }
                }

                Item { implicitHeight: 4 }
            }
        }

        Divider { Layout.fillWidth: true; color: Theme.grey(0.13) }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 56
            color: Theme.ultraThinMaterial

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                spacing: 12

                AppButton {
                    objectName: "matchReviewCancel"
                    look: "plain"
                    text: L10n.string("common.cancel", L10n.revision)
                    labelColor: Theme.grey(0.35)
                    onClicked: root.review.cancel()
                }

                Item { Layout.fillWidth: true }

                T.Button {
                    id: confirm
                    Keys.onReturnPressed: (event) => ButtonKeys.press(confirm, event)
                    Keys.onEnterPressed: (event) => ButtonKeys.press(confirm, event)

                    FocusRing {
                        control: confirm
                    }

                    objectName: "matchReviewConfirm"
                    enabled: root.review.allDecided
                    implicitWidth: confirmRow.implicitWidth + 28
                    implicitHeight: 32
                    onClicked: root.review.confirm()

                    background: Rectangle {
                        radius: 8
                        color: Theme.withOpacity(Theme.green, root.review.allDecided ? 0.92 : 0.35)

                        GradientBorder {
                            anchors.fill: parent
                            radius: 8
                            topColor: Theme.white(0.28)
                            bottomColor: Theme.white(0.04)
                        }
                    }

                    contentItem: Item {
                        Row {
                            id: confirmRow

                            anchors.centerIn: parent
                            spacing: 8

                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "checkmark"
                                size: 12
                                color: Theme.ink
                            }

                            AppText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: L10n.string("match_review.confirm_build", L10n.revision)
                                weight: Theme.semibold
                                color: Theme.ink
                            }
                        }
                    }
                }
            }
        }
    }
}
