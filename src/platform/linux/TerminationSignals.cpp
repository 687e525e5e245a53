/*
 * Turns termination signals into Qt signals through a non-blocking pipe. The handler writes the
 * signal number as one byte, the notifier on the read end wakes the event loop, and readPending
 * empties the pipe, emitting received for each byte. The handler finds the write end through
 * g_writeFd, which is set before the handlers are installed and cleared after the earlier ones are
 * back.
 */
#include "platform/linux/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace cvl {

namespace {

// Written by the handler, which may only use async-signal-safe calls.
volatile std::sig_atomic_t g_writeFd = -1;

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (g_writeFd >= 0) {
        // A full pipe already holds an unread signal: dropping this one loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(g_writeFd, &byte, 1);
    }
    // write() may change errno, and the interrupted code may be about to read it after a failed
    // call of its own.
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    g_writeFd = m_fds[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &action, &m_previous[i]);
    }
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
}

TerminationSignals::~TerminationSignals()
{
    if (m_notifier != nullptr) {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
        }
        g_writeFd = -1;
    }
    for (int fd : m_fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void TerminationSignals::readPending()
{
    unsigned char bytes[16];
    for (;;) {
        const ssize_t count = ::read(m_fds[0], bytes, sizeof bytes);
        // Once the pipe is empty, O_NONBLOCK makes read return -1 instead of blocking the event
        // loop.
        if (count <= 0) {
            return;
        }
        for (ssize_t i = 0; i < count; ++i) {
            Q_EMIT received(bytes[i]);
        }
    }
}

} // namespace cvl
