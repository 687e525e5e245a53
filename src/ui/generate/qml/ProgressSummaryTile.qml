import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// One tile of the ready card: a value over its caption.
Rectangle {
    id: root

    required property string value
    required property string caption

    implicitHeight: column.implicitHeight + 28
    radius: 12
    color: Theme.white(0.04)

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 14
        spacing: 6

        AppText {
            objectName: "summaryTile.value"
            Layout.fillWidth: true
            text: root.value
            // Smaller where the longest word would not fit the tile at the full size: it is written
            // whole rather than broken ("No se encontraro / n stems" in a narrow window).
            size: {
                const widest = root.value.split(" ").reduce((most, word) => Math.max(most, fullSize.advanceWidth(word)), 0);
                return widest <= width ? 16 : Math.max(11, Math.floor(16 * width / widest));
            }
            weight: Theme.bold
            // On as many lines as it takes: a cut count tells nothing ("32 tracks · songs: …").
            wrapMode: Text.WordWrap

            FontMetrics {
                id: fullSize

                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: Theme.bold
            }
        }

        AppText {
            Layout.fillWidth: true
            text: root.caption.toUpperCase()
            size: 9
            weight: Theme.semibold
            tracking: 0.6
            color: Theme.white(0.4)
            elide: Text.ElideRight
        }
    }
}
