import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// A folder card: the stems library ("stems") or the output folder ("output"), its name and path,
// and the buttons to choose, change or (stems only) clear it.
Card {
    id: root

    /// "stems" or "output".
    required property string kind
    /// The folder in effect; empty when none.
    required property string effectivePath
    /// Output: the text shown for the folder (the path, or the no-folder text).
    property string displayedOutputPath: ""
    /// Output: the default folder is in effect.
    property bool isUsingDefaultOutputFolder: false
    /// Output: the button's text.
    property string folderButtonTitle: ""

    signal pickFolder()
    signal clearFolder()

    readonly property bool isStems: root.kind === "stems"
    readonly property bool hasFolder: root.effectivePath !== ""
    readonly property bool warnsInCaption: root.isStems ? !root.hasFolder : root.isUsingDefaultOutputFolder
    readonly property string shownPath: root.isStems
        ? (root.hasFolder ? root.effectivePath : L10n.string("common.no_folder_selected", L10n.revision))
        : root.displayedOutputPath

    radius: Theme.radiusL

    ColumnLayout {
        width: parent.width
        spacing: 0

        AppText {
            objectName: "folderCard.caption"
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 14
            Layout.bottomMargin: 8
            size: 10
            weight: Theme.semibold
            tracking: 0.6
            elide: Text.ElideRight
            color: root.warnsInCaption ? Theme.amber : Theme.grey(0.3)
            text: root.isStems
                ? (root.hasFolder ? L10n.string("settings.stems.library.title", L10n.revision).toUpperCase()
                                  : L10n.string("generate.stems.library_not_set", L10n.revision))
                : (root.isUsingDefaultOutputFolder ? L10n.string("generate.output.folder_default", L10n.revision)
                                                   : L10n.string("manual.output_folder", L10n.revision).toUpperCase())
        }

        Divider {}

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 12

            Symbol {
                objectName: "folderCard.symbol"
                name: root.isStems ? "waveform.path" : "folder.fill"
                size: 14
                color: root.hasFolder ? Theme.green : root.isStems ? Theme.amber : Theme.errorRed
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                AppText {
                    objectName: "folderCard.name"
                    Layout.fillWidth: true
                    text: {
                        const trimmed = root.shownPath.replace(/\/+$/, "");
                        const name = trimmed.split("/").pop();
                        return name !== "" ? name : root.shownPath;
                    }
                    size: 14
                    weight: Theme.medium
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }

                AppText {
                    objectName: "folderCard.path"
                    Layout.fillWidth: true
                    visible: root.hasFolder
                    text: root.shownPath
                    size: 11
                    color: Theme.grey(0.35)
                    maximumLineCount: 1
                    elide: Text.ElideMiddle
                }
            }

            AppButton {
                objectName: "folderCard.pick"
                look: "plain"
                labelColor: Theme.green
                font.pixelSize: 12
                font.weight: Theme.medium
                text: root.isStems
                    ? (root.hasFolder ? L10n.string("common.change_folder", L10n.revision)
                                      : L10n.string("common.choose_folder", L10n.revision))
                    : root.folderButtonTitle
                onClicked: root.pickFolder()
            }

            AppButton {
                objectName: "folderCard.clear"
                visible: root.isStems && root.hasFolder
                look: "plain"
                labelColor: Theme.grey(0.45)
                font.pixelSize: 12
                font.weight: Theme.medium
                text: L10n.string("common.clear", L10n.revision)
                onClicked: root.clearFolder()
            }
        }
    }
}
