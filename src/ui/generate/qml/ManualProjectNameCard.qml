import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The name of the project to be built from the hand-entered set; every keystroke goes straight
// to the owner.
Card {
    id: root

    required property string projectName

    /// The user typed `name`.
    signal projectNameEdited(string name)

    radius: Theme.radiusL

    ColumnLayout {
        width: parent.width
        spacing: 0

        CaptionLabel {
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 16
            Layout.bottomMargin: 10
            text: L10n.string("manual.project_name", L10n.revision).toUpperCase()
        }

        AppTextField {
            id: field

            objectName: "projectName.field"
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.bottomMargin: 16
            look: "plain"
            leftPadding: 14
            rightPadding: 14
            topPadding: 10
            bottomPadding: 10
            font.pixelSize: 14
            font.weight: Theme.medium
            placeholderText: L10n.string("manual.untitled_set", L10n.revision)
            text: root.projectName
            onTextEdited: root.projectNameEdited(field.text)

            background: Rectangle {
                radius: 8
                color: Theme.grey(0.08)
                border.width: 1
                border.color: Theme.grey(0.15)
            }
        }
    }
}
