// Helpers shared by the test binaries.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <stdexcept>

namespace cvl::test {

// Path of a fixture below tests/ ("engine/status.json" -> <repo>/tests/fixtures/engine/status.json).
QString fixturePath(const QString& relative);
QByteArray readFixture(const QString& relative);

// Processes events until `done()` holds or the (real-time) limit passes; returns whether it held.
template <typename Pred>
bool spinUntil(Pred done, int limitMs = 5000)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs a task to completion on the event loop and hands back its value (or rethrows its error).
template <typename T>
T runTask(QCoro::Task<T> task, int limitMs = 10000)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool finished = false;
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T>& out, std::exception_ptr& err,
                      bool& flag) -> QCoro::Task<> {
        try {
            out.emplace(co_await std::move(inner));
        } catch (...) {
            err = std::current_exception();
        }
        flag = true;
    };
    auto running = wrapper(std::move(task), value, error, finished);
    if (!spinUntil([&] { return finished; }, limitMs)) {
        throw std::runtime_error("task did not finish in time");
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*value);
}

inline void runTask(QCoro::Task<> task, int limitMs = 10000)
{
    std::exception_ptr error;
    bool finished = false;
    auto wrapper = [](QCoro::Task<> inner, std::exception_ptr& err, bool& flag) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            err = std::current_exception();
        }
        flag = true;
    };
    auto running = wrapper(std::move(task), error, finished);
    if (!spinUntil([&] { return finished; }, limitMs)) {
        throw std::runtime_error("task did not finish in time");
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace cvl::test
