#include "app/FirstContentFrame.h"

#include <QLoggingCategory>
#include <QQuickWindow>

namespace {

Q_LOGGING_CATEGORY(lcStartup, "corvalune.startup", QtWarningMsg)

} // namespace

FirstContentFrame::FirstContentFrame(QObject* parent)
    : QObject(parent)
{
    m_fallback.setSingleShot(true);
    m_fallback.setInterval(1000);
    connect(&m_fallback, &QTimer::timeout, this, &FirstContentFrame::reach);
}

QQuickWindow* FirstContentFrame::window() const
{
    return m_window;
}

void FirstContentFrame::setWindow(QQuickWindow* window)
{
    if (m_window == window) {
        return;
    }
    disconnect(m_frames);
    m_window = window;
    if (m_window && !m_reached) {
        // Queued: a threaded render loop swaps on its own thread, and the content is read here.
        m_frames = connect(m_window, &QQuickWindow::frameSwapped, this, &FirstContentFrame::frameSwapped,
            Qt::QueuedConnection);
        m_fallback.start();
    }
    Q_EMIT windowChanged();
}

void FirstContentFrame::setContentShown(bool shown)
{
    if (m_contentShown == shown) {
        return;
    }
    m_contentShown = shown;
    Q_EMIT contentShownChanged();
    if (m_contentShown && m_window && !m_reached) {
        // The frame that shows it is the next one, whatever asks for it.
        m_window->update();
    }
}

void FirstContentFrame::setFallbackInterval(int milliseconds)
{
    if (m_fallback.interval() == milliseconds) {
        return;
    }
    m_fallback.setInterval(milliseconds);
    if (m_fallback.isActive()) {
        m_fallback.start();
    }
    Q_EMIT fallbackIntervalChanged();
}

void FirstContentFrame::frameSwapped()
{
    if (m_contentShown) {
        qCInfo(lcStartup, "first content frame");
        reach();
    }
}

void FirstContentFrame::reach()
{
    if (m_reached) {
        return;
    }
    m_reached = true;
    m_fallback.stop();
    disconnect(m_frames);
    Q_EMIT reachedChanged();
}
