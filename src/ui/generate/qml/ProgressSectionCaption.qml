import QtQuick
import Corvalune.Theme
import Corvalune.Common

// A section caption of the details panel.
AppText {
    size: 10
    weight: Theme.semibold
    tracking: 0.6
    color: Theme.grey(0.35)
}
