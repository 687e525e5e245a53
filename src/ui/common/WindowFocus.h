#pragma once

// Asks the desktop to give the keyboard to one of the app's windows. Where a window manager runs it
// gives a new window the keys, and gives them back to the app's window when a chooser over it
// closes; without one (a bare X session, a kiosk) nothing does, and the keys go wherever the
// pointer happens to be. So the main window asks for them itself when it first shows and again
// when a chooser or message box it presented closes:
//     WindowFocus.request(root)
//
// Main thread only.

#include <QObject>
#include <QWindow>
#include <QtQmlIntegration/qqmlintegration.h>

class QJSEngine;
class QQmlEngine;

namespace cvl::ui {

class WindowFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    /// The one instance of the process; every QML engine shares it.
    [[nodiscard]] static WindowFocus* instance();
    static WindowFocus* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    /// Asks for `window` to become the active window, taking the keyboard; nothing for no window.
    Q_INVOKABLE void request(QWindow* window);

Q_SIGNALS:
    /// The desktop was asked to give the keys to `window`.
    void requested(QWindow* window);

private:
    // No default argument: QML must build the singleton through create(), and Qt 6.4 prefers a
    // default constructor when there is one (each engine would make a WindowFocus of its own).
    explicit WindowFocus(QObject* parent);
};

} // namespace cvl::ui
