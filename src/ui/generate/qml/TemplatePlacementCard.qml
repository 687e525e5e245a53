import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// Where a build inside the user's own template puts the stems: each of the template's tracks with
// the stems it takes (or a note that it will be asked about), then the tracks the build adds.
Card {
    id: root

    /// "3 of the template's tracks take stems; 2 tracks will be added."
    property string summary: ""
    /// { track, stems, asked } each, in the template's order.
    property var templateTracks: []
    /// { track, stems, why } each.
    property var addedTracks: []

    radius: Theme.radiusL

    component TrackRow: RowLayout {
        id: row

        property string track: ""
        property string stems: ""
        property bool asked: false
        property bool added: false
        /// Why the build adds the track, under its stems.
        property string why: ""

        Layout.fillWidth: true
        spacing: 8

        Symbol {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            name: row.added ? "plus.circle.fill" : row.asked ? "questionmark.circle.fill" : "waveform"
            size: 12
            color: row.asked ? Theme.amber : row.stems !== "" ? Theme.green : Theme.grey(0.35)
        }

        AppText {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: Math.min(implicitWidth, row.width * 0.4)
            text: row.track
            size: 12
            weight: Theme.semibold
            elide: Text.ElideRight
        }

        // One text, as the rows without a reason have: the reason an added track is added is its
        // second paragraph. (Two texts in a column of their own each wrapping at the row's width sent
        // the card's layout round in a loop.)
        AppText {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            text: (row.asked ? L10n.string("generate.placement.asked", L10n.revision)
                    : row.stems !== "" ? row.stems
                    : L10n.string("generate.placement.no_stems", L10n.revision))
                + (row.why !== "" ? "\n" + row.why : "")
            size: 11
            color: row.asked ? Theme.amber : row.stems !== "" ? Theme.grey(0.6) : Theme.grey(0.38)
            wrapMode: Text.Wrap
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 0

        CaptionLabel {
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 14
            Layout.bottomMargin: 6
            text: L10n.string("generate.placement.title", L10n.revision).toUpperCase()
        }

        AppText {
            objectName: "placement.summary"
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.bottomMargin: 10
            text: root.summary
            size: 11
            color: Theme.grey(0.46)
            wrapMode: Text.Wrap
        }

        Divider {}

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 10
            Layout.bottomMargin: 14
            spacing: 6

            Repeater {
                objectName: "placement.templateTracks"
                model: root.templateTracks

                TrackRow {
                    required property var modelData
                    track: modelData.track
                    stems: modelData.stems
                    asked: modelData.asked
                }
            }

            AppText {
                Layout.fillWidth: true
                Layout.topMargin: 6
                visible: root.addedTracks.length > 0
                text: L10n.string("generate.placement.added_title", L10n.revision)
                size: 11
                weight: Theme.semibold
                color: Theme.grey(0.5)
            }

            Repeater {
                objectName: "placement.addedTracks"
                model: root.addedTracks

                TrackRow {
                    required property var modelData
                    track: modelData.track
                    stems: modelData.stems
                    why: modelData.why || ""
                    added: true
                }
            }
        }
    }
}
