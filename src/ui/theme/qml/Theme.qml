pragma Singleton

import QtQuick

// The one place for colours, type sizes, spacings and radii. Sizes are in points as designed and
// are used as pixel sizes, so the look does not change with the screen's font scaling.
QtObject {
    id: root

    // Colours: a dark palette only.
    readonly property color background: "#16161a"
    readonly property color surface: "#202026"
    readonly property color elevatedSurface: "#2a2a32"
    readonly property color textPrimary: "#f3f3f6"
    readonly property color textSecondary: "#9c9ca8"
    readonly property color accent: "#5b8cff"
    readonly property color success: "#3ec97f"
    readonly property color warning: "#f2b144"
    readonly property color danger: "#ef5f5b"
    readonly property color separator: "#33333c"

    // Typography. Inter comes with the app's packages; where it is missing, font matching falls
    // back to the system's sans-serif face.
    readonly property string fontFamily: "Inter"
    readonly property int titleSize: 22
    readonly property int headlineSize: 17
    readonly property int bodySize: 13
    readonly property int calloutSize: 12
    readonly property int captionSize: 11

    // Spacing steps.
    readonly property int spacingXS: 4
    readonly property int spacingS: 8
    readonly property int spacingM: 12
    readonly property int spacingL: 16
    readonly property int spacingXL: 24

    // Corner radii.
    readonly property int radiusS: 6
    readonly property int radiusM: 10
    readonly property int radiusL: 14
}
