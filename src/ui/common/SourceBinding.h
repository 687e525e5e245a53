#pragma once

// Models that follow an object they are given (the application state, a folder manager): a new
// one replaces the old with none of the old one's announcements still reaching the model.

#include <QObject>
#include <QPointer>

namespace cvl::ui {

// Points `slot` at `source`, cutting every connection from the object before to `receiver`. False
// when `slot` already pointed there: the caller then has nothing to connect or announce.
template <typename Source>
bool rebindSource(QPointer<Source>& slot, Source* source, QObject* receiver)
{
    if (slot == source) {
        return false;
    }
    if (slot) {
        QObject::disconnect(slot.data(), nullptr, receiver, nullptr);
    }
    slot = source;
    return true;
}

} // namespace cvl::ui
