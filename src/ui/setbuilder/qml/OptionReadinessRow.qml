import QtQuick
import Corvalune.SetBuilder
import Corvalune.Theme
import Corvalune.Common

// One source option with its readiness, in the Detected Source block; information only.
Row {
    id: root

    property var option: ({})

    spacing: 6

    Symbol {
        anchors.verticalCenter: parent.verticalCenter
        name: root.option.current === true ? "checkmark.circle.fill" : "circle"
        size: 9
        color: root.option.current === true ? WorkspaceStyle.accent : Theme.grey(0.38)
    }

    AppText {
        anchors.verticalCenter: parent.verticalCenter
        text: root.option.text ?? ""
        size: 10
        weight: root.option.current === true ? Font.Bold : Font.DemiBold
        color: root.option.current === true ? Theme.textPrimary : Theme.grey(0.62)
    }

    AppText {
        anchors.verticalCenter: parent.verticalCenter
        visible: root.option.isBoth === true
        text: L10n.string("set_builder.status.support_preview", L10n.revision)
        size: 9
        weight: Font.Bold
        color: WorkspaceStyle.blue
    }

    AppText {
        anchors.verticalCenter: parent.verticalCenter
        text: root.option.statusText ?? ""
        size: 10
        weight: Font.Bold
        color: WorkspaceStyle.readinessColor(root.option.statusColor ?? "")
    }
}
