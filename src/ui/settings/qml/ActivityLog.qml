import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The newest engine log lines, behind a header that opens and closes them.
ColumnLayout {
    id: root

    /// The diagnostics panel's state (a SettingsDiagnosticsPanel).
    required property QtObject diagnostics

    spacing: 0

    // The source column is as wide as the widest source shown, so every name is read whole
    // ("EVENT_STREAM", "ENGINE.STDERR") and the messages still start on one line.
    property real sourceColumnWidth: 0

    AppButton {
        id: header

        objectName: "activityLogHeader"
        Layout.fillWidth: true
        look: "plain"
        onClicked: root.diagnostics.toggleLogs()

        contentItem: RowLayout {
            spacing: 8

            Item {
                Layout.preferredWidth: 8
            }
            Symbol {
                name: "terminal"
                size: 11
                color: Theme.grey(0.55)
            }
            AppText {
                text: L10n.string("settings.diagnostics.activity_log", L10n.revision)
                size: 12
                weight: Theme.semibold
                color: Theme.grey(0.75)
            }
            Rectangle {
                implicitWidth: countText.implicitWidth + 12
                implicitHeight: countText.implicitHeight + 4
                radius: height / 2
                color: Theme.white(0.08)

                AppText {
                    id: countText

                    objectName: "activityLogCount"
                    anchors.centerIn: parent
                    text: String(root.diagnostics.logCount)
                    size: 10
                    weight: Theme.bold
                    color: Theme.grey(0.45)
                }
            }
            Spacer {}
            Symbol {
                name: "chevron.down"
                size: 10
                color: Theme.grey(0.5)
                rotation: root.diagnostics.isShowingLogs ? 0 : -90
            }
            Item {
                Layout.preferredWidth: 8
                Layout.preferredHeight: 36
            }
        }
    }

    Rectangle {
        objectName: "activityLogBody"
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        visible: root.diagnostics.isShowingLogs
        implicitHeight: Math.min(160, rows.implicitHeight + 20)
        radius: 8
        color: Theme.black(0.28)
        border.width: 1
        border.color: Theme.white(0.06)

        ScrollArea {
            id: scroller

            objectName: "activityLogScroll"
            anchors.fill: parent
            anchors.margins: 1
            showsIndicators: true
            contentHeight: logContent.height
            // The log holds no control: without the keys a keyboard user could not read past the
            // lines in view. Tab stops on it while it overflows; the arrows, Page Up/Down, Home and
            // End scroll it.
            activeFocusOnTab: scroller.contentHeight > scroller.height
            Accessible.role: Accessible.List
            Accessible.name: L10n.string("settings.diagnostics.activity_log", L10n.revision)
            Keys.onPressed: (event) => {
                const last = Math.max(0, scroller.contentHeight - scroller.height);
                const step = { [Qt.Key_Up]: -24, [Qt.Key_Down]: 24, [Qt.Key_PageUp]: -scroller.height,
                               [Qt.Key_PageDown]: scroller.height, [Qt.Key_Home]: -last, [Qt.Key_End]: last }[event.key];
                if (step === undefined)
                    return;
                scroller.contentY = Math.max(0, Math.min(last, scroller.contentY + step));
                event.accepted = true;
            }
            // The newest line is at the bottom: keep it in view as lines arrive.
            onContentHeightChanged: contentY = Math.max(0, contentHeight - height)
            onHeightChanged: contentY = Math.max(0, contentHeight - height)

            Item {
                id: logContent

                width: scroller.width
                implicitHeight: rows.implicitHeight + 18
                height: implicitHeight

                ColumnLayout {
                    id: rows

                    x: 9
                    y: 9
                    width: scroller.width - 18
                    spacing: 5

                    Repeater {
                        model: root.diagnostics.activityLog

                        RowLayout {
                            id: logRow

                            required property string sourceLabel
                            required property string message

                            Layout.fillWidth: true
                            spacing: 8

                            AppText {
                                objectName: "activityLogSource"
                                Layout.preferredWidth: root.sourceColumnWidth
                                Layout.alignment: Qt.AlignTop
                                text: logRow.sourceLabel
                                monospaced: true
                                size: 9
                                weight: Theme.bold
                                tracking: 0.4
                                color: Theme.grey(0.45)
                                onImplicitWidthChanged: root.sourceColumnWidth = Math.max(root.sourceColumnWidth,
                                                                                          implicitWidth)
                                Component.onCompleted: root.sourceColumnWidth = Math.max(root.sourceColumnWidth,
                                                                                         implicitWidth)
                            }
                            TextEdit {
                                objectName: "activityLogMessage"
                                Layout.fillWidth: true
                                text: logRow.message
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                color: Theme.grey(0.75)
                                selectionColor: Theme.withOpacity(Theme.green, 0.45)
                                font.family: Theme.monospacedFontFamily
                                font.pixelSize: 11
                            }
                        }
                    }
                }
            }
        }

        // Only Tab gives the log the keys (a click does not), so the ring shows whenever it has them.
        Rectangle {
            objectName: "activityLogRing"
            anchors.fill: parent
            anchors.margins: -Theme.focusRingGap - Theme.focusRingWidth
            visible: scroller.activeFocus
            radius: parent.radius + Theme.focusRingGap + Theme.focusRingWidth
            color: "transparent"
            border.width: Theme.focusRingWidth
            border.color: Theme.focusRing
        }
    }
}
