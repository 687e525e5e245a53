import QtQuick
import Corvalune.Theme
import Corvalune.Common

// The options of the next generation: stems, where section labels come from, markers and the
// guide language. Each change goes straight to the owner.
Card {
    id: root

    required property bool includeStems
    required property bool isManualMode
    required property bool useWhisperLabels
    /// "regular", "ableset", "sections" or "off".
    required property string markerMode
    /// "en", "es" or "pt".
    required property string guideLanguage
    /// "10", "11" or "12": the Live version the project is made for.
    property string liveVersion: "12"
    /// What the marker mode writes where that is not what its name says, or "".
    property string markerModeNote: ""
    /// Whether the guide track is listened to (the note on the time it takes).
    property bool listensToGuide: useWhisperLabels

    signal includeStemsEdited(bool value)
    signal useWhisperLabelsEdited(bool value)
    signal markerModeEdited(string value)
    signal guideLanguageEdited(string value)
    signal liveVersionEdited(string value)

    readonly property var markerModes: [
        { value: "regular", text: L10n.string("generate.options.markers.regular", L10n.revision),
          subtitle: L10n.string("generate.options.markers.regular.subtitle", L10n.revision) },
        { value: "ableset", text: L10n.string("generate.options.markers.ableset", L10n.revision),
          subtitle: L10n.string("generate.options.markers.ableset.subtitle", L10n.revision) },
        { value: "sections", text: L10n.string("generate.options.markers.sections", L10n.revision),
          subtitle: L10n.string("generate.options.markers.sections.subtitle", L10n.revision) },
        { value: "off", text: L10n.string("generate.options.markers.off", L10n.revision),
          subtitle: L10n.string("generate.options.markers.off.subtitle", L10n.revision) }
    ]
    // Each language by its own name, as every language picker shows them.
    readonly property var guideLanguages: [
        { value: "en", text: "English" },
        { value: "es", text: "Español" },
        { value: "pt", text: "Português" }
    ]
    // Proper names, the same in every language.
    readonly property var liveVersions: [
        { value: "10", text: "Live 10" },
        { value: "11", text: "Live 11" },
        { value: "12", text: "Live 12" }
    ]
    readonly property int markerIndex: Math.max(0, root.markerModes.findIndex(mode => mode.value === root.markerMode))

    radius: Theme.radiusL

    // A picker as wide as its longest option ("Secciones de AbleSet" was cut in a fixed 160
    // points), at least 160 so the pickers line up, and at most half its row.
    function pickerWidthFor(texts, rowWidth) {
        const widest = texts.reduce((most, text) => Math.max(most, optionFont.advanceWidth(text)), 0);
        // The picker's paddings and chevron around its text.
        const chrome = 10 + 10 + 12 + 6 + 4;
        return Math.min(Math.max(160, Math.ceil(widest) + chrome), Math.max(160, rowWidth / 2));
    }

    FontMetrics {
        id: optionFont

        font.family: Theme.fontFamily
        font.pixelSize: Theme.bodySize
    }

    // Stacked by a column that places each row by its height: a row's texts re-wrap as soon as
    // the card's width is known, and the rows below follow (see SharedOptionPickerRow).
    Column {
        width: parent.width

        Item {
            width: parent.width
            implicitHeight: caption.implicitHeight + 14 + 8

            CaptionLabel {
                id: caption

                x: 18
                y: 14
                width: parent.width - 36
                text: L10n.string("generate.options.title", L10n.revision)
            }
        }

        Divider { width: parent.width }

        OptionRow {
            width: parent.width
            icon: "waveform"
            title: L10n.string("generate.options.include_stems", L10n.revision)
            description: L10n.string("generate.options.include_stems.description", L10n.revision)

            AppToggle {
                objectName: "options.includeStems"
                checked: root.includeStems
                onToggled: {
                    root.includeStemsEdited(checked);
                    checked = Qt.binding(() => root.includeStems);
                }
            }
        }

        Divider { width: parent.width }

        Column {
            objectName: "options.labelSource"
            width: parent.width
            visible: !root.isManualMode

            OptionRow {
                width: parent.width
                icon: "waveform.badge.magnifyingglass"
                title: L10n.string("generate.options.labels.title", L10n.revision)
                description: L10n.string("generate.options.labels.description", L10n.revision)

                MenuPicker {
                    objectName: "options.labelPicker"
                    model: [L10n.string("generate.options.labels.pco", L10n.revision),
                            L10n.string("generate.options.labels.guide", L10n.revision)]
                    selectedIndex: root.useWhisperLabels ? 1 : 0
                    onActivated: (index) => root.useWhisperLabelsEdited(index === 1)
                }
            }

            Item {
                objectName: "options.labelsNote"
                width: parent.width
                implicitHeight: note.implicitHeight + 14
                visible: root.listensToGuide

                Symbol {
                    x: 18
                    y: (note.implicitHeight - height) / 2
                    name: "clock"
                    size: 10
                    color: Theme.noteAmber
                }

                AppText {
                    id: note

                    x: 18 + 10 + 6
                    width: parent.width - x - 18
                    text: L10n.string("generate.options.labels.time_note", L10n.revision)
                    size: 11
                    color: Theme.withOpacity(Theme.noteAmber, 0.8)
                    wrapMode: Text.Wrap
                }
            }
        }

        Divider { width: parent.width }

        SharedOptionPickerRow {
            width: parent.width
            icon: "waveform.path.ecg"
            title: L10n.string("generate.options.markers.title", L10n.revision)
            subtitle: root.markerModeNote !== "" ? root.markerModeNote : root.markerModes[root.markerIndex].subtitle
            pickerWidth: root.pickerWidthFor(root.markerModes.map(mode => mode.text), width)

            MenuPicker {
                objectName: "options.markerPicker"
                width: parent.width
                model: root.markerModes
                textRole: "text"
                valueRole: "value"
                selectedIndex: root.markerIndex
                onActivated: (index) => root.markerModeEdited(root.markerModes[index].value)
            }
        }

        Divider { width: parent.width }

        SharedOptionPickerRow {
            width: parent.width
            icon: "music.note"
            title: L10n.string("generate.options.live_version.title", L10n.revision)
            subtitle: L10n.string("generate.options.live_version.subtitle", L10n.revision)
            pickerWidth: root.pickerWidthFor(root.liveVersions.map(version => version.text), width)

            MenuPicker {
                objectName: "options.livePicker"
                width: parent.width
                model: root.liveVersions
                textRole: "text"
                valueRole: "value"
                selectedIndex: Math.max(0, root.liveVersions.findIndex(version => version.value === root.liveVersion))
                onActivated: (index) => root.liveVersionEdited(root.liveVersions[index].value)
            }
        }

        Divider { width: parent.width }

        SharedOptionPickerRow {
            width: parent.width
            icon: "globe"
            title: L10n.string("generate.guide_language.title", L10n.revision)
            subtitle: L10n.string("generate.guide_language.subtitle", L10n.revision)
            pickerWidth: root.pickerWidthFor(root.guideLanguages.map(language => language.text), width)

            MenuPicker {
                objectName: "options.languagePicker"
                width: parent.width
                model: root.guideLanguages
                textRole: "text"
                valueRole: "value"
                selectedIndex: Math.max(0, root.guideLanguages.findIndex(language => language.value === root.guideLanguage))
                onActivated: (index) => root.guideLanguageEdited(root.guideLanguages[index].value)
            }
        }
    }
}
