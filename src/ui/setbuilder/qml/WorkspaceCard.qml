import QtQuick

// A card of the workspace: the faint white fill in a rounded rectangle with its hairline outline.
Rectangle {
    radius: 8
    color: WorkspaceStyle.cardFill
    border.width: 1
    border.color: WorkspaceStyle.cardBorder
}
