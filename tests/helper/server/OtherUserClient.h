// A program of another user (or of this one) talking to a test's server over loopback: a child
// forked from the test that becomes `uid`, may bind its socket to an address and port of its
// choosing first (127.0.0.2 on the port of one of our connections), connects to 127.0.0.1, sends its
// request whole or a byte at a time, and hands back what it was answered.
//
// The child makes system calls only between fork and _exit: the test process has threads.
#pragma once

#include <QtGlobal>

#include <chrono>
#include <csignal>
#include <string>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace cvl::test {

class OtherUserClient {
public:
    struct Script {
        uid_t uid = ::geteuid();
        std::string request;
        // More than zero: one byte of the request, then this long, and the next.
        std::chrono::milliseconds byteGap { 0 };
        // An address to bind before connecting (host order; 0: the kernel's choice) and a port (0: any).
        in_addr_t bindAddress = 0;
        quint16 bindPort = 0;
        // How long the child waits for an answer before it gives up.
        int answerSeconds = 10;
    };

    OtherUserClient(quint16 port, const Script& script)
    {
        int answer[2];
        int sent[2];
        if (::pipe(answer) != 0 || ::pipe(sent) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(answer[0]);
            ::close(sent[0]);
            if (script.uid != ::geteuid()
                && (::setgroups(0, nullptr) != 0 || ::setgid(script.uid) != 0 || ::setuid(script.uid) != 0)) {
                ::_exit(2);
            }
            const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
            if (script.bindAddress != 0 || script.bindPort != 0) {
                int yes = 1;
                ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
                sockaddr_in own {};
                own.sin_family = AF_INET;
                own.sin_port = htons(script.bindPort);
                own.sin_addr.s_addr = htonl(script.bindAddress);
                if (::bind(socket, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
                    ::_exit(3);
                }
            }
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::_exit(4);
            }
            const timeval wait { script.answerSeconds, 0 };
            ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            if (script.byteGap.count() > 0) {
                const timespec gap { time_t(script.byteGap.count() / 1000), long(script.byteGap.count() % 1000) * 1000000 };
                for (size_t at = 0; at < script.request.size(); ++at) {
                    if (::send(socket, script.request.data() + at, 1, MSG_NOSIGNAL) != 1) {
                        break;
                    }
                    if (at == 0) {
                        (void)::write(sent[1], "s", 1);
                    }
                    ::nanosleep(&gap, nullptr);
                }
            } else {
                if (!script.request.empty()) {
                    (void)::send(socket, script.request.data(), script.request.size(), MSG_NOSIGNAL);
                }
                (void)::write(sent[1], "s", 1);
            }
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::recv(socket, buffer, sizeof buffer, 0)) > 0) {
                (void)::write(answer[1], buffer, size_t(n));
            }
            ::_exit(0);
        }
        ::close(answer[1]);
        ::close(sent[1]);
        m_answer = answer[0];
        m_sent = sent[0];
    }
    ~OtherUserClient()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (const int fd : { m_answer, m_sent }) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    OtherUserClient(const OtherUserClient&) = delete;
    OtherUserClient& operator=(const OtherUserClient&) = delete;

    // Waits until the child is connected and has sent its request (its first byte, when it sends
    // them one at a time); false when it ended before.
    bool waitUntilSent()
    {
        char mark = 0;
        return m_sent >= 0 && ::read(m_sent, &mark, 1) == 1;
    }

    // Everything the child was answered, once it has ended.
    std::string answer()
    {
        std::string read;
        char buffer[4096];
        ssize_t n = 0;
        while (m_answer >= 0 && (n = ::read(m_answer, buffer, sizeof buffer)) > 0) {
            read.append(buffer, size_t(n));
        }
        if (m_pid > 0) {
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        return read;
    }

private:
    pid_t m_pid = -1;
    int m_answer = -1;
    int m_sent = -1;
};

} // namespace cvl::test
