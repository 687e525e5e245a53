/*
 * Queues a wake-up on the application object and locks the weak pointer only when that event runs;
 * without an application the wake-up is dropped.
 */
#include "support/async/detail/WakeSignal.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace cvl::detail {

void WakeSignal::post(std::weak_ptr<WakeSignal> signal)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [signal = std::move(signal)] {
            if (auto alive = signal.lock()) {
                alive->wake();
            }
        },
        Qt::QueuedConnection);
}

} // namespace cvl::detail
