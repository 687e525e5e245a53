import QtQuick
import Corvalune.Theme
import Corvalune.Common

// A tempo typed in the user's decimal number format. Text that does not read as a number, and a
// tempo of zero or below, leave the tempo as it was; the field does not keep to the stepper's range.
AppTextField {
    id: root

    /// The tempo shown.
    required property real value

    /// The user entered `value`.
    signal edited(real value)

    look: "plain"
    horizontalAlignment: TextInput.AlignHCenter
    text: _private.format(root.value)
    onEditingFinished: {
        const typed = _private.parse(root.text);
        if (typed !== null && typed !== root.value) {
            root.edited(typed);
        }
        // Back to the tempo in effect (and to the binding, which typing broke).
        root.text = Qt.binding(() => _private.format(root.value));
    }

    QtObject {
        id: _private

        function format(value: real): string {
            return Number(value).toLocaleString(Qt.locale(), "f", value % 1 === 0 ? 0 : 1);
        }

        function parse(text: string): var {
            try {
                const number = Number.fromLocaleString(Qt.locale(), text.trim());
                return isFinite(number) && number > 0 ? number : null;
            } catch (error) {
                return null;
            }
        }
    }
}
