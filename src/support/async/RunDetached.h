// Runs blocking work on a thread pool and awaits it from a coroutine.
//
//     const QByteArray data = co_await runDetached(pool, [path] { return readWholeFile(path); });
//
// - `fn` (no arguments) runs on `pool` through QtConcurrent; the awaiting coroutine resumes on the
//   thread that awaited (the main thread), never on the worker.
// - Whatever `fn` throws is rethrown, with its own type, in the awaiting coroutine.
// - The work is not cancelled when the caller is; pass a token into `fn` if it should stop early.
// - `fn` must not touch QObjects of the main thread; hand data in and out by value.
#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace cvl {

namespace detail {

template <typename R>
struct DetachedOutcome
{
    std::optional<R> value;
    std::exception_ptr error;
};

template <>
struct DetachedOutcome<void>
{
    std::exception_ptr error;
};

} // namespace detail

template <typename Fn>
auto runDetached(QThreadPool* pool, Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&>>
{
    using R = std::invoke_result_t<Fn&>;
    // The outcome travels outside QFuture, which would wrap non-Qt exceptions in
    // QUnhandledException and ask R to be default-constructible.
    auto outcome = std::make_shared<detail::DetachedOutcome<R>>();
    QFuture<void> done = QtConcurrent::run(pool, [fn = std::move(fn), outcome]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
            } else {
                outcome->value.emplace(fn());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
    });
    co_await done;
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*outcome->value);
    }
}

} // namespace cvl
