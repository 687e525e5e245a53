import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Generate

// The outcome card above the progress panel: ready, cancelled or one of the failure cards, each
// with its badge, title, text and buttons.
ColumnLayout {
    id: root

    required property ProgressOutcomeCard card
    // Where the buttons' actions go.
    required property ProgressView view
    required property color badgeColor

    /// The id of the card's button pressed last.
    property string lastPressedId: ""

    /// The card's button of `id` as it stands now, or null: the buttons are built afresh whenever
    /// the card's list of them changes (one busy while it works, say).
    function buttonFor(id: string): Item {
        for (let i = 0; i < buttonRepeater.count; ++i) {
            const button = buttonRepeater.itemAt(i);
            if (button !== null && button.modelData.id === id)
                return button;
        }
        return null;
    }

    readonly property bool isReady: card.resultCard === "ready"
    readonly property bool isStems: card.resultCard === "stemsProblem"
    readonly property bool isLarge: card.resultCard === "needsInput" || isStems

    spacing: isReady ? 18 : isLarge ? 18 : 16

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 8

        AppText {
            objectName: "cardBadge"
            text: root.card.cardBadge
            size: 10
            weight: Theme.semibold
            tracking: 0.8
            color: root.badgeColor
        }

        AppText {
            objectName: "cardTitle"
            Layout.fillWidth: true
            text: root.card.cardTitle
            size: root.isReady ? 28 : root.isLarge ? 22 : 16
            weight: root.isReady || root.isLarge ? Theme.bold : Theme.semibold
            // Whole, on as many lines as it takes: a project's name is often one long word
            // ("Sunday_Gathering_…"), which ran past the card, and a cut name told nothing.
            wrapMode: Text.Wrap
        }

        AppText {
            objectName: "cardBody"
            Layout.fillWidth: true
            visible: text !== ""
            text: root.card.cardBody
            size: root.isReady ? 14 : 13
            weight: root.isReady ? Theme.medium : Theme.regular
            color: Theme.white(root.isReady ? 0.62 : root.isLarge ? 0.66 : 0.58)
            wrapMode: Text.WordWrap
        }
    }

    // The three summary tiles of the ready card.
    RowLayout {
        Layout.fillWidth: true
        visible: root.isReady
        spacing: 12

        ProgressSummaryTile {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            value: root.card.songCountText
            caption: L10n.string("manual.songs", L10n.revision)
        }
        ProgressSummaryTile {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            value: root.card.stemsSummaryText
            caption: L10n.string("manual.stems.title", L10n.revision)
        }
        ProgressSummaryTile {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            value: root.card.buildTimeText
            caption: L10n.string("progress.summary.build_time", L10n.revision)
        }
    }

    AppText {
        Layout.fillWidth: true
        visible: root.isReady && text !== ""
        text: root.card.stemsFootnote
        size: 12
        color: Theme.white(0.48)
        wrapMode: Text.WordWrap
    }

    // The stems folder the failed build looked in.
    Rectangle {
        Layout.fillWidth: true
        visible: root.isStems && root.card.currentStemsFolder !== ""
        implicitHeight: folderColumn.implicitHeight + 20
        radius: 10
        color: Theme.white(0.04)

        ColumnLayout {
            id: folderColumn

            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            spacing: 4

            AppText {
                text: L10n.string("progress.stems.current_folder", L10n.revision).toUpperCase()
                size: 9
                weight: Theme.semibold
                tracking: 0.6
                color: Theme.white(0.4)
            }

            TextEdit {
                objectName: "progress.stemsFolder"
                Layout.fillWidth: true
                text: root.card.currentStemsFolder
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.white(0.7)
                font.family: Theme.monospacedFontFamily
                font.pixelSize: 11
            }
        }
    }

    Flow {
        Layout.fillWidth: true
        visible: root.card.cardButtons.length > 0
        spacing: 12

        Repeater {
            id: buttonRepeater

            model: root.card.cardButtons

            ProgressActionButton {
                required property var modelData

                objectName: "cardButton_" + modelData.id
                text: modelData.title
                symbol: modelData.symbol
                buttonStyle: modelData.style
                loading: modelData.loading
                enabled: modelData.enabled
                onClicked: {
                    root.lastPressedId = modelData.id;
                    root.view.trigger(modelData.id);
                }
            }
        }
    }
}
