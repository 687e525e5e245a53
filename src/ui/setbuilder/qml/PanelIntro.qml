import QtQuick
import Corvalune.Theme
import Corvalune.Common

// The first line of a panel: what it shows, wrapping onto as many lines as it needs.
AppText {
    size: 11
    weight: Font.Medium
    color: Theme.grey(0.58)
    wrapMode: Text.Wrap
}
