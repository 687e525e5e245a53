#include "ui/common/WindowFocus.h"

#include <QJSEngine>
#include <QWindow>

namespace cvl::ui {

WindowFocus::WindowFocus(QObject* parent)
    : QObject(parent)
{
}

WindowFocus* WindowFocus::instance()
{
    static auto* const shared = new WindowFocus(nullptr);
    return shared;
}

WindowFocus* WindowFocus::create(QQmlEngine* /*qmlEngine*/, QJSEngine* /*jsEngine*/)
{
    WindowFocus* shared = instance();
    // Owned by the process, not by the engine that asked first.
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}

void WindowFocus::request(QWindow* window)
{
    // A window still on its way to the screen is asked too: the platform keeps the request until
    // the window is mapped.
    if (window == nullptr) {
        return;
    }
    window->requestActivate();
    Q_EMIT requested(window);
}

} // namespace cvl::ui
