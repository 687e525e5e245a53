import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Templates

// One track-role question: the track and the best guess, the question's prompt, why the engine is
// unsure, its evidence, the role rows, the branch name for an instrument-rack branch, and the
// assistant box.
Rectangle {
    id: root

    required property CTSetupQuestionsView view
    required property int questionIndex

    readonly property var card: view.trackCard(questionIndex, view.revision)

    implicitHeight: column.implicitHeight + 32

    // An answer redraws the card, and with it the rows and chips: the one chosen from the keyboard
    // gets the focus back once redrawn, so Tab goes on from there rather than from the top.
    function refocus(choices, name) {
        for (let i = 0; i < choices.count; ++i) {
            const item = choices.itemAt(i)
            if (item && item.objectName === name) {
                item.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
    }
    radius: 8
    color: CTQuestionsPalette.cardBg
    border.width: 1
    border.color: CTQuestionsPalette.cardStroke

    ColumnLayout {
        id: column

        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12

        CTQuestionCardHeader {
            Layout.fillWidth: true
            number: root.card.number
            title: root.card.trackName
            secondLabel: L10n.string("Best guess: ", L10n.revision)
            secondValue: root.card.bestGuessName
            answered: root.card.answered
        }

        // The question's own words, with an accent bar as tall as they are.
        RowLayout {
            Layout.fillWidth: true
            // A bar that fills its row would make the row, and with it the bar, take the card's
            // spare height below the prompt; it goes by the words' own height instead.
            Layout.fillHeight: false
            visible: root.card.showsPrompt
            spacing: 10

            Rectangle {
                Layout.alignment: Qt.AlignTop
                Layout.preferredHeight: promptWords.implicitHeight
                implicitWidth: 2
                radius: 1
                color: Theme.withOpacity(CTQuestionsPalette.keyBlue, 0.55)
            }
            ColumnLayout {
                id: promptWords

                Layout.fillWidth: true
                spacing: 3

                AppText {
                    Layout.fillWidth: true
                    visible: root.card.prompt !== ""
                    text: root.card.prompt
                    color: Theme.grey(0.85)
                    wrapMode: Text.WordWrap
                }
                AppText {
                    Layout.fillWidth: true
                    visible: root.card.description !== ""
                    text: root.card.description
                    textStyle: "callout"
                    color: CTQuestionsPalette.subtle
                    wrapMode: Text.WordWrap
                }
            }
        }

        AppText {
            Layout.fillWidth: true
            visible: root.card.whyUncertain !== ""
            text: root.card.whyUncertain
            textStyle: "callout"
            color: CTQuestionsPalette.subtle
            wrapMode: Text.WordWrap
        }

        // The stems that get a track of their own unless this track takes them.
        AppText {
            objectName: "withoutTrack"
            Layout.fillWidth: true
            visible: root.card.withoutTrack !== ""
            text: root.card.withoutTrack
            textStyle: "callout"
            color: CTQuestionsPalette.amber
            wrapMode: Text.WordWrap
        }

        // Evidence, three chips to a row.
        ColumnLayout {
            Layout.fillWidth: true
            visible: root.card.evidenceRows.length > 0
            spacing: 4

            Repeater {
                model: root.card.evidenceRows

                Row {
                    required property var modelData

                    Layout.fillWidth: true
                    spacing: 6

                    Repeater {
                        model: parent.modelData

                        // A chip as wide as its words up to a third of the card; longer
                        // evidence (the translations run long) wraps onto more lines.
                        Rectangle {
                            required property string modelData

                            width: Math.min(chipText.implicitWidth + 14, (column.width - 12) / 3)
                            height: chipText.height + 6
                            radius: Math.min(height / 2, 9)
                            color: Theme.grey(0.16)

                            AppText {
                                id: chipText

                                objectName: "evidence"
                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, parent.width - 14)
                                text: parent.modelData
                                monospaced: true
                                size: 10
                                color: Theme.grey(0.7)
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }
        }

        // Roles.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6

            AppText {
                text: L10n.string("Role", L10n.revision)
                textStyle: "callout"
                weight: Theme.medium
                color: Theme.grey(0.6)
            }
            Repeater {
                id: roleChoices

                model: root.card.roles

                CTChoiceRow {
                    required property var modelData

                    objectName: "role." + modelData.raw
                    Layout.fillWidth: true
                    title: modelData.title
                    detail: modelData.description
                    selected: modelData.selected
                    showsBestGuess: modelData.bestGuess
                    onClicked: {
                        // The answer redraws this delegate away: what the refocus needs is taken first.
                        const name = objectName
                        const focused = activeFocus
                        const self = root
                        const choices = roleChoices
                        self.view.selectRoleAt(self.questionIndex, modelData.raw)
                        if (focused)
                            Qt.callLater(self.refocus, choices, name)
                    }
                }
            }
        }

        // Which stems a stem lane takes, when the engine offers the choice: the roles themselves.
        ColumnLayout {
            Layout.fillWidth: true
            visible: root.card.showsStems
            spacing: 6

            AppText {
                text: L10n.string("ct_questions.stems.label", L10n.revision)
                textStyle: "callout"
                weight: Theme.medium
                color: Theme.grey(0.6)
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.string("ct_questions.stems.hint", L10n.revision)
                textStyle: "subheadline"
                color: CTQuestionsPalette.subtle
                wrapMode: Text.WordWrap
            }
            Flow {
                Layout.fillWidth: true
                spacing: 6

                Repeater {
                    id: stemChoices

                    model: root.card.stems

                    CTStemChoice {
                        required property var modelData

                        objectName: "stems." + modelData.code
                        maximumWidth: column.width
                        title: modelData.title
                        selected: modelData.selected
                        showsBestGuess: modelData.bestGuess
                        onClicked: {
                            // The answer redraws this delegate away: what the refocus needs is taken first.
                            const name = objectName
                            const focused = activeFocus
                            const self = root
                            const choices = stemChoices
                            self.view.selectStemsAt(self.questionIndex, modelData.code)
                            if (focused)
                                Qt.callLater(self.refocus, choices, name)
                        }
                    }
                }
            }
        }

        // The branch the handler selects, for an instrument-rack branch.
        ColumnLayout {
            Layout.fillWidth: true
            visible: root.card.showsBranchTarget
            spacing: 6

            AppText {
                text: L10n.string("Branch Target", L10n.revision)
                textStyle: "callout"
                weight: Theme.medium
                color: Theme.grey(0.6)
            }
            AppTextField {
                id: branchField

                objectName: "branchTarget"
                Layout.fillWidth: true
                look: "plain"
                leftPadding: 10
                rightPadding: 10
                topPadding: 7
                bottomPadding: 7
                placeholderText: L10n.string("ct_questions.branch_target.placeholder", L10n.revision)
                text: root.card.branchTarget
                onTextEdited: root.view.setBranchTargetAt(root.questionIndex, text)

                background: Rectangle {
                    radius: 6
                    color: Theme.grey(0.07)
                    border.width: 1
                    border.color: root.card.hasBranchTarget ? Theme.grey(0.18)
                                                            : Theme.withOpacity(CTQuestionsPalette.amber, 0.55)
                }
            }
            AppText {
                Layout.fillWidth: true
                visible: !root.card.hasBranchTarget
                text: L10n.string("Required for Instrument Rack Branch — pick the named branch the handler should select.", L10n.revision)
                textStyle: "subheadline"
                color: CTQuestionsPalette.amber
                wrapMode: Text.WordWrap
            }
        }

        CTAssistChatbox {
            Layout.fillWidth: true
            trackName: root.card.trackName
            prompt: root.card.assistPrompt
            questionDescription: root.card.assistDescription
        }
    }
}
