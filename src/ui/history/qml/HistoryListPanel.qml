import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.History

// The history list as the sheet shows it: a fixed 580 by 460 dark panel with the header, then one
// row per generated project, newest first, or a short note while there is none.
Rectangle {
    id: root

    /// The central app state (a CorvaluneAppState).
    required property QtObject appState
    /// The rows and their actions; made here unless a preview gives its own.
    property HistoryListView list: HistoryListView {
        appState: root.appState
    }

    /// The close button was pressed.
    signal closeRequested()

    // A project found gone as it is opened is marked missing on a fresh list, whose rows are made
    // anew: the keys its Open in Ableton held go to its Remove, the one action left to it.
    function openInAbleton(index: int, hadKeys: bool, showedRing: bool) {
        root.list.openInAbleton(index);
        if (!hadKeys)
            return;
        rows.forceLayout();
        const row = rows.itemAtIndex(index);
        if (row !== null && row.isMissing && !row.actionHasKeys)
            row.focusRemove(showedRing);
    }

    implicitWidth: 580
    implicitHeight: 460
    width: 580
    height: 460
    color: Theme.windowBase
    radius: Theme.radiusM

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 18

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: false
            spacing: 10

            Symbol {
                name: "clock.arrow.circlepath"
                size: 20
                color: Theme.green
            }

            AppText {
                text: L10n.string("history.title", L10n.revision)
                size: 18
                weight: Theme.bold
            }

            Spacer {
                Layout.fillHeight: false
            }

            AppButton {
                objectName: "history.close"
                look: "plain"
                onClicked: root.closeRequested()

                contentItem: Rectangle {
                    implicitWidth: 13 + 16
                    implicitHeight: 13 + 16
                    radius: width / 2
                    color: Theme.grey(0.12)

                    Symbol {
                        anchors.centerIn: parent
                        name: "xmark"
                        size: 13
                        color: Theme.grey(0.55)
                    }
                }
            }
        }

        ListView {
            id: rows

            objectName: "history.rows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.list.count > 0
            clip: true
            spacing: 8
            boundsBehavior: Flickable.StopAtBounds
            model: root.list

            // A row's button reached by Tab comes into view (rows past the view are made as it
            // scrolls, so Tab goes on through every row).
            FocusScroller {
                area: rows
            }

            delegate: HistoryRowView {
                id: row

                required property int index

                width: rows.width
                onOpenFileManagerRequested: root.list.revealInFileManager(index)
                onOpenAbletonRequested: root.openInAbleton(index, row.actionHasKeys, row.actionShowsRing)
                onDeleteRequested: root.list.removeHistoryRow(index)
            }
        }

        ColumnLayout {
            objectName: "history.empty"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: root.list.count === 0
            spacing: 10

            AppText {
                Layout.fillWidth: true
                text: L10n.string("history.coming_soon.title", L10n.revision)
                size: 14
                weight: Theme.semibold
            }

            AppText {
                Layout.fillWidth: true
                text: L10n.string("history.coming_soon.subtitle", L10n.revision)
                size: 12
                color: Theme.grey(0.6)
                wrapMode: Text.Wrap
            }

            Spacer {}
        }
    }

    AlertDialog {
        objectName: "history.missingProjectFile"
        flagTarget: root.list
        flagName: "isShowingMissingProjectFileAlert"
        title: L10n.string("history.missing_project.title", L10n.revision)
        message: L10n.string("history.missing_project.message", L10n.revision)
        alertStyle: "warning"
        buttons: [
            { text: L10n.string("history.missing_project.show_folder", L10n.revision), role: "default",
              action: () => root.list.showMissingProjectFolder() },
            { text: L10n.string("common.cancel", L10n.revision), role: "cancel" }
        ]
    }

    AlertDialog {
        objectName: "history.desktopFailure"
        flagTarget: root.list
        flagName: "isShowingDesktopFailure"
        title: root.list.desktopFailureTitleKey !== "" ? L10n.string(root.list.desktopFailureTitleKey, L10n.revision) : ""
        message: root.list.desktopFailureMessageKey === "" ? ""
                 : L10n.string(root.list.desktopFailureMessageKey, L10n.revision)
                   + (root.list.desktopFailurePath !== "" ? "\n\n" + root.list.desktopFailurePath : "")
        alertStyle: "warning"
        buttons: [{ text: L10n.string("common.ok", L10n.revision), role: "cancel" }]
    }
}
