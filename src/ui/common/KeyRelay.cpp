#include "ui/common/KeyRelay.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

namespace cvl::ui {

bool KeyRelay::passToAncestors(QQuickItem* item, int key, int modifiers, const QString& text)
{
    if (item == nullptr) {
        return false;
    }
    QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    // As the window delivers it: each item gets the event accepted, and leaves it by ignoring it.
    for (QQuickItem* ancestor = item->parentItem(); ancestor != nullptr; ancestor = ancestor->parentItem()) {
        event.setAccepted(true);
        QCoreApplication::sendEvent(ancestor, &event);
        if (event.isAccepted()) {
            return true;
        }
    }
    return false;
}

} // namespace cvl::ui
