// Another program on a test's port: a child forked from the test, running as this user or as
// another one, that listens on a given address and answers every HTTP request with a fixed status
// body. Each request it receives (its head: request line and headers) is handed back to the test
// through a pipe, so a test can tell whether anything carrying a credential reached it.
//
// The child does nothing but system calls between fork and _exit: the test process has threads.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cvl::test {

class ForeignListener {
public:
    struct Options {
        // "127.0.0.1", "0.0.0.0", "::1", "::", ...: the family follows the address.
        QByteArray address = "127.0.0.1";
        quint16 port = 0;
        // Another user to become before the socket is made (nothing: stay this user).
        std::optional<uid_t> uid;
        bool ipv6Only = false;
        bool reusePort = false;
        // The pid its status answer claims; 0: its own.
        qint64 claimedPid = 0;
        // What it does with a connection: answer with the status body; read a request's head and
        // end without answering once the test calls release() (a helper dying under a request in
        // flight); or refuse the request's bearer as the engine does, with 401 "invalid_token".
        enum class Conduct { answerStatus, exitAfterRequest, refuseToken };
        Conduct conduct = Conduct::answerStatus;
    };
    enum class Outcome { listening, cannotChangeUser, cannotBind };

    explicit ForeignListener(const Options& options)
        : m_options(options)
    {
        start();
    }
    ~ForeignListener() { stop(); }
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    [[nodiscard]] Outcome outcome() const { return m_outcome; }
    [[nodiscard]] int bindError() const { return m_bindError; }
    [[nodiscard]] pid_t pid() const { return m_pid; }
    // An ended child that is not reaped yet still takes kill(pid, 0): whether it has ended is asked
    // of waitid, which leaves it to be reaped by stop().
    [[nodiscard]] bool isRunning() const
    {
        if (m_pid <= 0) {
            return false;
        }
        siginfo_t ended {};
        return ::waitid(P_PID, static_cast<id_t>(m_pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0;
    }

    // Every request head received so far.
    QByteArray received()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_log, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            m_received.append(buffer, n);
        }
        return m_received;
    }
    [[nodiscard]] bool receivedCredential() { return received().toLower().contains("authorization:"); }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        for (int* fd : { &m_log, &m_ready, &m_release }) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    // Lets a listener that is holding a request (exitAfterRequest) end, and waits until it has:
    // its sockets are closed when this returns.
    void releaseAndWaitForExit()
    {
        if (m_release >= 0) {
            (void)::write(m_release, "g", 1);
        }
        if (m_pid > 0) {
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    // Ends the listener at once (SIGKILL) and waits until it has.
    void killAndWaitForExit()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    // Takes the port as soon as it is free to take (a helper killed a moment ago may still hold it
    // for a few milliseconds). The event loop does not run meanwhile, so nothing in the test
    // process can have noticed the helper's end yet.
    static std::unique_ptr<ForeignListener> takePort(const Options& options)
    {
        std::unique_ptr<ForeignListener> listener;
        for (int attempt = 0; attempt < 500; ++attempt) {
            listener = std::make_unique<ForeignListener>(options);
            if (listener->outcome() != Outcome::cannotBind || listener->bindError() != EADDRINUSE) {
                break;
            }
            ::usleep(10'000);
        }
        return listener;
    }

    // True when this process may become another user (the tests of another user's socket).
    static bool canChangeUser() { return ::geteuid() == 0; }
    static constexpr uid_t nobody = 65534;

private:
    void start()
    {
        int ready[2];
        int log[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(log, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
            m_outcome = Outcome::cannotBind;
            return;
        }
        const bool v6 = m_options.address.contains(':');
        sockaddr_storage address {};
        socklen_t length = 0;
        if (v6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(m_options.port);
            ::inet_pton(AF_INET6, m_options.address.constData(), &in6->sin6_addr);
            length = sizeof(sockaddr_in6);
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
            in4->sin_family = AF_INET;
            in4->sin_port = htons(m_options.port);
            ::inet_pton(AF_INET, m_options.address.constData(), &in4->sin_addr);
            length = sizeof(sockaddr_in);
        }
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                "Content-Length: ";
        const QByteArray bodyStart = R"({"state":"ready","engine":{"name":"CorvaluneEngine","version":"1.0.0","pid":)";
        const QByteArray bodyEnd = R"(,"host":"127.0.0.1","port":)" + QByteArray::number(m_options.port)
            + R"(},"activeJobID":null,"jobs":[],"timestamp":"2026-01-01T00:00:00Z"})";

        const QByteArray refusalBody = R"({"code":"invalid_token","error":"The session token is not valid."})";
        const QByteArray refusal = "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                   "Content-Length: "
            + QByteArray::number(refusalBody.size()) + "\r\n\r\n" + refusalBody;

        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::close(log[0]);
            ::close(release[1]);
            // A client that closes without asking (every proof that finds it is not the helper)
            // must not end it: another program on the port outlives the connections it is sent.
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGPIPE, &ignore, nullptr);
            if (m_options.uid) {
                const gid_t group = *m_options.uid;
                if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(*m_options.uid) != 0) {
                    (void)::write(ready[1], "U", 1);
                    ::_exit(0);
                }
            }
            const int server = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
            const int yes = 1;
            ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            if (m_options.reusePort) {
                ::setsockopt(server, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
            }
            if (v6) {
                const int only = m_options.ipv6Only ? 1 : 0;
                ::setsockopt(server, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
            }
            if (::bind(server, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(server, 16) != 0) {
                const char report[2] = { 'B', static_cast<char>(errno) };
                (void)::write(ready[1], report, 2);
                ::_exit(0);
            }
            // The claimed pid as decimal digits, made without the allocator.
            char digits[24];
            int at = sizeof digits;
            long long value = m_options.claimedPid > 0 ? m_options.claimedPid : ::getpid();
            do {
                digits[--at] = static_cast<char>('0' + value % 10);
                value /= 10;
            } while (value > 0 && at > 0);
            const int digitCount = static_cast<int>(sizeof digits) - at;
            char contentLength[24];
            int lengthAt = sizeof contentLength;
            long long bodyLength = bodyStart.size() + digitCount + bodyEnd.size();
            do {
                contentLength[--lengthAt] = static_cast<char>('0' + bodyLength % 10);
                bodyLength /= 10;
            } while (bodyLength > 0 && lengthAt > 0);
            (void)::write(ready[1], "L", 1);
            for (;;) {
                const int connection = ::accept(server, nullptr, nullptr);
                if (connection < 0) {
                    continue;
                }
                char request[8192];
                ssize_t total = 0;
                while (total < static_cast<ssize_t>(sizeof request)) {
                    const ssize_t n = ::read(connection, request + total, sizeof request - total);
                    if (n <= 0) {
                        break;
                    }
                    total += n;
                    if (::memmem(request, total, "\r\n\r\n", 4) != nullptr) {
                        break;
                    }
                }
                if (total > 0) {
                    (void)::write(log[1], request, total);
                }
                if (m_options.conduct == Options::Conduct::exitAfterRequest) {
                    char go = 0;
                    (void)::read(release[0], &go, 1);
                    ::_exit(0);
                }
                if (m_options.conduct == Options::Conduct::refuseToken) {
                    (void)::write(connection, refusal.constData(), refusal.size());
                    ::close(connection);
                    continue;
                }
                (void)::write(connection, head.constData(), head.size());
                (void)::write(connection, contentLength + lengthAt, sizeof contentLength - lengthAt);
                (void)::write(connection, "\r\n\r\n", 4);
                (void)::write(connection, bodyStart.constData(), bodyStart.size());
                (void)::write(connection, digits + at, digitCount);
                (void)::write(connection, bodyEnd.constData(), bodyEnd.size());
                ::close(connection);
            }
        }
        ::close(ready[1]);
        ::close(log[1]);
        ::close(release[0]);
        m_release = release[1];
        m_ready = ready[0];
        m_log = log[0];
        ::fcntl(m_log, F_SETFL, ::fcntl(m_log, F_GETFL) | O_NONBLOCK);
        m_pid = child;
        if (child < 0) {
            m_outcome = Outcome::cannotBind;
            return;
        }
        char report[2] = { 0, 0 };
        pollfd wait { m_ready, POLLIN, 0 };
        if (::poll(&wait, 1, 5000) != 1 || ::read(m_ready, report, 2) < 1) {
            m_outcome = Outcome::cannotBind;
        } else if (report[0] == 'L') {
            m_outcome = Outcome::listening;
        } else if (report[0] == 'U') {
            m_outcome = Outcome::cannotChangeUser;
        } else {
            m_outcome = Outcome::cannotBind;
            m_bindError = static_cast<unsigned char>(report[1]);
        }
        if (m_outcome != Outcome::listening) {
            stop();
        }
    }

    Options m_options;
    Outcome m_outcome = Outcome::cannotBind;
    int m_bindError = 0;
    pid_t m_pid = -1;
    int m_ready = -1;
    int m_log = -1;
    int m_release = -1;
    QByteArray m_received;
};

} // namespace cvl::test
