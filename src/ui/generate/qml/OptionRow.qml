import QtQuick

// A row of the options card: the symbol, the title over the description, and its control (its
// only child) at the end, at the control's own width.
SharedOptionPickerRow {
    required property string description

    subtitle: description
    pickerWidth: 0
}
