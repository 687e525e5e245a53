import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The Template / Set Layout panel: the default layout or the Generate screen's custom template,
// tried out in the session only.
ColumnLayout {
    id: root

    required property SetBuilderTemplateLayoutCard card
    readonly property var content: card.content

    spacing: 12

    PanelIntro {
        Layout.fillWidth: true
        text: L10n.string("set_builder.template.intro", L10n.revision)
    }

    SegmentedPicker {
        objectName: "layoutPicker"
        options: root.content.choices
        currentValue: root.content.choice
        onActivated: (value) => root.card.choose(value)
    }

    TileRow {
        Layout.fillWidth: true
        tiles: root.content.tiles
        detailLines: 2
    }

    AppText {
        objectName: "templateProjectFolder"
        Layout.fillWidth: true
        visible: root.content.projectFolderLine !== ""
        text: root.content.projectFolderLine
        size: 11
        weight: Font.Medium
        color: Theme.grey(0.5)
        // Between words and after a path's separators, never inside a folder's name.
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideMiddle
    }

    NotesList {
        objectName: "templateNotes"
        Layout.fillWidth: true
        visible: root.content.notes.length > 0
        title: L10n.string("set_builder.template.notes_title", L10n.revision)
        notes: root.content.notes
    }
}
