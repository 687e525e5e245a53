#pragma once

// Bringing the app's window to the front when a link or a second launch asks for the app: the
// window is chosen, un-minimised, raised and asked to become active.

#include <QList>

#include <optional>

class QWindow;

namespace cvl {

class WindowActivation {
public:
    WindowActivation() = delete;

    // What the choice of a window looks at.
    struct Candidate {
        bool isMain = false; // the window the app named its main window
        bool isKey = false; // the window with the keyboard focus
        // An ordinary top-level window (not a dialog, tool window or pop-up) at the normal level
        // (not kept above the others).
        bool canBecomeMainAtNormalLevel = false;
    };

    // The main window; else the key window; else the first ordinary window at the normal level;
    // else the first window; none when there is no window.
    [[nodiscard]] static std::optional<qsizetype> chooseWindow(const QList<Candidate>& windows);

    // The window the app shows its content in (nullptr forgets it). Main thread.
    static void setMainWindow(QWindow* window);
    [[nodiscard]] static QWindow* mainWindow();

    // Chooses a window among the app's top-level windows, un-minimises it, raises it and asks for
    // it to become active; false when the app has no window. Main thread.
    static bool bringAppToFront();
};

} // namespace cvl
