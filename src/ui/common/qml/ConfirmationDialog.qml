import QtQuick

// A confirmation dialog: an alert whose buttons stand one under another, the title shown only
// when `titleVisible` (the designs say "title always visible" where they want it).
AlertDialog {
    stacksButtons: true
    titleVisible: false
}
