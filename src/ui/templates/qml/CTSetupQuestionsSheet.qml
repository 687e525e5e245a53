import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Templates

// "Confirm Track Roles": the whole window while the app state shows the custom-template questions.
// A header bar with back, the scrolling cards (intro, one per track question, one per song-structure
// question) and a footer bar with the answered count, Cancel and Continue.
Rectangle {
    id: root

    /// The screen value `ctSetupQuestions` with the questions (none in fixtures, which fill `view`).
    property var screenValue: null
    /// The sheet's state and answers.
    readonly property CTSetupQuestionsView view: questionsView

    implicitWidth: 720
    implicitHeight: 700
    color: CTQuestionsPalette.bg

    CTSetupQuestionsView {
        id: questionsView
    }

    onScreenValueChanged: {
        if (root.screenValue)
            questionsView.screen = root.screenValue;
        questionsView.seedInitialSelections();
    }
    Component.onCompleted: questionsView.seedInitialSelections()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header bar.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: headerRow.implicitHeight + 24
            color: Theme.grey(0.08)

            RowLayout {
                id: headerRow

                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8

                AppButton {
                    objectName: "ctQuestions.back"
                    Layout.preferredWidth: 50
                    look: "plain"
                    symbol: "chevron.left"
                    text: L10n.string("common.back", L10n.revision)
                    labelColor: Theme.grey(0.6)
                    onClicked: questionsView.cancel()
                }
                Item { Layout.fillWidth: true }
                ColumnLayout {
                    spacing: 2

                    AppText {
                        Layout.alignment: Qt.AlignHCenter
                        text: L10n.string("Confirm Track Roles", L10n.revision)
                        textStyle: "headline"
                        weight: Theme.semibold
                    }
                    AppText {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.maximumWidth: root.width - 180
                        visible: questionsView.planTitle !== ""
                        text: questionsView.planTitle
                        textStyle: "subheadline"
                        color: CTQuestionsPalette.subtle
                        elide: Text.ElideRight
                    }
                }
                Item { Layout.fillWidth: true }
                // Keeps the title centred against the back button.
                Item { Layout.preferredWidth: 50 }
            }
        }

        ScrollArea {
            id: scroller

            objectName: "ctQuestions.scroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            showsIndicators: true

            Item {
                width: scroller.width
                height: cards.implicitHeight + 40

                ColumnLayout {
                    id: cards

                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 16

                    // Intro card.
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: introRow.implicitHeight + 28
                        radius: 8
                        color: Theme.withOpacity(CTQuestionsPalette.amber, 0.08)
                        border.width: 1
                        border.color: Theme.withOpacity(CTQuestionsPalette.amber, 0.25)

                        RowLayout {
                            id: introRow

                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 10

                            Symbol {
                                Layout.alignment: Qt.AlignTop
                                name: "questionmark.bubble.fill"
                                size: 16
                                color: CTQuestionsPalette.amber
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 3

                                AppText {
                                    objectName: "ctQuestions.heading"
                                    Layout.fillWidth: true
                                    text: L10n.plural("ct.questions.count", questionsView.totalQuestionCount, L10n.revision)
                                    weight: Theme.semibold
                                    wrapMode: Text.WordWrap
                                }
                                AppText {
                                    Layout.fillWidth: true
                                    text: L10n.string("Confirm the track roles and template output choices before generation starts.", L10n.revision)
                                    textStyle: "callout"
                                    color: CTQuestionsPalette.subtle
                                    wrapMode: Text.WordWrap
                                }
                            }
                        }
                    }

                    Repeater {
                        model: questionsView.questionCount

                        CTTrackQuestionCard {
                            required property int index

                            objectName: "ctQuestions.track." + index
                            Layout.fillWidth: true
                            view: questionsView
                            questionIndex: index
                        }
                    }

                    Repeater {
                        model: questionsView.songStructureQuestionCount

                        CTSongStructureCard {
                            required property int index

                            objectName: "ctQuestions.song." + index
                            Layout.fillWidth: true
                            view: questionsView
                            questionIndex: index
                        }
                    }
                }
            }
        }

        // Footer bar.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footerRow.implicitHeight + 24
            color: Theme.grey(0.08)

            RowLayout {
                id: footerRow

                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                spacing: 12

                AppText {
                    objectName: "ctQuestions.summary"
                    text: questionsView.answeredSummary
                    textStyle: "callout"
                    color: CTQuestionsPalette.subtle
                }
                Item { Layout.fillWidth: true }
                AppButton {
                    objectName: "ctQuestions.cancel"
                    look: "plain"
                    text: L10n.string("common.cancel", L10n.revision)
                    labelColor: Theme.grey(0.6)
                    onClicked: questionsView.cancel()
                }
                AppButton {
                    id: continueButton

                    objectName: "ctQuestions.continue"
                    look: "plain"
                    enabled: questionsView.canContinue
                    // The look is the design's own: dimmed, not faded, while answers are missing.
                    opacity: 1
                    onClicked: questionsView.submit()

                    contentItem: Rectangle {
                        implicitWidth: continueRow.implicitWidth + 28
                        implicitHeight: continueRow.implicitHeight + 14
                        radius: 8
                        color: Theme.withOpacity(CTQuestionsPalette.stemGreen, questionsView.canContinue ? 0.92 : 0.25)

                        Row {
                            id: continueRow

                            anchors.centerIn: parent
                            spacing: 6

                            AppText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: L10n.string("Continue", L10n.revision)
                                weight: Theme.semibold
                                color: Qt.rgba(0.02, 0.02, 0.03, 1)
                            }
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "arrow.right"
                                size: 12
                                color: Qt.rgba(0.02, 0.02, 0.03, 1)
                            }
                        }
                    }
                }
            }
        }
    }
}
