#pragma once

// Generation jobs of the stand-in engine: each runs on a thread of its own, writes a project folder
// with a Live set, and records its events so that any number of event streams can replay them
// from the start and follow the rest as it happens. Every event also goes to standard output as a
// "__CVL_EVENT__" line.
//
// With a journal file, every job is written down after each of its events. A stand-in launched
// again after it died (killed, crashed) reads the journal back: finished jobs are reported as they
// ended, unfinished ones go on from their next song under the same identifier, and their streams
// replay the events written before the loss. A deliberate stop (stop()) ends unfinished jobs as
// failed instead, so that no job comes back to life after the app quit.

#include "engine-standin/api/EngineStandinApi.h"
#include "engine-standin/api/StandinLiveSet.h"
#include "engine-standin/api/StandinScenario.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace cvl::standin {

struct StandinJobSpec {
    QString source; // "plan" or "manual"
    QString projectName;
    QString outputDir;
    QString serviceTypeID;
    QString planID;
    QString idempotencyKey;
    std::vector<StandinSong> songs;
    // A custom template's song-structure questions the job stops on for the user (none: it builds),
    // with the fingerprint of their set; and the answers the request brought, as "id=choice".
    QJsonArray heldSongStructureQuestions;
    QJsonValue heldQuestionSetFingerprint;
    QStringList songStructureAnswers;

    [[nodiscard]] QJsonObject toJson() const;
    static StandinJobSpec fromJson(const QJsonObject& object);
};

class StandinJob {
public:
    StandinJob(QString id, StandinJobSpec spec, QString createdAt);

    [[nodiscard]] const QString& id() const { return m_id; }
    [[nodiscard]] const StandinJobSpec& spec() const { return m_spec; }
    // One event as the stream writes it: the SSE event name and the data line.
    struct Event {
        std::string name;
        std::string data;
    };
    // Waits up to `wait` for events from `from` on; `ended` tells whether no more will come.
    std::vector<Event> eventsFrom(size_t from, std::chrono::milliseconds wait, bool& ended);
    // `envelope`: the event as JSON (none for an unreadable one); its "state" becomes the job's status.
    // `journal`, when given, gets the record of the job with its new event (journalJson(false)) before
    // any reader can see the event: what a stream or GET /status has shown is never lost to a stand-in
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
    // Everything a relaunched stand-in needs to report or resume the job.
    // The job's state; with every event (a compacted record), or with its last event only (a
    // record appended after that event).
    [[nodiscard]] QJsonObject journalJson(bool withEvents);
    static std::shared_ptr<StandinJob> fromJournal(const QJsonObject& object);
    void applyJournalRecord(const QJsonObject& record);

private:
    [[nodiscard]] QJsonObject journalJsonLocked(bool withEvents) const;

    QString m_id;
    StandinJobSpec m_spec;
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

class StandinJobs {
public:
    // `journal` empty: jobs live only as long as this object.
    StandinJobs(std::shared_ptr<EngineStandinContext> context, std::shared_ptr<StandinScenario> scenario,
        std::filesystem::path journal = {});
    ~StandinJobs();

    std::shared_ptr<StandinJob> start(StandinJobSpec spec);
    [[nodiscard]] std::shared_ptr<StandinJob> find(const QString& id);
    // The job an earlier request with this idempotency key started, if any.
    [[nodiscard]] std::shared_ptr<StandinJob> findByIdempotencyKey(const QString& key);
    // "active_job_id" (the newest unfinished job, or null) and "jobs" (newest first) of GET /status.
    [[nodiscard]] QJsonObject statusFields();
    // Ends every unfinished job as failed ("engine_stopped") and waits for the job threads.
    void stop();

private:
    void run(std::shared_ptr<StandinJob> job, bool resumed);
    void publish(
        StandinJob& job, const QString& type, const QString& message, const QString& state, const QJsonObject& data);
    void emitRaw(StandinJob& job, const std::string& name, const std::string& data, const std::string& stdoutLine,
        const QJsonObject& envelope = {});
    bool pause(StandinJob& job);
    void finishInterrupted(StandinJob& job);
    void loadJournal();
    // The journal is appended to as jobs change and rewritten whole only at start.
    void appendJournal(StandinJob& job);
    void appendJournalRecord(const QJsonObject& journal);
    void compactJournal(const std::vector<std::shared_ptr<StandinJob>>& jobs);
    void holdForSongStructureAnswers(StandinJob& job, const StandinJobSpec& spec);

    std::shared_ptr<EngineStandinContext> m_context;
    std::shared_ptr<StandinScenario> m_scenario;
    std::filesystem::path m_journal;
    std::mutex m_mutex;
    std::mutex m_journalMutex;
    std::map<QString, std::shared_ptr<StandinJob>> m_jobs;
    std::vector<QString> m_order; // identifiers, oldest first
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_nextID = 1;
    std::atomic<qint64> m_sequence = 0;
};

} // namespace cvl::standin
