#include "ui/common/FocusScroller.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <algorithm>

namespace cvl::ui {

namespace {

constexpr auto kWatcherName = "cvlFocusScroller";

// One direction of a scrolling area: where its content stands and how far it may go.
struct Axis {
    const char* position;
    const char* contentSize;
    const char* origin;
    const char* startMargin;
    const char* endMargin;
};

constexpr Axis kVertical { "contentY", "contentHeight", "originY", "topMargin", "bottomMargin" };
constexpr Axis kHorizontal { "contentX", "contentWidth", "originX", "leftMargin", "rightMargin" };

// Flickable's `flickableDirection`: AutoFlickDirection, HorizontalFlick, VerticalFlick, both.
enum Direction { automatic = 0, horizontal = 1, vertical = 2, both = 3 };

qreal number(const QQuickItem* area, const char* name)
{
    return area->property(name).toReal();
}

// Moves `area` along `axis` so that the span [start, end] of its view (in the area's own
// coordinates, `viewSize` long) lies within it with `margin` to spare, as far as the content allows.
void scrollAlong(QQuickItem* area, const Axis& axis, qreal start, qreal end, qreal viewSize, qreal margin)
{
    // Never more room than the view has: a control that barely fits still shows whole.
    margin = std::clamp((viewSize - (end - start)) / 2, 0.0, margin);
    qreal shift = 0;
    if (start - margin < 0 || end - start > viewSize) {
        shift = start - margin;
    } else if (end + margin > viewSize) {
        shift = end + margin - viewSize;
    }
    if (shift == 0) {
        return;
    }
    const qreal lowest = number(area, axis.origin) - number(area, axis.startMargin);
    const qreal highest = std::max(lowest,
        number(area, axis.origin) + number(area, axis.contentSize) + number(area, axis.endMargin) - viewSize);
    const qreal current = number(area, axis.position);
    const qreal wanted = std::clamp(current + shift, lowest, highest);
    if (!qFuzzyCompare(wanted, current)) {
        area->setProperty(axis.position, wanted);
    }
}

} // namespace

void FocusScroller::setArea(QQuickItem* area)
{
    if (m_area == area) {
        return;
    }
    if (m_area != nullptr) {
        disconnect(m_area, &QQuickItem::windowChanged, this, nullptr);
    }
    m_area = area;
    if (area != nullptr) {
        connect(area, &QQuickItem::windowChanged, this, [](QQuickWindow* window) { watch(window); });
        watch(area->window());
    }
    Q_EMIT areaChanged();
}

void FocusScroller::reveal(QQuickItem* item, qreal margin)
{
    if (item == nullptr || !item->isVisible()) {
        return;
    }
    for (QQuickItem* area = item->parentItem(); area != nullptr; area = area->parentItem()) {
        if (!area->inherits("QQuickFlickable")) {
            continue;
        }
        // Measured afresh for each area: an inner one has just moved it.
        const QRectF shown = item->mapRectToItem(area, QRectF(0, 0, item->width(), item->height()));
        const int direction = area->property("flickableDirection").toInt();
        const bool movesUpAndDown = direction == vertical || direction == both
            || (direction == automatic && number(area, kVertical.contentSize) != area->height());
        const bool movesSideways = direction == horizontal || direction == both
            || (direction == automatic && number(area, kHorizontal.contentSize) != area->width());
        if (movesUpAndDown) {
            scrollAlong(area, kVertical, shown.top(), shown.bottom(), area->height(), margin);
        }
        if (movesSideways) {
            scrollAlong(area, kHorizontal, shown.left(), shown.right(), area->width(), margin);
        }
    }
}

void FocusScroller::watch(QQuickWindow* window)
{
    if (window == nullptr || window->findChild<QObject*>(QLatin1String(kWatcherName), Qt::FindDirectChildrenOnly) != nullptr) {
        return;
    }
    auto* watcher = new QObject(window);
    watcher->setObjectName(QLatin1String(kWatcherName));
    connect(window, &QQuickWindow::activeFocusItemChanged, watcher, [window] {
        QQuickItem* item = window->activeFocusItem();
        if (item == nullptr) {
            return;
        }
        // A click gives the focus to what lies under the pointer: it stays where it is. Controls
        // say how they got the focus; for anything else a button held down tells.
        const QVariant reason = item->property("focusReason");
        const bool byClick = reason.isValid() ? reason.toInt() == Qt::MouseFocusReason
                                              : QGuiApplication::mouseButtons() != Qt::NoButton;
        if (!byClick) {
            reveal(item);
        }
    });
}

} // namespace cvl::ui
