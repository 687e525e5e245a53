import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvalune.Theme
import Corvalune.Common

// One song of a review list: its position, title, key, tempo and time signature chips, the
// sections chip, and, while stems are part of the generation, the stem panel. It draws its inputs
// and reports every edit and press; the list's owner decides what they do.
ColumnLayout {
    id: root

    /// The song's position as the list counts it (from 1).
    required property int position
    required property string title
    required property string songKey
    required property real bpm
    required property string timeSignature
    property bool isKeyOverridden: false
    property bool isBpmOverridden: false
    property bool isTimeSigOverridden: false
    /// Number of sections of the song's arrangement; 0 when the source gives none.
    property int sectionCount: 0
    property bool includeStems: true
    /// "searching", "matched", "needsReview" or "skipped".
    property string stemState: "needsReview"
    /// The matched folder (state "matched").
    property string stemPath: ""
    property bool stemIsAuto: false
    /// "automaticMiss", "selectedFolderMiss", "libraryMiss" or "folderGone" (state "needsReview"; the
    /// gone folder in stemPath).
    property string stemReason: "automaticMiss"
    /// The stems library's name, said when it held nothing for the song ("libraryMiss").
    property string stemLibrary: ""
    /// [{ id, path, folderName, percent, isStrong, isSelected }], best first.
    property var candidates: []
    property bool isShowingCandidates: false
    /// What the build will do to the stems' key ("Stems in A, shifted to G: -2"); "" for nothing.
    property string keyShift: ""
    /// Whether the title is a button (`titleTapped`).
    property bool hasTitleTap: false
    /// Actions at the end of the title line (a hand-entered song's delete button): read, and
    /// reached by Tab, right after the title line and before the stems panel.
    property alias trailingActions: trailingSlot.data

    signal keyPicked(string value)
    signal bpmEdited(real value)
    signal timeSignaturePicked(string value)
    signal stemSelected(string candidateID)
    signal stemBrowse()
    signal stemClear()
    signal stemSkip()
    signal stemReview()
    signal stemSearchAgain()
    /// The candidate list asks to be shown (true) or hidden.
    signal candidatesShownRequested(bool shown)
    signal titleTapped()

    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 18
        // The trailing space the header keeps free.
        Layout.rightMargin: 18 + 8
        Layout.topMargin: 14
        Layout.bottomMargin: 14
        spacing: 12

        AppText {
            objectName: "songRow.position"
            Layout.preferredWidth: 26
            Layout.alignment: Qt.AlignVCenter
            text: root.position < 10 ? "0" + root.position : String(root.position)
            size: 11
            weight: Theme.bold
            monospaced: true
            color: Theme.grey(0.35)
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6

            AppButton {
                objectName: "songRow.title"
                Layout.fillWidth: true
                look: "plain"
                enabled: root.hasTitleTap
                opacity: 1
                onClicked: root.titleTapped()

                // A long title wraps rather than losing its end: two songs may differ only there.
                contentItem: AppText {
                    objectName: "songRow.titleText"
                    text: root.title
                    size: 14
                    weight: Theme.semibold
                    wrapMode: Text.Wrap
                }
            }

            Flow {
                Layout.fillWidth: true
                spacing: 8

                // Key
                Rectangle {
                    readonly property color tint: root.isKeyOverridden ? Theme.amber : GenerateStyle.keyBlue

                    width: 60 + 12
                    height: keyPicker.implicitHeight + 6
                    radius: height / 2
                    color: Theme.withOpacity(tint, 0.14)

                    SongValuePicker {
                        id: keyPicker

                        objectName: "songRow.key"
                        anchors.centerIn: parent
                        width: 60
                        font.pixelSize: 11
                        value: root.songKey
                        choices: GenerateStyle.keyChoices
                        tint: parent.tint
                        background: null
                        leftPadding: 4
                        rightPadding: 4
                        indicator: null
                        onPicked: (value) => root.keyPicked(value)
                    }
                }

                // Tempo
                Rectangle {
                    readonly property color tint: root.isBpmOverridden ? Theme.amber : GenerateStyle.bpmGreen

                    width: tempoRow.implicitWidth + 12
                    height: tempoRow.implicitHeight + 6
                    radius: height / 2
                    color: Theme.withOpacity(tint, 0.14)

                    Row {
                        id: tempoRow

                        anchors.centerIn: parent
                        spacing: 2

                        BpmField {
                            objectName: "songRow.bpm"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 32
                            value: root.bpm
                            color: parent.parent.tint
                            font.pixelSize: 11
                            font.weight: Theme.semibold
                            onEdited: (value) => root.bpmEdited(value)
                        }

                        AppText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "BPM"
                            size: 10
                            color: Theme.grey(0.45)
                        }

                        TempoStepper {
                            anchors.verticalCenter: parent.verticalCenter
                            scale: 0.8
                            value: root.bpm
                            onStepped: (value) => root.bpmEdited(value)
                        }
                    }
                }

                // Time signature
                Rectangle {
                    readonly property color tint: root.isTimeSigOverridden ? Theme.amber : GenerateStyle.timeSigGray

                    width: 55 + 12
                    height: timePicker.implicitHeight + 6
                    radius: height / 2
                    color: Theme.withOpacity(tint, 0.14)

                    SongValuePicker {
                        id: timePicker

                        objectName: "songRow.timeSignature"
                        anchors.centerIn: parent
                        width: 55
                        font.pixelSize: 11
                        value: root.timeSignature
                        choices: GenerateStyle.timeSignatureChoices
                        tint: parent.tint
                        background: null
                        leftPadding: 4
                        rightPadding: 4
                        indicator: null
                        onPicked: (value) => root.timeSignaturePicked(value)
                    }
                }

                // Sections: editing them is not offered yet; the chip says so.
                AppButton {
                    id: sectionsChip

                    objectName: "songRow.sections"
                    visible: root.sectionCount >= 1
                    look: "plain"
                    leftPadding: 6
                    rightPadding: 6
                    topPadding: 3
                    bottomPadding: 3
                    height: keyPicker.implicitHeight + 6
                    onClicked: sectionsPopover.open()

                    background: Rectangle {
                        radius: 6
                        color: Theme.withOpacity(GenerateStyle.sectionPurple, 0.14)
                    }

                    contentItem: AppText {
                        text: L10n.plural("generate.song_row.sections", root.sectionCount, L10n.revision)
                        size: 10
                        weight: Theme.semibold
                        tracking: 0.3
                        color: GenerateStyle.sectionPurple
                        verticalAlignment: Text.AlignVCenter
                    }

                    T.Popup {
                        id: sectionsPopover

                        objectName: "songRow.sectionsPopover"
                        y: -height - 6
                        padding: 0
                        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

                        background: Rectangle {
                            radius: Theme.radiusS
                            color: Theme.grey(0.15)
                            border.width: 1
                            border.color: Theme.white(0.1)
                        }

                        contentItem: AppText {
                            leftPadding: 14
                            rightPadding: 14
                            topPadding: 10
                            bottomPadding: 10
                            text: L10n.string("generate.song_row.sections_soon", L10n.revision)
                            size: 11
                            weight: Theme.medium
                            color: Theme.grey(0.6)
                        }
                    }
                }
            }

            // Said before the build, so a song in another key than its stems is no surprise.
            AppText {
                objectName: "songRow.keyShift"
                Layout.fillWidth: true
                visible: root.includeStems && root.keyShift !== ""
                text: root.keyShift
                size: 11
                weight: Theme.medium
                color: Theme.withOpacity(Theme.amber, 0.9)
                wrapMode: Text.Wrap
            }
        }

        // On the line of the song's values, so it is read (and reached by Tab) after them.
        Row {
            id: trailingSlot

            Layout.alignment: Qt.AlignBottom
            visible: children.length > 0
        }
    }

    SongReviewStemPanel {
        objectName: "songRow.stemPanel"
        Layout.fillWidth: true
        Layout.leftMargin: 28
        Layout.rightMargin: 28
        Layout.bottomMargin: 10
        visible: root.includeStems
        stemState: root.stemState
        stemPath: root.stemPath
        stemIsAuto: root.stemIsAuto
        stemReason: root.stemReason
        stemLibrary: root.stemLibrary
        candidates: root.candidates
        isShowingCandidates: root.isShowingCandidates
        onStemSelected: (candidateID) => root.stemSelected(candidateID)
        onStemBrowse: root.stemBrowse()
        onStemClear: root.stemClear()
        onStemSkip: root.stemSkip()
        onStemReview: root.stemReview()
        onStemSearchAgain: root.stemSearchAgain()
        onCandidatesShownRequested: (shown) => root.candidatesShownRequested(shown)
    }
}
