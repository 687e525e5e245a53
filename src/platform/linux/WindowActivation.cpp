/*
 * Keeps a weak reference to the window the app named as main, and picks and raises a window on
 * request. bringAppToFront describes the live top-level windows as plain candidates, lets
 * chooseWindow pick an index, and applies that index to the window list. The choice therefore
 * depends on three flags and the list order, not on real windows.
 */
#include "platform/linux/WindowActivation.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

namespace cvl {

namespace {

QPointer<QWindow>& storedMainWindow()
{
    // A QPointer turns null when its window is destroyed, so a deleted main window reads as none
    // instead of dangling.
    static QPointer<QWindow> window;
    return window;
}

bool isOrdinaryAtNormalLevel(const QWindow& window)
{
    const Qt::WindowType type = window.type();
    return (type == Qt::Window || type == Qt::Widget) && !window.flags().testFlag(Qt::WindowStaysOnTopHint);
}

} // namespace

std::optional<qsizetype> WindowActivation::chooseWindow(const QList<Candidate>& windows)
{
    const auto firstWhere = [&windows](auto predicate) -> std::optional<qsizetype> {
        for (qsizetype i = 0; i < windows.size(); ++i) {
            if (predicate(windows[i])) {
                return i;
            }
        }
        return std::nullopt;
    };
    if (auto main = firstWhere([](const Candidate& c) { return c.isMain; })) {
        return main;
    }
    if (auto key = firstWhere([](const Candidate& c) { return c.isKey; })) {
        return key;
    }
    if (auto ordinary = firstWhere([](const Candidate& c) { return c.canBecomeMainAtNormalLevel; })) {
        return ordinary;
    }
    return windows.isEmpty() ? std::nullopt : std::optional<qsizetype>(0);
}

void WindowActivation::setMainWindow(QWindow* window)
{
    storedMainWindow() = window;
}

QWindow* WindowActivation::mainWindow()
{
    return storedMainWindow().data();
}

bool WindowActivation::bringAppToFront()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    // One candidate is appended per window, in the same order, so the chosen index fits both
    // lists.
    QList<Candidate> candidates;
    candidates.reserve(windows.size());
    QWindow* const focus = QGuiApplication::focusWindow();
    for (QWindow* window : windows) {
        candidates.append({ window == mainWindow(), window == focus, isOrdinaryAtNormalLevel(*window) });
    }
    const std::optional<qsizetype> chosen = chooseWindow(candidates);
    if (!chosen) {
        return false;
    }
    QWindow* const window = windows[*chosen];
    if (window->windowStates().testFlag(Qt::WindowMinimized)) {
        // Clears the minimised bit alone, so a window that was also maximised stays maximised.
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    }
    window->show();
    window->raise();
    window->requestActivate();
    return true;
}

} // namespace cvl
