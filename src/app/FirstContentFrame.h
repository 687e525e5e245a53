#pragma once

// Tells when the window has first put its content on screen: the first frame swapped while
// `contentShown` is true (the first screen built and fully opaque), so that the window can start
// what its first screen does not need (the engine, the update probe, analytics, the URL-scheme
// registration) without holding that frame back. A window that is never exposed (opened on
// another desktop, say) swaps no frame: after `fallbackInterval` it counts as shown all the same,
// so nothing waits on the user looking at it.
//
// The logging category "corvalune.startup" (info) prints "first content frame" at that moment,
// for the start-up benchmark (tools/bench-startup).
//
// Main thread only; the window's frames may be swapped on its render thread.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQmlIntegration/qqmlintegration.h>

class QQuickWindow;

class FirstContentFrame : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("QQuickWindow")
    /// The window whose frames are watched.
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    /// Whether the window's content is built and fully visible.
    Q_PROPERTY(bool contentShown READ contentShown WRITE setContentShown NOTIFY contentShownChanged)
    /// How long to wait for that frame before counting the content as shown anyway.
    Q_PROPERTY(int fallbackInterval READ fallbackInterval WRITE setFallbackInterval NOTIFY fallbackIntervalChanged)
    /// Whether the moment has come (it comes once).
    Q_PROPERTY(bool reached READ reached NOTIFY reachedChanged)

public:
    explicit FirstContentFrame(QObject* parent = nullptr);

    [[nodiscard]] QQuickWindow* window() const;
    void setWindow(QQuickWindow* window);
    [[nodiscard]] bool contentShown() const { return m_contentShown; }
    void setContentShown(bool shown);
    [[nodiscard]] int fallbackInterval() const { return m_fallback.interval(); }
    void setFallbackInterval(int milliseconds);
    [[nodiscard]] bool reached() const { return m_reached; }

Q_SIGNALS:
    void windowChanged();
    void contentShownChanged();
    void fallbackIntervalChanged();
    void reachedChanged();

private:
    void frameSwapped();
    void reach();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frames;
    QTimer m_fallback;
    bool m_contentShown = false;
    bool m_reached = false;
};
