#pragma once

// What the desktop asks of the running app: open URLs (the first launch's own, and those a later
// launch hands over through the single-instance guard), come to the front when launched again
// without a URL, and stop the engine helper when the app quits.

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

class IncomingURLRouter;

namespace cvl {
class SingleInstanceGuard;
}

class CorvaluneAppDelegate final : public QObject {
    Q_OBJECT

public:
    // The termination hook: set by the composition root, run once when the app is about to quit.
    static std::function<void()>& onWillTerminate();

    // `bringToFront` default: WindowActivation::bringAppToFront.
    explicit CorvaluneAppDelegate(IncomingURLRouter& router, std::function<bool()> bringToFront = {},
        QObject* parent = nullptr);

    // Routes each URL, in order, from a task started on the event queue; returns at once.
    void openURLs(const QList<QUrl>& urls);
    // Runs the termination hook, if one is set; only the first call does anything.
    void applicationWillTerminate();
    // A launch without a URL while the app runs: brings the window to the front; false when there
    // is no window.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    // Later launches reach the app through `guard`; the app's quitting runs the hook.
    void connectTo(cvl::SingleInstanceGuard& guard);
    void runHookWhenQuitting();

private:
    IncomingURLRouter& m_router;
    std::function<bool()> m_bringToFront;
    bool m_terminated = false;
};
