#pragma once

// Finds the properties of a QObject whose value a change altered without their change signal: a
// binding on such a property keeps showing the old value. A screen that announces its values by
// groups is checked with it against the changes that move them.

#include <QMetaProperty>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace cvl::test::ui {

// The names of `object`'s own properties that `change` altered while their change signal stayed
// silent.
inline QStringList silentlyChangedProperties(QObject& object, const std::function<void()>& change)
{
    const QMetaObject* meta = object.metaObject();
    struct Watched {
        QMetaProperty property;
        QVariant before;
        std::unique_ptr<QSignalSpy> spy;
    };
    std::vector<Watched> watched;
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        Watched entry { property, property.read(&object), nullptr };
        if (property.hasNotifySignal()) {
            entry.spy = std::make_unique<QSignalSpy>(&object, property.notifySignal());
        }
        watched.push_back(std::move(entry));
    }
    change();
    QStringList silent;
    for (const Watched& entry : watched) {
        const bool announced = entry.spy && !entry.spy->isEmpty();
        if (!announced && entry.property.read(&object) != entry.before) {
            silent.append(QString::fromLatin1(entry.property.name()));
        }
    }
    return silent;
}

} // namespace cvl::test::ui
