pragma Singleton

import QtQuick

// The one place for colours, type, spacings and radii. The screens are designed in points on a dark
// window; points are used as pixel sizes, so the look does not change with the desktop's font
// scaling. Colours that carry meaning are fixed sRGB values; greys are given as white levels, as
// the designs give them (`Theme.grey(0.45)`, `Theme.white(0.08)`).
QtObject {
    id: root

    // ---- Fixed colours ------------------------------------------------------------------------

    /// The window base under the faint radial glows.
    readonly property color windowBase: Qt.rgba(0.055, 0.055, 0.063, 1)
    /// Success, readiness, primary actions.
    readonly property color green: Qt.rgba(0, 0.816, 0.518, 1)
    /// Work in progress, warnings, what still needs setting up.
    readonly property color amber: Qt.rgba(1, 0.722, 0.192, 1)
    /// The softer amber of small notes, distinct from `amber`.
    readonly property color noteAmber: Qt.rgba(1, 0.76, 0.28, 1)
    /// Folders, links and informational states of the screens.
    readonly property color blue: Qt.rgba(0.298, 0.62, 1, 1)
    /// The blue of the message card's info style and its primary action on info cards.
    readonly property color infoBlue: Qt.rgba(0.38, 0.62, 1, 1)
    /// Failure states and destructive actions.
    readonly property color red: Qt.rgba(1, 0.302, 0.302, 1)
    /// Error messages written out as text.
    readonly property color errorRed: Qt.rgba(1, 0.35, 0.35, 1)
    /// Failure details and error log lines.
    readonly property color failureRed: Qt.rgba(1, 0.4, 0.4, 1)
    /// The platform's orange of notices.
    readonly property color orange: Qt.rgba(1, 0.624, 0.039, 1)
    /// Near black: labels on green and other light buttons.
    readonly property color ink: Qt.rgba(0.02, 0.02, 0.03, 1)
    /// Labels on the white Google button.
    readonly property color googleInk: Qt.rgba(0.08, 0.08, 0.1, 1)
    /// The second, blue-violet glow of the window background.
    readonly property color glowBlue: Qt.rgba(0.3, 0.35, 0.7, 1)
    /// Background of small modal sheets.
    readonly property color sheetBackground: Qt.rgba(0.1, 0.1, 0.11, 1)
    /// A selected row of a list: the accent green at 45% over a list's dark ground, with the
    /// primary text on it (more than 4.5 times the contrast of the two).
    readonly property color selection: Qt.rgba(0.05, 0.417, 0.283, 1)
    readonly property color selectedText: textPrimary
    /// The keyboard focus ring around the control that has focus; its width, and its gap to the
    /// control's edge.
    readonly property color focusRing: Qt.rgba(0.45, 0.7, 1, 0.95)
    readonly property real focusRingWidth: 2
    readonly property real focusRingGap: 1
    /// Log levels in activity logs.
    readonly property color logInfo: Qt.rgba(0.35, 0.85, 1, 1)
    readonly property color logWarning: Qt.rgba(1, 0.75, 0.2, 1)

    /// Opaque grey of white level `level` (0 black, 1 white).
    function grey(level: real): color {
        return Qt.rgba(level, level, level, 1);
    }

    /// White drawn with opacity `opacity`.
    function white(opacity: real): color {
        return Qt.rgba(1, 1, 1, opacity);
    }

    /// Black drawn with opacity `opacity`.
    function black(opacity: real): color {
        return Qt.rgba(0, 0, 0, opacity);
    }

    /// `base` drawn with opacity `opacity`.
    function withOpacity(base: color, opacity: real): color {
        return Qt.rgba(base.r, base.g, base.b, base.a * opacity);
    }

    // ---- The dark colour scheme -----------------------------------------------------------------

    /// The scheme's semantic colours, for parts no design colours itself.
    readonly property color background: windowBase
    readonly property color surface: grey(0.1)
    readonly property color elevatedSurface: grey(0.14)
    readonly property color textPrimary: "white"
    readonly property color textSecondary: grey(0.55)
    readonly property color textTertiary: grey(0.35)
    readonly property color placeholderText: grey(0.4)
    readonly property color separator: grey(0.13)
    readonly property color accent: green
    readonly property color success: green
    readonly property color warning: amber
    readonly property color danger: red

    /// Stand-ins for the platform's translucent materials, over the dark window: the
    /// ultra-thin material of header bars and the regular material of cards and sheets.
    readonly property color ultraThinMaterial: Qt.rgba(0.16, 0.16, 0.18, 0.45)
    readonly property color regularMaterial: Qt.rgba(0.12, 0.12, 0.135, 0.92)

    // ---- Type -----------------------------------------------------------------------------------

    /// The system font of the designs; comes with the app's packages.
    readonly property string fontFamily: "Inter"
    /// The monospaced face for paths, codes and logs.
    readonly property string monospacedFontFamily: "DejaVu Sans Mono"

    // The platform's text styles at their desktop sizes.
    readonly property int largeTitleSize: 26
    readonly property int titleSize: 22
    readonly property int title2Size: 17
    readonly property int title3Size: 15
    readonly property int headlineSize: 13
    readonly property int bodySize: 13
    readonly property int calloutSize: 12
    readonly property int subheadlineSize: 11
    readonly property int footnoteSize: 10
    readonly property int captionSize: 10
    readonly property int caption2Size: 10

    // Weights as the designs name them.
    readonly property int regular: Font.Normal
    readonly property int medium: Font.Medium
    readonly property int semibold: Font.DemiBold
    readonly property int bold: Font.Bold
    readonly property int heavy: Font.Black

    /// Size and weight of a named text style ("title", "title2", "headline", "subheadline",
    /// "body", "callout", "footnote", "caption", "caption2", "largeTitle", "title3").
    readonly property var textStyles: ({
        "largeTitle": { size: largeTitleSize, weight: regular },
        "title": { size: titleSize, weight: regular },
        "title2": { size: title2Size, weight: regular },
        "title3": { size: title3Size, weight: regular },
        "headline": { size: headlineSize, weight: bold },
        "body": { size: bodySize, weight: regular },
        "callout": { size: calloutSize, weight: regular },
        "subheadline": { size: subheadlineSize, weight: regular },
        "footnote": { size: footnoteSize, weight: regular },
        "caption": { size: captionSize, weight: regular },
        "caption2": { size: caption2Size, weight: regular }
    })

    /// Card captions: small, semibold, spaced out, dim.
    readonly property int captionLabelSize: 10
    readonly property real captionLabelTracking: 0.6
    readonly property color captionLabelColor: grey(0.3)

    // ---- Spacing and shape ----------------------------------------------------------------------

    readonly property int spacingXXS: 2
    readonly property int spacingXS: 4
    readonly property int spacingS: 8
    readonly property int spacingM: 12
    readonly property int spacingL: 16
    readonly property int spacingXL: 24
    /// Side padding of screen columns and header bars.
    readonly property int screenPadding: 24

    readonly property int radiusXS: 6
    readonly property int radiusS: 8
    readonly property int radiusM: 12
    readonly property int radiusL: 14
    readonly property int radiusXL: 20

    // ---- Motion ---------------------------------------------------------------------------------

    /// The critically damped springs of the designs, as plain durations.
    readonly property int quickAnimation: 120
    readonly property int shortAnimation: 200
    readonly property int standardAnimation: 500
}
