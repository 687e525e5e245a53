#pragma once

// Generation jobs of the stand-in engine: each runs on a thread of its own, writes a project folder
// with a Live set, and records its events so that any number of event streams can replay them
// from the start and follow the rest as it happens. Every event also goes to standard output as a
// "__CVL_EVENT__" line.

#include "engine-standin/api/EngineStandinApi.h"
#include "engine-standin/api/StandinLiveSet.h"
#include "engine-standin/api/StandinScenario.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace cvl::standin {

struct StandinJobSpec {
    QString source; // "plan" or "manual"
    QString projectName;
    QString outputDir;
    QString serviceTypeID;
    QString planID;
    std::vector<StandinSong> songs;
};

class StandinJob {
public:
    explicit StandinJob(QString id)
        : m_id(std::move(id))
    {
    }

    [[nodiscard]] const QString& id() const { return m_id; }
    // One event as the stream writes it: the SSE event name and the data line.
    struct Event {
        std::string name;
        std::string data;
    };
    // Waits up to `wait` for events from `from` on; `ended` tells whether no more will come.
    std::vector<Event> eventsFrom(size_t from, std::chrono::milliseconds wait, bool& ended);
    void append(Event event);
    void end();
    [[nodiscard]] QString status();
    void setStatus(QString status);
    void requestCancel() { m_cancelRequested = true; }
    [[nodiscard]] bool cancelRequested() const { return m_cancelRequested; }

private:
    QString m_id;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    bool m_ended = false;
    QString m_status = QStringLiteral("queued");
    std::atomic<bool> m_cancelRequested = false;
};

class StandinJobs {
public:
    StandinJobs(std::shared_ptr<EngineStandinContext> context, std::shared_ptr<StandinScenario> scenario);
    ~StandinJobs();

    std::shared_ptr<StandinJob> start(StandinJobSpec spec);
    [[nodiscard]] std::shared_ptr<StandinJob> find(const QString& id);

private:
    void run(std::shared_ptr<StandinJob> job, StandinJobSpec spec);
    void publish(
        StandinJob& job, const QString& type, const QString& message, const QString& state, const QJsonObject& data);
    void emitRaw(StandinJob& job, const std::string& name, const std::string& data, const std::string& stdoutLine);
    bool pause(StandinJob& job);

    std::shared_ptr<EngineStandinContext> m_context;
    std::shared_ptr<StandinScenario> m_scenario;
    std::mutex m_mutex;
    std::map<QString, std::shared_ptr<StandinJob>> m_jobs;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_nextID = 1;
    std::atomic<qint64> m_sequence = 0;
};

} // namespace cvl::standin
