// The task group: run several children, take the first to end, cancel the rest, and resume only
// once every child has ended, so no child outlives the group's caller.
//
//     auto first = co_await firstToFinish(token,
//         [&](CancellationToken t) -> QCoro::Task<Reply> { co_return co_await fetch(t); },
//         [&](CancellationToken t) -> QCoro::Task<Reply> {
//             co_await sleepFor(clock, 30s, t);
//             throw TimeoutError();
//         });
//     // first.index == 0: the fetch won; first.value is its reply.
//
// - Each child is a callable taking a CancellationToken and returning QCoro::Task<T>; all children
//   return the same T (void allowed). Wrap differing results in a common type (e.g. a variant).
// - The children are started in order, inline, under one child token linked to `token`. A child
//   started after the winner has already ended sees that token cancelled.
// - The first child to end, with a value or an error, wins; the token of all children is then
//   cancelled. The group resumes after the last child has ended.
// - Outcome: if `token` was cancelled by then, CancellationError; otherwise, if the winner threw,
//   its error; otherwise `FirstFinished{index, value}`. Errors of the other children are dropped.
// - If `token` is already cancelled, no child starts and CancellationError is thrown at once.
// - The callables are kept alive (in the group's frame) until every child has ended, so lambda
//   coroutines may use their captures after suspending.
#pragma once

#include "support/async/CancellationToken.h"
#include "support/async/detail/WakeSignal.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace cvl {

template <typename T>
struct FirstFinished
{
    std::size_t index = 0;
    T value;
};

template <>
struct FirstFinished<void>
{
    std::size_t index = 0;
};

namespace detail {

template <typename TaskType>
struct TaskValue;

template <typename T>
struct TaskValue<QCoro::Task<T>>
{
    using type = T;
};

template <typename Child>
using ChildValue = typename TaskValue<std::invoke_result_t<Child&, CancellationToken>>::type;

template <typename T>
struct GroupState
{
    GroupState(const CancellationToken& parent, std::size_t children)
        : source(parent)
        , remaining(children)
    {
    }

    void recordEnd(std::size_t index, std::exception_ptr childError)
    {
        if (!winner) {
            winner = index;
            error = std::move(childError);
            source.cancel();
        }
    }

    void childEnded()
    {
        if (--remaining == 0) {
            allEnded.wake();
        }
    }

    CancellationSource source;
    std::size_t remaining;
    std::optional<std::size_t> winner;
    std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> value;
    std::exception_ptr error;
    WakeSignal allEnded;
};

template <typename T, typename Child>
QCoro::Task<> runGroupChild(std::shared_ptr<GroupState<T>> state, std::size_t index, Child& child)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await child(state->source.token());
            state->recordEnd(index, nullptr);
        } else {
            auto result = co_await child(state->source.token());
            if (!state->winner) {
                state->value.emplace(std::move(result));
            }
            state->recordEnd(index, nullptr);
        }
    } catch (...) {
        state->recordEnd(index, std::current_exception());
    }
    state->childEnded();
}

} // namespace detail

template <typename First, typename... Rest>
auto firstToFinish(CancellationToken token, First first, Rest... rest)
    -> QCoro::Task<FirstFinished<detail::ChildValue<First>>>
{
    using T = detail::ChildValue<First>;
    static_assert((std::is_same_v<T, detail::ChildValue<Rest>> && ...),
                  "firstToFinish: all children must return the same QCoro::Task<T>");

    token.throwIfCancelled();
    auto state = std::make_shared<detail::GroupState<T>>(token, 1 + sizeof...(Rest));
    {
        std::size_t index = 0;
        // The runner tasks are dropped on purpose: each runs on by itself and reports to `state`;
        // this frame, which owns the callables, waits below until all of them have ended.
        detail::runGroupChild<T>(state, index++, first);
        (detail::runGroupChild<T>(state, index++, rest), ...);
    }
    co_await state->allEnded;

    token.throwIfCancelled();
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (std::is_void_v<T>) {
        co_return FirstFinished<void>{*state->winner};
    } else {
        co_return FirstFinished<T>{*state->winner, std::move(*state->value)};
    }
}

} // namespace cvl
