#pragma once

// Hands a key press that a control passes by to the items around it, as the window does with a
// key an item leaves alone. For controls whose own key handling would take a key they mean to
// pass on (a closed pop-up picker takes Return, which belongs to the sheet's default button).
//
// Main thread only.

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

namespace cvl::ui {

class KeyRelay : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Sends the press of `key` to `item`'s ancestors, nearest first, until one takes it; whether
    // one did. `item` itself is skipped.
    Q_INVOKABLE bool passToAncestors(QQuickItem* item, int key, int modifiers, const QString& text);
};

} // namespace cvl::ui
