// Scripted engine clients for the playback view models: each call is recorded and answered from a
// queue, and a held call waits until the test releases it, so the running state can be observed.
#pragma once

#include "engine/client/EngineClientInterfaces.h"
#include "support/async/AsyncChannel.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

namespace cvl::test {

// Stands in for the engine: a test queues values or exceptions in a script, and a fake client
// records each call it supports and returns the script's coroutine as its own reply. Answers leave
// the queue in the order calls reach it, one per call, whichever client method asked. A held call
// is counted first, then waits at the gate and takes its answer only after release, so a test may
// queue that answer while the call is still waiting. A call that finds the queue empty fails with
// a logic_error.
template <typename Reply>
class ReplyScript {
public:
    using Answer = std::function<Reply()>;

    void reply(Reply value)
    {
        m_answers.push_back([value] { return value; });
    }
    template <typename Error>
    void fail(Error error)
    {
        // The lambda only throws, so without the written return type it would deduce void and not
        // fit Answer. The error is thrown with its own type, so a handler for that type matches.
        m_answers.push_back([error]() -> Reply { throw error; });
    }
    // Calls made from now on wait for release().
    void holdCalls(bool hold) { m_hold = hold; }
    // Sends one value and leaves the hold on, so later calls wait too until holdCalls(false).
    void release() { m_gate.send(true); }
    [[nodiscard]] int calls() const { return m_calls; }

    QCoro::Task<Reply> answer()
    {
        ++m_calls;
        if (m_hold) {
            co_await m_gate.next();
        }
        if (m_answers.empty()) {
            throw std::logic_error("no scripted answer");
        }
        // Taken off the queue before it runs, so an answer that throws is used up as well.
        Answer next = std::move(m_answers.front());
        m_answers.pop_front();
        co_return next();
    }

private:
    std::deque<Answer> m_answers;
    bool m_hold = false;
    int m_calls = 0;
    cvl::AsyncChannel<bool> m_gate;
};

class FakeReadinessClient final : public TypedEngineClienting {
public:
    ReplyScript<PlaybackReadinessEndpointResponse> script;
    std::vector<PlaybackReadinessRequest> requests;

    QCoro::Task<PlaybackReadinessEndpointResponse> checkPlaybackReadiness(PlaybackReadinessRequest request) override
    {
        requests.push_back(request);
        return script.answer();
    }

    // Not a coroutine, so the error leaves the call itself instead of waiting in a task to be
    // awaited.
    QCoro::Task<EngineStatusResponse> fetchStatus() override { throw std::logic_error("unused"); }
    QCoro::Task<EngineGenerationAcceptedResponse> generate(EngineGenerationRequest) override
    {
        throw std::logic_error("unused");
    }
    QCoro::Task<EngineGenerationAcceptedResponse> generateManual(EngineManualGenerationRequest) override
    {
        throw std::logic_error("unused");
    }
    QCoro::Task<EngineCancelResponse> cancel(QString) override { throw std::logic_error("unused"); }
    QCoro::Task<AttachedALSAnalysis> analyzeAttachedALS(QString, std::optional<QString>) override
    {
        throw std::logic_error("unused");
    }
    cvl::AsyncChannel<EngineJobEvent> jobEvents(QString) override { throw std::logic_error("unused"); }
    QCoro::Task<CTPreflightResponse> ctPreflight(QString, QString, std::optional<QString>, std::optional<QString>) override
    {
        throw std::logic_error("unused");
    }
};

class FakeTransportClient final : public PlaybackTransportClienting {
public:
    ReplyScript<PlaybackSessionEndpointResponse> script;
    std::vector<PlaybackSessionCreateRequest> creates;
    // "create", "prepare:<id>", ... in call order.
    std::vector<QString> calls;

    QCoro::Task<PlaybackSessionEndpointResponse> createPlaybackSession(PlaybackSessionCreateRequest request) override
    {
        creates.push_back(request);
        calls.push_back(QStringLiteral("create"));
        return script.answer();
    }
    QCoro::Task<PlaybackSessionEndpointResponse> prepare(QString id) override { return record(u"prepare", id); }
    QCoro::Task<PlaybackSessionEndpointResponse> play(QString id) override { return record(u"play", id); }
    QCoro::Task<PlaybackSessionEndpointResponse> pause(QString id) override { return record(u"pause", id); }
    QCoro::Task<PlaybackSessionEndpointResponse> stop(QString id) override { return record(u"stop", id); }
    QCoro::Task<PlaybackSessionEndpointResponse> fade(QString id) override { return record(u"fade", id); }
    QCoro::Task<PlaybackSessionEndpointResponse> fetchPlaybackSessionStatus(QString id) override
    {
        return record(u"status", id);
    }
    QCoro::Task<PlaybackSessionEndpointResponse> closePlaybackSession(QString id) override
    {
        return record(u"close", id);
    }

private:
    // Reads id before it returns. Made into a coroutine that used id after a wait, it would hold a
    // reference to a caller's parameter that is already gone. For id "7", play adds "play:7".
    QCoro::Task<PlaybackSessionEndpointResponse> record(const char16_t* name, const QString& id)
    {
        calls.push_back(QString::fromUtf16(name) + u':' + id);
        return script.answer();
    }
};

} // namespace cvl::test
