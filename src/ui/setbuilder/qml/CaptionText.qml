import QtQuick
import Corvalune.Common

// An upper-cased small caption ("SET", "SONGS", the titles of notes lists and grids).
AppText {
    property real level: 0.36

    size: 8
    weight: Font.DemiBold
    tracking: 0.5
    color: Qt.rgba(level, level, level, 1)
    font.capitalization: Font.AllUppercase
}
