import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Templates

// One song-structure question: which of the template's outputs to use.
Rectangle {
    id: root

    required property CTSetupQuestionsView view
    required property int questionIndex

    readonly property var card: view.songStructureCard(questionIndex, view.revision)

    implicitHeight: column.implicitHeight + 32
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
            title: L10n.string("Song Structure", L10n.revision)
            secondValue: root.card.prompt
            secondValueColor: CTQuestionsPalette.subtle
            answered: root.card.answered
        }

        AppText {
            Layout.fillWidth: true
            visible: root.card.description !== ""
            text: root.card.description
            textStyle: "callout"
            color: CTQuestionsPalette.subtle
            wrapMode: Text.WordWrap
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6

            AppText {
                text: L10n.string("Output", L10n.revision)
                textStyle: "callout"
                weight: Theme.medium
                color: Theme.grey(0.6)
            }
            Repeater {
                model: root.card.options

                CTChoiceRow {
                    required property var modelData

                    objectName: "option." + modelData.index
                    Layout.fillWidth: true
                    title: modelData.label
                    detail: modelData.detail
                    selected: modelData.selected
                    available: modelData.executable
                    onClicked: root.view.selectOptionAt(root.questionIndex, modelData.index)
                }
            }
        }
    }
}
