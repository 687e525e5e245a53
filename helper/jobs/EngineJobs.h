#pragma once

// Generation jobs of the engine: each runs on a thread of its own, builds its project
// (helper/generation) and records its events so that any number of event streams can replay them
// from the start and follow the rest as it happens. Every event also goes to standard output as a
// "__CVL_EVENT__" line.
//
// With a journal file, every job is written down once with its build plan when it starts and then one
// line per event (the event and the job's small state, never the build plan again). An engine launched
// again after it died (killed, crashed) reads the journal back: finished jobs are reported as they
// ended, unfinished ones go on under the same identifier without reporting again the songs they
// had reported, and their streams replay the events written before the loss. A deliberate stop
// (stop()) ends unfinished jobs as failed instead, so that no job comes back to life after the app
// quit.
//
// Only the newest finished jobs (keptFinishedJobs) are kept, in memory and in the journal, with
// all their events: a build is often over before the app opens its event stream, and a relaunched
// engine still answers the status and the stream for the job the app was following. Older ones are
// forgotten; the journal is rewritten without them once it holds as many again.

#include "helper/generation/BuildPlan.h"
#include "helper/generation/ProjectBuilder.h"
#include "helper/jobs/JobState.h"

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
#include <shared_mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cvl::helper {

class EngineJob {
public:
    EngineJob(QString id, BuildPlan spec, QString createdAt);

    [[nodiscard]] const QString& id() const { return m_id; }
    // Read by the job's own thread, and by others under the job list's lock: a job that fetched its
    // plan is given its build plan under that lock before its thread starts (EngineJobs::start).
    [[nodiscard]] const BuildPlan& spec() const { return m_spec; }
    // One event as the stream writes it: the SSE event name and the data line.
    struct Event {
        std::string name;
        std::string data;
    };
    // Waits up to `wait` for events from `from` on; `ended` tells whether no more will come.
    std::vector<Event> eventsFrom(size_t from, std::chrono::milliseconds wait, bool& ended);
    // `envelope`: the event as JSON (none for an unreadable one); its "state" becomes the job's status.
    // `journal`, when given, gets the record of the job with its new event (eventRecord) before
    // any reader can see the event: what a stream or GET /status has shown is never lost to an engine
    // killed right after, which would otherwise build that step again and report it a second time.
    void append(Event event, const QJsonObject& envelope, const std::function<void(const QJsonObject&)>& journal = {});
    void end();
    [[nodiscard]] bool ended();
    // The job's state in the protocol's word ("status"): JobState::wireName.
    [[nodiscard]] QString status();
    [[nodiscard]] JobStatus state();
    // A move of the job's lifecycle (JobState): false, and no change, for one it does not allow.
    bool moveTo(JobStatus next);
    // The answer to a cancel, by what can still be undone: "cancelled" before the set is renamed
    // into place (the job stops and removes everything it made; its status is "cancelling" until
    // it has), "completed" once it was (the commit point passed), or the status of a job that ended.
    QString cancel();
    // The job's commit point: false when a cancel came first. From here on a cancel answers
    // "completed".
    bool passCommitPoint();
    // The stage of the job's state machine: "queued", "fetching" (its plan from Planning Center),
    // then the build's stages ("inspecting", "listening", "collecting", "writing"), then "completed",
    // "failed" or "cancelled". Its status (the protocol's) says "running" from "fetching" on and
    // "cancelling" once a cancel was taken.
    [[nodiscard]] QString stage();
    void enterStage(const QString& stage);
    // Identifies the job in a project folder's claim across relaunches and beyond forgotten jobs: its
    // identifier and the moment it was made.
    [[nodiscard]] QString claimID() const;
    // A job that ended asking the user something leaves its idempotency key to the request that
    // brings the answers: that one starts a job of its own instead of getting this one again.
    void releaseIdempotencyKey() { m_keyReleased = true; }
    [[nodiscard]] bool holdsIdempotencyKey() const { return !m_keyReleased; }
    // What the request that started the job asked for (its digest, credentials left out): a request
    // with the same idempotency key and another digest is another generation. Empty for a job
    // journalled before the digest was kept.
    [[nodiscard]] const QString& requestDigest() const { return m_requestDigest; }
    void setRequestDigest(QString digest) { m_requestDigest = std::move(digest); }
    [[nodiscard]] bool cancelRequested() const { return m_cancelRequested; }
    // The songs already built, and how many of them had stems; a resumed job goes on from there.
    void songDone(bool matched);
    [[nodiscard]] std::pair<int, int> songsDoneAndMatched();
    void setExitCode(int code);
    [[nodiscard]] qint64 lastSequence();
    // Launches of the engine that went on with the job after the one that had it died; counted in
    // the journal before the job goes on, so a job that ends the engine is not taken up forever.
    int countResume();
    [[nodiscard]] int resumes();
    // Whether the journal holds the job's first line, with its build plan: a job fetching its plan
    // has none yet, and its events are not written down until it starts building.
    [[nodiscard]] bool journalled() const { return m_journalled; }

    // The job as GET /status lists it.
    [[nodiscard]] QJsonObject summaryJson();
    // Everything a relaunched engine needs to report or resume the job.
    // The job with its build plan and every event (a compacted record, or the first of a job that starts).
    [[nodiscard]] QJsonObject journalJson();
    // The job's state after its last event, with that event but without the build plan: the line appended
    // after each event or state change.
    [[nodiscard]] QJsonObject eventRecord();
    // The job from its first record; none when the record names no job or holds no build plan. Records of
    // the earlier journal, which held the build plan in every line, are read the same way.
    static std::shared_ptr<EngineJob> fromJournal(const QJsonObject& object);
    void applyJournalRecord(const QJsonObject& record);

private:
    [[nodiscard]] QJsonObject stateJsonLocked() const;
    [[nodiscard]] QJsonObject eventRecordLocked() const;

    QString m_id;
    BuildPlan m_spec;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    bool m_ended = false;
    JobState m_state;
    QString m_createdAt;
    QString m_updatedAt;
    QJsonObject m_lastEvent;
    // Whether the last event's data is m_lastEvent written out, so its record need not hold both.
    bool m_lastEventIsLastData = false;
    std::optional<int> m_exitCode;
    int m_songsDone = 0;
    int m_songsMatched = 0;
    int m_resumes = 0;
    std::atomic<bool> m_cancelRequested = false;
    bool m_committed = false;
    QString m_stage = QStringLiteral("queued");
    std::atomic<bool> m_keyReleased = false;
    QString m_requestDigest;
    std::atomic<bool> m_journalled = true;
    friend class EngineJobs;
};

// What the work of a job is handed: its job, whether it goes on from before the engine was launched
// again, how it reports its steps (and is told to stop), and how it writes an event as it is given,
// for a peer that must send what the protocol's record would not carry.
struct JobSteps {
    EngineJob& job;
    bool resumed = false;
    BuildReporter reporter;
    std::function<void(const std::string& name, const std::string& data, const std::string& stdoutLine)> emitRaw;
    // Set by the work to write more after the job's final event, before its end is written down.
    std::function<void()> afterFinalEvent;
};

// The journal's writes, each giving 0 or an errno value: the seam for a state folder that fills up.
// None given: the file system's own (an append is one write of the whole record; a replacement is
// written aside and renamed).
struct JournalStorage {
    std::function<int(const std::filesystem::path& file, const QByteArray& bytes)> append;
    std::function<int(const std::filesystem::path& file, const QByteArray& bytes)> replace;
};

// The work of a job between its start and its end. The engine's builds the project (buildProject);
// the tests' fault peer puts its scripted jobs here.
using JobWork = std::function<BuildOutcome(JobSteps& steps)>;

class EngineJobs;

// An idempotency key held by the request that brought it, from the moment the request is accepted
// until it starts its job (which then holds the key) or is refused (and lets go of it): a second
// request with the key meanwhile waits for the first's job instead of fetching and building a
// second one. Let go of when it ends unused.
class IdempotencyKeyHold {
public:
    IdempotencyKeyHold() = default;
    IdempotencyKeyHold(IdempotencyKeyHold&& other) noexcept;
    IdempotencyKeyHold& operator=(IdempotencyKeyHold&& other) noexcept;
    ~IdempotencyKeyHold();

private:
    friend class EngineJobs;
    IdempotencyKeyHold(EngineJobs* jobs, QString key)
        : m_jobs(jobs)
        , m_key(std::move(key))
    {
    }
    EngineJobs* m_jobs = nullptr;
    QString m_key;
};

class EngineJobs {
public:
    // Finished jobs kept for the status and event streams, and through a relaunch; older ones are
    // forgotten.
    static constexpr size_t keptFinishedJobs = 20;
    // Launches that go on with a job the engine died in; at the next it fails instead.
    static constexpr int maxResumes = 1;

    // Writes one whole line to standard output (thread-safe); none in tests that serve in-process.
    using LineWriter = std::function<void(const std::string& line)>;
    // `journal` empty: jobs live only as long as this object. `work` empty: each job builds its project.
    explicit EngineJobs(LineWriter writeStdoutLine = {}, std::filesystem::path journal = {}, JobWork work = {},
        JournalStorage storage = {});
    ~EngineJobs();

    // `requestDigest`: EngineJob::requestDigest. `key`: the request's hold on its idempotency key,
    // passed on to the job. `fetched`: the job that fetched the plan (beginFetching), which goes on
    // with this build plan; none: a new job.
    std::shared_ptr<EngineJob> start(BuildPlan spec, QString requestDigest = {}, IdempotencyKeyHold key = {},
        std::shared_ptr<EngineJob> fetched = {});
    // A job for a request whose plan is being fetched from Planning Center: listed, followed and
    // cancelled like any other, in its "fetching" stage, but written down only once start() gives it
    // its build plan. `plan`: what the request says before the fetch (source, plan, project name).
    // None once the engine is stopping.
    std::shared_ptr<EngineJob> beginFetching(BuildPlan plan);
    // Ends a job that fetched its plan and does not build: cancelled when a cancel came meanwhile
    // (it made nothing), else its request was refused (`refusal`), and the job, which never built, is
    // forgotten once its followers are told why.
    void endFetching(const std::shared_ptr<EngineJob>& job, const EngineFailure& refusal);
    // What a request with an idempotency key finds as it is accepted: the job an earlier request
    // with the key started (`earlier`; `otherRequest` when that request asked for something else),
    // or else the key held for this request (`hold`). A request that holds the key and has not yet
    // started its job makes this wait for it.
    struct KeyTaken {
        std::shared_ptr<EngineJob> earlier;
        bool otherRequest = false;
        IdempotencyKeyHold hold;
    };
    KeyTaken takeIdempotencyKey(const QString& key, const QString& requestDigest);
    // Called as a request starts to wait for the request that holds its key (tests).
    std::function<void()> onKeyWait;
    [[nodiscard]] std::shared_ptr<EngineJob> find(const QString& id);
    // The job an earlier request with this idempotency key started, if any.
    [[nodiscard]] std::shared_ptr<EngineJob> findByIdempotencyKey(const QString& key);
    // "active_job_id" (the newest unfinished job, or null) and "jobs" (newest first, the unfinished
    // ones and the newest finished ones) of GET /status, and "journal_problem" while the journal
    // cannot be written (what a relaunch would lose).
    [[nodiscard]] QJsonObject statusFields();
    // Ends every unfinished job as failed ("engine_stopped") and waits for the job threads; from
    // its first moment no job starts (start() gives none).
    void stop();
    [[nodiscard]] bool stopping() const { return m_stopping; }

private:
    void run(const std::shared_ptr<EngineJob>& job, bool resumed);
    void runSteps(const std::shared_ptr<EngineJob>& job, bool resumed);
    // After a job's end is written down: forgets the finished jobs beyond keptFinishedJobs and
    // rewrites the journal once it holds as many again; the job's thread is joined by the next
    // start() or stop().
    void retire(const QString& id);
    // Joins the threads of jobs that are over (never the caller's own).
    void joinFinishedThreads();
    void launch(const std::shared_ptr<EngineJob>& job, bool resumed);
    // `state`: the state the event moves the job to (none for a log line), by JobState's moves only.
    void publish(EngineJob& job, const QString& type, const QString& message, std::optional<JobStatus> state,
        const QJsonObject& data);
    void emitRaw(EngineJob& job, const std::string& name, const std::string& data, const std::string& stdoutLine,
        const QJsonObject& envelope = {});
    bool shouldStop(EngineJob& job) const;
    void finishInterrupted(EngineJob& job);
    void loadJournal();
    // The journal is appended to as jobs change and rewritten whole at start, when forgotten jobs
    // fill it and after writes were lost. Lock order: m_journalMutex, then m_mutex, then a job's
    // own, then m_journalFileMutex. Events take m_journalMutex shared, so jobs write theirs side by
    // side: only the append itself is one at a time, and standard output is written outside it.
    void appendJournal(EngineJob& job);
    void appendJournalRecordLocked(const QJsonObject& journal);
    void compactJournalLocked(const std::vector<std::shared_ptr<EngineJob>>& jobs);
    // A journal write failed (`error`) or went through again (0): said once on standard output, in
    // the status and on the job's stream when it turns bad; a journal that lost lines is rewritten
    // whole by the next event.
    void journalWritten(int error);
    void sayJournalProblem(EngineJob& job);
    void rewriteJournalIfLost();

    friend class IdempotencyKeyHold;
    void letGoOfKey(const QString& key);
    [[nodiscard]] std::shared_ptr<EngineJob> findByIdempotencyKeyLocked(const QString& key);

    LineWriter m_writeStdoutLine;
    std::filesystem::path m_journal;
    JobWork m_work;
    std::mutex m_mutex;
    std::shared_mutex m_journalMutex;
    std::mutex m_journalFileMutex;
    JournalStorage m_storage;
    std::atomic<bool> m_journalFailing = false;
    std::atomic<bool> m_journalProblemToSay = false;
    std::atomic<bool> m_journalLostLines = false;
    QString m_journalProblem; // under m_journalFileMutex
    QString m_journalProblemCode; // under m_journalFileMutex: "insufficient_disk_space" for a full disk
    std::map<QString, std::shared_ptr<EngineJob>> m_jobs;
    std::vector<QString> m_order; // identifiers, oldest first
    std::map<QString, std::thread> m_threads;
    // Idempotency keys held by requests still being read, with what each asked for (its digest).
    std::map<QString, QString> m_keysHeld;
    std::condition_variable m_keysChanged;
    std::vector<QString> m_threadsDone; // jobs whose thread has nothing left to do
    size_t m_journalJobs = 0; // jobs with records in the journal file
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_nextID = 1;
    std::atomic<qint64> m_sequence = 0;
};

} // namespace cvl::helper
