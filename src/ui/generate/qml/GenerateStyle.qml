pragma Singleton

import QtQuick

// The generate screen's fixed choices and the named colours of its song rows.
QtObject {
    /// The keys a song can be given, in the order the pickers offer them.
    readonly property list<string> keyChoices: ["C", "C#", "Db", "D", "Eb", "E", "F", "F#", "Gb", "G", "Ab", "A", "Bb", "B"]
    /// The time signatures a song can be given.
    readonly property list<string> timeSignatureChoices: ["4/4", "3/4", "6/8"]
    /// The tempo steppers' range and step.
    readonly property real minimumBpm: 40
    readonly property real maximumBpm: 240
    readonly property real bpmStep: 0.5

    // The song row's chip and stem colours.
    readonly property color keyBlue: Qt.rgba(0.38, 0.62, 1, 1)
    readonly property color sectionPurple: Qt.rgba(0.58, 0.4, 1, 1)
    readonly property color bpmGreen: Qt.rgba(0, 0.816, 0.518, 1)
    readonly property color timeSigGray: Qt.rgba(0.55, 0.55, 0.55, 1)
    readonly property color stemGreen: Qt.rgba(0, 0.816, 0.518, 1)
    readonly property color stemBlue: Qt.rgba(0.298, 0.62, 1, 1)
}
