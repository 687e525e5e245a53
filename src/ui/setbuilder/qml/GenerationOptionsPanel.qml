import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The Generation Options panel: the guide language and the marker mode mirrored from Generate,
// with menus to try others in the session.
ColumnLayout {
    id: root

    required property SetBuilderGenerationOptionsCard card
    readonly property var content: card.content

    spacing: 12

    PanelIntro {
        Layout.fillWidth: true
        text: L10n.string("set_builder.options.intro", L10n.revision)
    }

    TileRow {
        Layout.fillWidth: true
        tiles: root.content.tiles
        detailLines: 2
    }

    Flow {
        Layout.fillWidth: true
        spacing: 12

        PullDownMenu {
            objectName: "guideLanguageMenu"
            symbol: "globe"
            text: root.content.languageButtonText
            tooltip: root.content.languageTooltip
            items: root.content.languageItems
            onChosen: (value) => root.card.chooseGuideLanguage(value)
        }

        PullDownMenu {
            objectName: "markerModeMenu"
            symbol: "waveform.path.ecg"
            text: root.content.markerButtonText
            tooltip: root.content.markerTooltip
            items: root.content.markerItems
            onChosen: (value) => root.card.chooseMarkerMode(value)
        }
    }

    NotesList {
        objectName: "optionsNotes"
        Layout.fillWidth: true
        visible: root.content.notes.length > 0
        title: L10n.string("set_builder.options.notes_title", L10n.revision)
        notes: root.content.notes
    }
}
