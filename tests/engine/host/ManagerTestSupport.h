// Shared pieces of the engine process manager tests: an event recorder, a scripted status probe and
// a scripted launcher.
#pragma once

#include "engine/host/EngineProcessManager.h"

#include "common/TestSupport.h"

#include <QStringList>

#include <deque>
#include <memory>
#include <variant>

namespace enginehost::test {

using namespace Qt::StringLiterals;

// "<epoch> <kind> <detail>", e.g. "1 health unhealthy", "2 ready", "2 log Launching ...".
inline QString describe(const EngineProcessEventEnvelope& envelope)
{
    const QString epoch = QString::number(envelope.engineEpoch) + u' ';
    const EngineProcessEvent& event = envelope.event;
    switch (event.kind()) {
    case EngineProcessEvent::Kind::health:
        return epoch + u"health "_s + rawValue(event.healthResult()->state);
    case EngineProcessEvent::Kind::log:
        return epoch + u"log "_s + event.logEntry()->message;
    case EngineProcessEvent::Kind::structuredMessage:
        return epoch + u"message "_s + event.wireMessage()->type;
    case EngineProcessEvent::Kind::terminated:
        return epoch + u"terminated "_s + QString::number(event.terminationSummary()->status) + u' '
            + event.terminationSummary()->reason;
    // Lifecycle events leave this switch and are described by the second one. Each other kind has
    // to return here, because the code below dereferences lifecycleEvent().
    case EngineProcessEvent::Kind::lifecycle:
        break;
    }
    const EngineProcessLifecycleEvent& life = *event.lifecycleEvent();
    switch (life.kind()) {
    case EngineProcessLifecycleEvent::Kind::starting:
        // A start without an executable path shows a dash, as in "1 starting -".
        return epoch + u"starting "_s + life.startingPayload()->executablePath.value_or(u"-"_s);
    case EngineProcessLifecycleEvent::Kind::ready:
        return epoch + u"ready"_s;
    case EngineProcessLifecycleEvent::Kind::restarting:
        return epoch + u"restarting "_s + life.restartingPayload()->reason;
    case EngineProcessLifecycleEvent::Kind::failed:
        return epoch + u"failed "_s + life.failure()->code;
    case EngineProcessLifecycleEvent::Kind::stopped:
        return epoch + u"stopped"_s;
    }
    // Reached only by a lifecycle kind that has no case above; the text is then just the epoch and
    // a space.
    return epoch;
}

// Reads a subscription for as long as it lives.
class EventRecorder {
public:
    explicit EventRecorder(EngineProcessManager& manager)
        : m_state(std::make_shared<State>())
    {
        m_state->channel = manager.processEvents();
        // The channel must be in place before this call, since a QCoro task runs at once up to its
        // first suspension. Dropping the returned task does not stop the coroutine.
        read(m_state);
    }
    ~EventRecorder() { m_state->channel.cancel(); }

    [[nodiscard]] const std::vector<EngineProcessEventEnvelope>& events() const { return m_state->events; }
    [[nodiscard]] QStringList descriptions() const
    {
        QStringList out;
        for (const auto& event : m_state->events) {
            out << describe(event);
        }
        return out;
    }
    // Descriptions without the health checks and log lines (the lifecycle of a start).
    [[nodiscard]] QStringList milestones() const
    {
        QStringList out;
        for (const QString& text : descriptions()) {
            // The spaces on both sides match the kind word that describe() puts after the epoch,
            // as in "1 health unhealthy". Structured messages are left out too, while "terminated"
            // lines stay.
            if (!text.contains(u" health "_s) && !text.contains(u" log "_s) && !text.contains(u" message "_s)) {
                out << text;
            }
        }
        return out;
    }
    [[nodiscard]] bool waitFor(const QString& fragment, int limitMs = 5000) const
    {
        // Searches all events recorded so far, so one that arrived before the call also counts;
        // call clear() first to wait for a fresh one. The match is on plain text: "1 ready" is
        // also found in "11 ready", and a fragment with a line break can span neighbouring events.
        return cvl::test::spinUntil([&] { return descriptions().join(u'\n').contains(fragment); }, limitMs);
    }
    void clear() { m_state->events.clear(); }

private:
    struct State {
        cvl::AsyncChannel<EngineProcessEventEnvelope> channel;
        std::vector<EngineProcessEventEnvelope> events;
    };
    // The state is passed by value so that the coroutine frame owns a share of it. A suspended
    // reader can then outlive the recorder without losing the channel or the vector.
    static QCoro::Task<> read(std::shared_ptr<State> state)
    {
        // An exception from the channel ends the recording quietly; the events gathered up to then
        // stay readable.
        try {
            while (auto event = co_await state->channel.next()) {
                state->events.push_back(std::move(*event));
            }
        } catch (...) {
        }
    }
    std::shared_ptr<State> m_state;
};

inline EngineStatusResponse statusWithPid(qint64 pid, int port = 8765)
{
    EngineStatusResponse status;
    status.state = u"ready"_s;
    status.engine.name = u"CorvaluneEngine"_s;
    status.engine.version = u"1.0.0"_s;
    status.engine.pid = pid;
    status.engine.host = u"127.0.0.1"_s;
    status.engine.port = port;
    return status;
}

// Answers from a script; once it runs out, repeats the last answer. A failure is a text.
class ScriptedStatus final : public EngineStatusChecking {
public:
    using Answer = std::variant<EngineStatusResponse, QString>;
    // Until a test calls answer(), each fetch fails with this text. The script must never be
    // empty, because fetchStatus() reads its front unchecked.
    std::deque<Answer> script { QString(u"Could not connect to the server."_s) };
    int calls = 0;

    // Replaces whatever is left of the old script and needs at least one answer. The call counter
    // keeps running.
    void answer(std::initializer_list<Answer> answers) { script.assign(answers); }

    QCoro::Task<EngineStatusResponse> fetchStatus() override
    {
        ++calls;
        // Copied, because pop_front() below destroys the element. With the script A, B the calls
        // yield A, B, B and so on.
        const Answer next = script.front();
        if (script.size() > 1) {
            script.pop_front();
        }
        if (const auto* failure = std::get_if<QString>(&next)) {
            // Thrown inside a coroutine, so the caller sees it when awaiting the task, not at the
            // call itself.
            throw std::runtime_error(failure->toStdString());
        }
        co_return std::get<EngineStatusResponse>(next);
    }
};

class FakeHandle final : public EngineProcessHandle {
public:
    bool running = true;
    qint32 status = 0;
    int terminateCalls = 0;
    [[nodiscard]] bool isRunning() const override { return running; }
    [[nodiscard]] qint32 terminationStatus() const override { return status; }
    // Only counts the request. The child goes on reporting that it runs until FakeLauncher::end()
    // is called, so a test decides when, or whether, it exits.
    void terminate() override { ++terminateCalls; }
};

class FakeLauncher final : public EngineProcessLaunching {
public:
    std::vector<EngineProcessLaunchRequest> requests;
    std::vector<std::shared_ptr<FakeHandle>> handles;

    std::shared_ptr<EngineProcessHandle> launch(EngineProcessLaunchRequest request) override
    {
        requests.push_back(std::move(request));
        // Each launch adds one entry to both vectors, so the same index finds a request and its
        // handle. The launcher keeps its own share of the handle, which lets tests inspect it
        // later.
        handles.push_back(std::make_shared<FakeHandle>());
        return handles.back();
    }
    // Ends the child of launch `index` the way the platform reports it.
    void end(std::size_t index, qint32 status, const QString& reason)
    {
        // The handle is updated before the callback runs, so code that queries it from there
        // already sees a stopped child and its status. An index without a launch makes at() throw.
        handles.at(index)->running = false;
        handles.at(index)->status = status;
        requests.at(index).onTermination(status, reason);
    }
};

} // namespace enginehost::test
