#pragma once

// Generation jobs of the engine: each runs on a thread of its own, builds its project
// (helper/generation) and records its events so that any number of event streams can replay them
// from the start and follow the rest as it happens. Every event also goes to standard output as a
// "__CVL_EVENT__" line.
//
// With a journal file, every job is written down after each of its events. An engine launched
// again after it died (killed, crashed) reads the journal back: finished jobs are reported as they
// ended, unfinished ones go on under the same identifier without reporting again the songs they
// had reported, and their streams replay the events written before the loss. A deliberate stop
// (stop()) ends unfinished jobs as failed instead, so that no job comes back to life after the app
// quit.

#include "helper/generation/GenerationSpec.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cvl::helper {

class EngineJob {
public:
    EngineJob(QString id, GenerationSpec spec, QString createdAt);

    [[nodiscard]] const QString& id() const { return m_id; }
    [[nodiscard]] const GenerationSpec& spec() const { return m_spec; }
    // One event as the stream writes it: the SSE event name and the data line.
    struct Event {
        std::string name;
        std::string data;
    };
    // Waits up to `wait` for events from `from` on; `ended` tells whether no more will come.
    std::vector<Event> eventsFrom(size_t from, std::chrono::milliseconds wait, bool& ended);
    // `envelope`: the event as JSON (none for an unreadable one); its "state" becomes the job's status.
    // `journal`, when given, gets the record of the job with its new event (journalJson(false)) before
    // any reader can see the event: what a stream or GET /status has shown is never lost to an engine
    // killed right after, which would otherwise build that step again and report it a second time.
    void append(Event event, const QJsonObject& envelope,
        const std::function<void(const QJsonObject&)>& journal = {});
    void end();
    [[nodiscard]] bool ended();
    [[nodiscard]] QString status();
    void setStatus(QString status);
    void requestCancel() { m_cancelRequested = true; }
    [[nodiscard]] bool cancelRequested() const { return m_cancelRequested; }
    // The songs already built, and how many of them had stems; a resumed job goes on from there.
    void songDone(bool matched);
    [[nodiscard]] std::pair<int, int> songsDoneAndMatched();
    void setExitCode(int code);
    [[nodiscard]] qint64 lastSequence();

    // The job as GET /status lists it.
    [[nodiscard]] QJsonObject summaryJson();
    // Everything a relaunched engine needs to report or resume the job.
    // The job's state; with every event (a compacted record), or with its last event only (a
    // record appended after that event).
    [[nodiscard]] QJsonObject journalJson(bool withEvents);
    static std::shared_ptr<EngineJob> fromJournal(const QJsonObject& object);
    void applyJournalRecord(const QJsonObject& record);

private:
    [[nodiscard]] QJsonObject journalJsonLocked(bool withEvents) const;

    QString m_id;
    GenerationSpec m_spec;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    bool m_ended = false;
    QString m_status = QStringLiteral("queued");
    QString m_createdAt;
    QString m_updatedAt;
    QJsonObject m_lastEvent;
    std::optional<int> m_exitCode;
    int m_songsDone = 0;
    int m_songsMatched = 0;
    std::atomic<bool> m_cancelRequested = false;
};

class EngineJobs {
public:
    // Writes one whole line to standard output (thread-safe); none in tests that serve in-process.
    using LineWriter = std::function<void(const std::string& line)>;
    // `journal` empty: jobs live only as long as this object.
    explicit EngineJobs(LineWriter writeStdoutLine = {}, std::filesystem::path journal = {});
    ~EngineJobs();

    std::shared_ptr<EngineJob> start(GenerationSpec spec);
    [[nodiscard]] std::shared_ptr<EngineJob> find(const QString& id);
    // The job an earlier request with this idempotency key started, if any.
    [[nodiscard]] std::shared_ptr<EngineJob> findByIdempotencyKey(const QString& key);
    // "active_job_id" (the newest unfinished job, or null) and "jobs" (newest first) of GET /status.
    [[nodiscard]] QJsonObject statusFields();
    // Ends every unfinished job as failed ("engine_stopped") and waits for the job threads.
    void stop();

private:
    void run(std::shared_ptr<EngineJob> job, bool resumed);
    void publish(
        EngineJob& job, const QString& type, const QString& message, const QString& state, const QJsonObject& data);
    void emitRaw(EngineJob& job, const std::string& name, const std::string& data, const std::string& stdoutLine,
        const QJsonObject& envelope = {});
    bool shouldStop(EngineJob& job) const;
    void finishInterrupted(EngineJob& job);
    void loadJournal();
    // The journal is appended to as jobs change and rewritten whole only at start.
    void appendJournal(EngineJob& job);
    void appendJournalRecord(const QJsonObject& journal);
    void compactJournal(const std::vector<std::shared_ptr<EngineJob>>& jobs);

    LineWriter m_writeStdoutLine;
    std::filesystem::path m_journal;
    std::mutex m_mutex;
    std::mutex m_journalMutex;
    std::map<QString, std::shared_ptr<EngineJob>> m_jobs;
    std::vector<QString> m_order; // identifiers, oldest first
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_nextID = 1;
    std::atomic<qint64> m_sequence = 0;
};

} // namespace cvl::helper
