/*
 * Replaces the engine behind the plans screen with scripted answers and builds the app state and
 * screen around it. A test queues answers, makes a screen and triggers a load; the screen's client
 * logs the call and takes the next answer from the front of the matching queue. Delays run on the
 * fixture's virtual clock, which the screen shares, so nothing delayed arrives until settle or
 * runFor moves that clock. Calls and analytics events are kept as plain strings in the order they
 * happened.
 */
#pragma once

// A scripted engine for the plans screen and an app state on throw-away stores, for the plans and
// history tests.

#include "common/TestSupport.h"
#include "state/AppStateTestSupport.h"

#include "ui/plans/PlansScreenEngineClient.h"
#include "ui/plans/ServiceView.h"

#include "engine/client/EngineTransportError.h"
#include "engine/client/TypedEngineClientError.h"
#include "testing/doubles/VirtualClock.h"

#include <QStringList>

#include <chrono>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace cvl::test {

// One scripted answer of the engine: a value or an error, after `delay` on the virtual clock.
template <typename T> struct EngineAnswer {
    // An exception_ptr can carry any error type, so one queue can mix transport errors, client
    // errors and values.
    std::variant<T, std::exception_ptr> outcome;
    std::chrono::milliseconds delay { 0 };
};

// The error is stored under its static type E, so pass the concrete error and not a reference to
// its base, or handlers for the concrete type won't match.
template <typename E> std::exception_ptr failure(E error)
{
    return std::make_exception_ptr(std::move(error));
}

inline std::exception_ptr brokenPipe()
{
    return failure(EngineTransportError(EngineTransportError::Domain::posix, 32, QStringLiteral("Broken pipe")));
}

inline std::exception_ptr connectionRefused()
{
    return failure(EngineTransportError(EngineTransportError::Domain::urlLoading,
        EngineTransportError::cannotConnectToHost, QStringLiteral("Could not connect to the server.")));
}

// Holds a reference to the clock, and its clients hold references to it, so the clock must outlive
// the engine and the engine every screen made from its factory.
class FakePlansEngine {
public:
    explicit FakePlansEngine(VirtualClock& clock)
        : m_clock(clock)
    {
    }

    // Service types and plans have separate queues, so a test need not know how the two kinds of
    // call interleave.
    std::deque<EngineAnswer<std::vector<EngineServiceType>>> serviceTypeAnswers;
    std::deque<EngineAnswer<std::vector<EnginePlan>>> planAnswers;
    // "types@<port>", "plans:<type>:<filter raw value>:<count>".
    QStringList calls;

    PlansScreenEngineClientFactory factory()
    {
        // Each call makes a new client, but all of them share this engine's queues and log. A
        // screen that makes a new client therefore carries on with the script where the last one
        // stopped.
        return [this](int port) -> std::shared_ptr<PlansScreenEngineClienting> {
            return std::make_shared<Client>(*this, port);
        };
    }

private:
    class Client final : public PlansScreenEngineClienting {
    public:
        Client(FakePlansEngine& engine, int port)
            : m_engine(engine)
            , m_port(port)
        {
        }
        QCoro::Task<std::vector<EngineServiceType>> fetchServiceTypes() override
        {
            // Logged before the answer is awaited, so calls that fail or are still waiting appear
            // too. A client for port 8080 logs "types@8080".
            m_engine.calls.append(QStringLiteral("types@%1").arg(m_port));
            co_return co_await m_engine.answer(m_engine.serviceTypeAnswers);
        }
        QCoro::Task<std::vector<EnginePlan>> fetchPlans(QString type, int count, EnginePlanFilter filter) override
        {
            // The first arg call fills %1 and %2 together and leaves %3 for the count, so the log
            // puts the filter before the count although the parameters come the other way round.
            m_engine.calls.append(QStringLiteral("plans:%1:%2:%3").arg(type, rawValue(filter)).arg(count));
            co_return co_await m_engine.answer(m_engine.planAnswers);
        }

    private:
        FakePlansEngine& m_engine;
        int m_port;
    };

    template <typename T> QCoro::Task<T> answer(std::deque<EngineAnswer<T>>& answers)
    {
        // A call nobody scripted fails like a bad engine response instead of hanging, so a missing
        // answer shows up as an error on the screen.
        if (answers.empty()) {
            throw TypedEngineClientError::invalidResponse();
        }
        EngineAnswer<T> next = std::move(answers.front());
        // Taken off the queue before the wait, so overlapping calls get different answers. With
        // delays of 200 and 50 ms, the second call finishes first, which is how a test makes a
        // late answer arrive after a newer one.
        answers.pop_front();
        if (next.delay.count() > 0) {
            co_await m_clock.sleepFor(next.delay, CancellationToken {});
        }
        if (auto* error = std::get_if<std::exception_ptr>(&next.outcome)) {
            std::rethrow_exception(*error);
        }
        co_return std::get<T>(std::move(next.outcome));
    }

    VirtualClock& m_clock;
};

inline EngineServiceType serviceType(const QString& id, const QString& name)
{
    return EngineServiceType { id, name };
}

inline EnginePlan plan(const QString& id, const QString& title = {}, const QString& sortDate = {},
    const QString& dates = {})
{
    return EnginePlan { id, title, sortDate, dates };
}

// Ids and titles count from 1: a count of 2 gives "1" with "Plan 1" and "2" with "Plan 2", both
// without dates. Zero gives an empty list.
inline std::vector<EnginePlan> numberedPlans(int count)
{
    std::vector<EnginePlan> plans;
    for (int i = 1; i <= count; ++i) {
        plans.push_back(plan(QString::number(i), QStringLiteral("Plan %1").arg(i)));
    }
    return plans;
}

// An app state, a scripted engine, the analytics events the screen sends and a screen.
class PlansFixture : public AppStateFixture {
protected:
    // The clock belongs to the base fixture, which is constructed first, so the engine can bind to
    // it here.
    PlansFixture()
        : engine(clock)
    {
        app = makeState();
    }

    // Leaves the plan dates to the screen's own choice of locale (the app's language).
    bool datesInAppLanguage = false;

    // datesInAppLanguage and followStoredPlanningCenterState are read once, here, so set them
    // before the call. The two pco flags and wallTime are read through the fixture each time the
    // screen asks, so changing them later takes effect. The screen must be gone before the fixture
    // is.
    std::unique_ptr<ServiceView> makeScreen()
    {
        ServiceViewEnvironment environment;
        environment.makeClient = engine.factory();
        environment.clock = &clock;
        environment.capture = [this](AnalyticsEvent event, const AnalyticsProperties& properties) {
            // One line per event: its raw value, then " key=value" for each property.
            QString line = rawValue(event);
            for (const auto& [key, value] : properties) {
                line += u' ' + rawValue(key) + u'=' + value.toVariant().toString();
            }
            events.append(line);
        };
        environment.defaults = &defaults;
        // When the stored state is followed, both callbacks stay unset and the screen uses its own
        // lookups.
        if (!followStoredPlanningCenterState) {
            environment.isPCOConfigured = [this] { return pcoConfigured; };
            environment.hasPCOCredentials = [this] { return pcoCredentials; };
        }
        environment.now = [this] { return wallTime; };
        if (!datesInAppLanguage) {
            // A fixed locale keeps expected date texts independent of the machine running the
            // tests.
            environment.dateLocaleName = [] { return QStringLiteral("en_US"); };
        }
        auto screen = std::make_unique<ServiceView>(std::move(environment));
        screen->setAppState(app.get());
        return screen;
    }

    // Runs the event queue and the virtual clock until nothing is left to do.
    void settle()
    {
        // The limit keeps a timer that always sets itself again from hanging the test; after 1000
        // rounds settle simply returns.
        for (int round = 0; round < 1000; ++round) {
            QCoreApplication::processEvents();
            // Outside a running event loop processEvents leaves deleteLater objects alive, so
            // their deletion is asked for explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (const auto deadline = clock.nextDeadline()) {
                clock.advance(*deadline - clock.now());
                continue;
            }
            // The deletions above may have posted more events, and those may start a new wait, so
            // the clock is checked once more before returning.
            QCoreApplication::processEvents();
            if (!clock.nextDeadline()) {
                return;
            }
        }
    }

    // Runs the event queue and the clock for `duration`.
    void runFor(std::chrono::milliseconds duration)
    {
        const auto end = clock.now() + duration;
        for (;;) {
            QCoreApplication::processEvents();
            const auto deadline = clock.nextDeadline();
            // A deadline exactly at the end still runs. For 300 ms with waits due at 100 and 400,
            // the clock moves by 100, leaves the loop, and the last step adds the other 200.
            if (!deadline || *deadline > end) {
                break;
            }
            clock.advance(*deadline - clock.now());
        }
        clock.advance(end - clock.now());
        QCoreApplication::processEvents();
    }

    FakePlansEngine engine;
    std::unique_ptr<CorvaluneAppState> app;
    QStringList events;
    bool pcoConfigured = true;
    bool pcoCredentials = true;
    // The screen reads the stored flags and the saved credentials as the app does.
    bool followStoredPlanningCenterState = false;
};

} // namespace cvl::test
