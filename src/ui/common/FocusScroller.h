#pragma once

// Keeps the keyboard's focus where the eye can follow it: whenever a control takes the focus (Tab,
// Backtab, a sheet opening on its field, a menu giving the focus back to its button), each
// scrolling area around it, innermost first, scrolls just far enough to show the control whole
// with a little room for its focus ring. A focus taken by a click moves nothing: the control is
// under the pointer already, and scrolling it away would leave the click's release elsewhere.
//
// One watcher serves a whole window; any item asks for it by naming itself the `area`, as every
// ScrollArea does:
//     Flickable { id: list; FocusScroller { area: list } }
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQmlIntegration/qqmlintegration.h>

class QQuickWindow;

namespace cvl::ui {

class FocusScroller : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// An item of the window whose focus is kept in view (the scrolling area itself, usually).
    Q_PROPERTY(QQuickItem* area READ area WRITE setArea NOTIFY areaChanged)

public:
    /// The room kept between a revealed control and the edge of its area: its focus ring and a
    /// little more.
    static constexpr qreal kMargin = 12;

    using QObject::QObject;

    [[nodiscard]] QQuickItem* area() const { return m_area; }
    void setArea(QQuickItem* area);

    /// Scrolls every scrolling area (Flickable) around `item`, innermost first, just far enough
    /// that `item` lies wholly in its view with `margin` to spare where there is room; a control
    /// taller than a view shows its top. Each area stays within its content.
    static void reveal(QQuickItem* item, qreal margin = kMargin);

    /// Makes `window` keep its focused control in view, once however often it is asked.
    static void watch(QQuickWindow* window);

Q_SIGNALS:
    void areaChanged();

private:
    QPointer<QQuickItem> m_area;
};

} // namespace cvl::ui
