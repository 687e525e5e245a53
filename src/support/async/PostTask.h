// Starts work from the event queue instead of inline. A QCoro coroutine starts running inside its
// caller; `postTask` runs `fn` only after the current event handler has returned, the way a newly
// started main-thread task would.
//
//     postTask(this, [this]() -> QCoro::Task<> {
//         QPointer self(this);
//         co_await something();
//         if (!self) co_return;   // the object may be gone after any co_await
//         ...
//     });
//
// - `fn` is a callable with no arguments returning QCoro::Task<...> (or nothing). It runs on
//   `context`'s thread; if `context` is destroyed before then, it never runs.
// - Once started, the coroutine is on its own: destroying `context` does not stop it, so re-check
//   a QPointer after every co_await.
// - `fn` itself is kept alive until its coroutine ends, so lambda captures stay valid.
// - Errors escaping `fn` are caught and logged (CancellationError only at debug level); nothing
//   reaches the event loop.
#pragma once

#include "support/async/detail/AsyncLog.h"

#include <QMetaObject>
#include <QObject>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace cvl {

namespace detail {

template <typename T>
inline constexpr bool isQCoroTask = false;
template <typename T>
inline constexpr bool isQCoroTask<QCoro::Task<T>> = true;

template <typename Fn>
QCoro::Task<> runPostedTask(Fn fn)
{
    try {
        if constexpr (isQCoroTask<std::invoke_result_t<Fn&>>) {
            co_await std::invoke(fn);
        } else {
            std::invoke(fn);
        }
    } catch (...) {
        logEscapedError("posted task", std::current_exception());
    }
}

} // namespace detail

template <typename Fn>
void postTask(QObject* context, Fn fn)
{
    Q_ASSERT(context != nullptr);
    QMetaObject::invokeMethod(
        context,
        [fn = std::move(fn)]() mutable {
            // The coroutine's frame takes `fn` over; the task object is dropped on purpose.
            detail::runPostedTask(std::move(fn));
        },
        Qt::QueuedConnection);
}

} // namespace cvl
