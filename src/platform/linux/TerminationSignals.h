#pragma once

// A desktop session ends its programs with SIGTERM (log-out, shutdown, `kill`), and a terminal
// with SIGINT or SIGHUP. Left to their default, these end the process on the spot, so the app's
// quit hook never runs and the engine helper it started is left behind, holding the engine port.
// This turns them into an ordinary quit: the handler only writes to a pipe, and the event loop
// reads it and reports the signal. While an instance lives, it owns the three signals; it gives
// them back to their earlier handling when destroyed. One instance at a time; main thread only.

#include <QObject>

#include <array>
#include <csignal>

class QSocketNotifier;

namespace cvl {

class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or a handler could not be set up: the signals keep their default.
    [[nodiscard]] bool isWatching() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPending();

    static constexpr std::array<int, 3> kSignals { SIGTERM, SIGINT, SIGHUP };
    std::array<struct sigaction, kSignals.size()> m_previous {};
    int m_fds[2] { -1, -1 };
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace cvl
