import QtQuick
import Corvalune.Theme

// The caption above a card's content or a list section: small, semibold, spaced out, dim.
AppText {
    size: Theme.captionLabelSize
    weight: Theme.semibold
    tracking: Theme.captionLabelTracking
    color: Theme.captionLabelColor
}
