pragma Singleton
import QtQuick

// Qt Quick's buttons press on Space alone; a keyboard user expects Return and Enter to press the
// focused button too, as everywhere else on the desktop. Every button of the app's own make hands
// those two keys here.
QtObject {
    /// Presses `button` for the Return or Enter `event`. The key is taken even when nothing happens,
    /// so it never falls through to the sheet's default button: a held key presses once, and a
    /// disabled button does nothing.
    function press(button, event) {
        event.accepted = true;
        if (event.isAutoRepeat || !button.enabled) {
            return;
        }
        if (button.checkable) {
            button.toggle();
        }
        button.clicked();
    }
}
