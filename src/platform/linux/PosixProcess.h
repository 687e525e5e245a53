#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace cvl {

// One child process started with posix_spawn, with its standard output and standard error on two
// pipes of its own and its end observed through a pidfd (waitid tells exit code or signal).
//
// The child gets exactly the environment it is given, a working directory, /dev/null as standard
// input, and the default disposition of every signal the parent may ignore (SIGPIPE, SIGTERM...),
// so it behaves as if started from a shell. Everything happens on the thread that spawned it
// (the main thread): pipe readability and the end are reported through the event loop.
//
// Destroying the object while the child runs does not stop the child; it is reaped in the
// background when it ends, so no zombie is left behind.
class PosixProcess : public QObject {
    Q_OBJECT

public:
    enum class Stream { standardOutput, standardError };
    enum class TerminationReason { exit, uncaughtSignal, unknown };

    struct SpawnRequest {
        QString program;
        QStringList arguments;
        std::map<QString, QString> environment;
        QString workingDirectory;
    };

    // Called when the pipe of `stream` can be read; it reads (or not) from `fd` and returns how
    // many bytes it took. Returning 0 (end of file, or a reader that no longer wants data) stops
    // the notifications until a handler is installed again, so the event loop never spins on a
    // pipe nobody reads.
    using ReadabilityHandler = std::function<qint64(int fd)>;

    // Starts the child. Throws std::system_error when it cannot be started (missing or
    // non-executable program, missing working directory...); nothing is left running then.
    static std::shared_ptr<PosixProcess> spawn(const SpawnRequest& request);

    ~PosixProcess() override;

    // A number that identifies this object for the life of the process (pids get reused).
    [[nodiscard]] quint64 serial() const { return m_serial; }
    [[nodiscard]] qint32 pid() const { return m_pid; }
    [[nodiscard]] bool isRunning() const { return !m_ended; }
    // The exit code after a normal exit, the signal number after an uncaught signal; 0 while the
    // child runs.
    [[nodiscard]] qint32 terminationStatus() const { return m_status; }
    [[nodiscard]] TerminationReason terminationReason() const { return m_reason; }
    // "exit", "uncaught_signal" or "unknown".
    [[nodiscard]] static QString reasonText(TerminationReason reason);

    // SIGTERM / SIGKILL to a child that has not been reaped yet; returns at once.
    void terminate();
    void kill();

    // Read end of a pipe, or -1 once the pipe was closed.
    [[nodiscard]] int readFd(Stream stream) const;
    void setReadabilityHandler(Stream stream, ReadabilityHandler handler);
    void clearReadabilityHandler(Stream stream) { setReadabilityHandler(stream, nullptr); }
    // Watches the pipe again after its handler took nothing (a reader that had no room); no effect
    // once the handler was cleared or the pipe closed.
    void resumeReading(Stream stream);
    // Closes the read end of a pipe (and drops its handler).
    void closePipe(Stream stream);

Q_SIGNALS:
    // Emitted once, on the owning thread, after the child was reaped.
    void finished(qint32 status, cvl::PosixProcess::TerminationReason reason);

private:
    struct Pipe {
        int fd = -1;
        QSocketNotifier* notifier = nullptr;
        ReadabilityHandler handler;
    };

    PosixProcess() = default;
    void watchExit();
    void reap();
    void onReadable(Stream stream);
    Pipe& pipe(Stream stream) { return stream == Stream::standardOutput ? m_stdout : m_stderr; }
    const Pipe& pipe(Stream stream) const { return stream == Stream::standardOutput ? m_stdout : m_stderr; }

    quint64 m_serial = 0;
    qint32 m_pid = -1;
    int m_pidfd = -1;
    QSocketNotifier* m_exitNotifier = nullptr;
    bool m_ended = false;
    qint32 m_status = 0;
    TerminationReason m_reason = TerminationReason::unknown;
    Pipe m_stdout;
    Pipe m_stderr;
};

} // namespace cvl
