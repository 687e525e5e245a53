#include "helper/server/LoopbackListener.h"

#include "helper/failure/EngineFailure.h"

#include "platform/linux/ProcTable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

namespace cvl::helper {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long one wait on a socket lasts at most, so a server asked to stop is noticed by every worker.
constexpr milliseconds waitSlice { 100 };

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// What the listener must know of a request's head before its body is read: where it goes and how
// long its body is. cpp-httplib reads the head again itself; this reading only decides whether it
// gets to.
struct HeadFacts {
    bool valid = false;
    std::string method;
    std::string path;
    bool chunked = false;
    size_t contentLength = 0;
};

HeadFacts headFacts(std::string_view head)
{
    HeadFacts facts;
    const size_t lineEnd = head.find('\n');
    const std::string_view requestLine = trimmed(head.substr(0, lineEnd));
    const size_t methodEnd = requestLine.find(' ');
    if (lineEnd == std::string_view::npos || methodEnd == std::string_view::npos) {
        return facts;
    }
    facts.method = std::string(requestLine.substr(0, methodEnd));
    const std::string_view target = trimmed(requestLine.substr(methodEnd + 1));
    facts.path = std::string(target.substr(0, std::min(target.find(' '), target.find('?'))));
    bool sawLength = false;
    bool sawTransferEncoding = false;
    for (size_t at = lineEnd + 1; at < head.size();) {
        const size_t end = std::min(head.find('\n', at), head.size());
        const std::string_view line = head.substr(at, end - at);
        at = end + 1;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Content-Length")) {
            if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos) {
                return facts;
            }
            const size_t length = std::stoull(std::string(value));
            // Two lengths that differ leave the body's end to whichever reader looks: refused.
            if (sawLength && length != facts.contentLength) {
                return facts;
            }
            sawLength = true;
            facts.contentLength = length;
        } else if (equalsIgnoringCase(name, "Transfer-Encoding") && !sawTransferEncoding) {
            // cpp-httplib reads the first one only, and takes the body as chunked when it says so.
            sawTransferEncoding = true;
            facts.chunked = equalsIgnoringCase(value, "chunked");
        }
    }
    facts.valid = !facts.path.empty();
    return facts;
}

// A connection as cpp-httplib reads and writes it, within the listener's bounds: the request's head
// is read whole by the listener first; cpp-httplib then gets the head and as much of the body as the
// request may have, each wait on the socket ending at the request's deadline.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int sock, milliseconds readTimeout, milliseconds writeTimeout, std::function<bool()> stopping)
        : m_sock(sock)
        , m_readTimeout(readTimeout)
        , m_writeTimeout(writeTimeout)
        , m_stopping(std::move(stopping))
    {
    }

    [[nodiscard]] size_t buffered() const { return m_buffer.size() - m_position; }
    [[nodiscard]] std::string_view bufferedView() const
    {
        return std::string_view(m_buffer).substr(m_position);
    }

    // Whether a request's first byte arrives within `wait` (or is here already).
    bool awaitRequest(milliseconds wait) { return buffered() > 0 || fill(Clock::now() + wait); }

    enum class Head { complete, tooLarge, timedOut, closed };
    // Reads until the buffer holds a whole head (the request line, the header lines and the empty
    // line after them, as cpp-httplib reads them), its length in `length`.
    Head readHead(size_t maxBytes, Clock::time_point deadline, size_t& length)
    {
        size_t scanned = 0;
        for (;;) {
            const std::string_view view = bufferedView();
            const size_t requestLineEnd = view.find('\n');
            if (requestLineEnd != std::string_view::npos) {
                const size_t from = std::max(requestLineEnd, scanned > 2 ? scanned - 2 : 0);
                const size_t blank = view.find("\n\r\n", from);
                if (blank != std::string_view::npos && blank + 3 <= maxBytes) {
                    length = blank + 3;
                    return Head::complete;
                }
            }
            scanned = view.size();
            if (view.size() >= maxBytes) {
                return Head::tooLarge;
            }
            if (Clock::now() >= deadline) {
                return Head::timedOut;
            }
            if (!fill(deadline)) {
                return Clock::now() >= deadline ? Head::timedOut : Head::closed;
            }
        }
    }

    // From now on cpp-httplib may read `bytes` more, the socket waited on until `deadline`.
    void allow(size_t bytes, Clock::time_point deadline)
    {
        m_allowed = bytes;
        m_deadline = deadline;
    }
    [[nodiscard]] size_t allowedLeft() const { return m_allowed; }

    // An answer of the listener's own, on a connection that ends after it.
    void answer(int status, const char* reason, const char* code, const char* message)
    {
        const std::string body
            = failureBody({ status, QString::fromUtf8(code), QString::fromUtf8(message), {} }, FailureForm::interface)
                  .toStdString();
        const std::string response = "HTTP/1.1 " + std::to_string(status) + ' ' + reason
            + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
        for (size_t sent = 0; sent < response.size();) {
            const ssize_t n = write(response.data() + sent, response.size() - sent);
            if (n <= 0) {
                return;
            }
            sent += size_t(n);
        }
    }

    // httplib::Stream
    bool is_readable() const override { return m_allowed > 0 && (buffered() > 0 || waitFor(POLLIN, m_readTimeout)); }

    bool is_writable() const override
    {
        if (!waitFor(POLLOUT, m_writeTimeout)) {
            return false;
        }
        // A reader that left: what it sent is all there is, and the next read would say so.
        pollfd entry { m_sock, POLLIN, 0 };
        if (::poll(&entry, 1, 0) > 0) {
            char byte = 0;
            const ssize_t n = ::recv(m_sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                return false;
            }
        }
        return true;
    }

    ssize_t read(char* ptr, size_t size) override
    {
        if (m_allowed == 0 || size == 0) {
            return -1;
        }
        if (buffered() == 0 && !fill(std::min(m_deadline, Clock::now() + m_readTimeout))) {
            return -1;
        }
        const size_t n = std::min({ size, buffered(), m_allowed });
        std::memcpy(ptr, m_buffer.data() + m_position, n);
        m_position += n;
        m_allowed -= n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (!waitFor(POLLOUT, m_writeTimeout)) {
            return -1;
        }
        const ssize_t n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        return n < 0 ? -1 : n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    socket_t socket() const override { return m_sock; }

private:
    // Waits for `events` up to `timeout`, in slices so a stopping server is noticed.
    bool waitFor(short events, milliseconds timeout) const
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left.count() < 0 || m_stopping()) {
                return false;
            }
            pollfd entry { m_sock, events, 0 };
            const int ready = ::poll(&entry, 1, int(std::min(left, waitSlice).count()));
            if (ready > 0) {
                return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
            }
            if (ready < 0 && errno != EINTR) {
                return false;
            }
        }
    }

    // One read of what the socket holds into the buffer, waiting until `deadline`; false when
    // nothing came by then, or the peer ended, or the server is stopping.
    bool fill(Clock::time_point deadline)
    {
        if (m_position > 0 && m_position == m_buffer.size()) {
            m_buffer.clear();
            m_position = 0;
        } else if (m_position > 4096) {
            m_buffer.erase(0, m_position);
            m_position = 0;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (!waitFor(POLLIN, std::max(left, milliseconds(0)))) {
            return false;
        }
        char chunk[4096];
        const ssize_t n = ::recv(m_sock, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) {
            return false;
        }
        m_buffer.append(chunk, size_t(n));
        return true;
    }

    void address(bool local, std::string& ip, int& port) const
    {
        sockaddr_in address {};
        socklen_t length = sizeof address;
        const int got = local ? ::getsockname(m_sock, reinterpret_cast<sockaddr*>(&address), &length)
                              : ::getpeername(m_sock, reinterpret_cast<sockaddr*>(&address), &length);
        char text[INET_ADDRSTRLEN] = {};
        if (got == 0 && address.sin_family == AF_INET && ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) {
            ip = text;
            port = ntohs(address.sin_port);
        }
    }

    int m_sock;
    milliseconds m_readTimeout;
    milliseconds m_writeTimeout;
    std::function<bool()> m_stopping;
    std::string m_buffer;
    size_t m_position = 0;
    size_t m_allowed = 0;
    Clock::time_point m_deadline;
};

milliseconds duration(time_t seconds, time_t microseconds)
{
    return milliseconds(seconds * 1000 + microseconds / 1000);
}

} // namespace

LoopbackServer::LoopbackServer(ConnectionLimits limits, std::optional<uid_t> owner)
    : m_limits(limits)
    , m_owner(owner.value_or(::geteuid()))
{
}

LoopbackServer& LoopbackServer::limitBody(const std::string& method, const std::string& pathPattern, size_t maxBytes)
{
    m_bodyLimits.push_back({ method, { std::regex(pathPattern), maxBytes } });
    return *this;
}

size_t LoopbackServer::maxBodyBytes(const std::string& method, const std::string& path) const
{
    for (const auto& [routeMethod, bound] : m_bodyLimits) {
        if (routeMethod == method && std::regex_match(path, bound.first)) {
            return bound.second;
        }
    }
    return m_limits.defaultMaxBodyBytes;
}

// Runs on a worker for each accepted connection, before anything of it is read.
bool LoopbackServer::process_and_close_socket(socket_t sock)
{
    ConnectionStream stream(sock, duration(read_timeout_sec_, read_timeout_usec_),
        duration(write_timeout_sec_, write_timeout_usec_), [this] { return svr_sock_ == INVALID_SOCKET; });
    bool served = false;
    if (!connectionFromOwner(sock, m_owner)) {
        stream.answer(403, "Forbidden", "peer_not_allowed", "This engine answers only its own user's programs.");
    } else {
        for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
            if (!stream.awaitRequest(milliseconds(keep_alive_timeout_sec_ * 1000))) {
                break;
            }
            size_t headLength = 0;
            const auto head = stream.readHead(m_limits.maxHeadBytes, Clock::now() + m_limits.headTime, headLength);
            if (head == ConnectionStream::Head::tooLarge) {
                stream.answer(431, "Request Header Fields Too Large", "request_head_too_large",
                    "The request's head is larger than the engine reads.");
                break;
            }
            if (head == ConnectionStream::Head::timedOut) {
                stream.answer(408, "Request Timeout", "request_timeout", "The request did not arrive in time.");
                break;
            }
            if (head != ConnectionStream::Head::complete) {
                break;
            }
            const HeadFacts facts = headFacts(stream.bufferedView().substr(0, headLength));
            if (!facts.valid) {
                stream.answer(400, "Bad Request", "bad_request", "The request's head cannot be read.");
                break;
            }
            const size_t maxBody = maxBodyBytes(facts.method, facts.path);
            if (!facts.chunked && facts.contentLength > maxBody) {
                stream.answer(413, "Payload Too Large", "request_body_too_large",
                    "The request's body is larger than this route takes.");
                break;
            }
            // A chunked body's framing counts toward its bound, with room for it.
            const size_t bodyBytes = facts.chunked ? maxBody + maxBody / 2 + 4096 : facts.contentLength;
            stream.allow(headLength + bodyBytes, Clock::now() + m_limits.bodyTime);
            bool connectionClosed = false;
            served = process_request(stream, left == 1, connectionClosed, nullptr);
            // A body not read to its end would be taken for the next request; a chunked one's end is
            // cpp-httplib's to know.
            if (!served || connectionClosed || facts.chunked || stream.allowedLeft() > 0) {
                break;
            }
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

int bindLoopback(LoopbackServer& server, int port)
{
    server.set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The event stream is many small writes: with Nagle's algorithm each waited for the client's
    // delayed acknowledgement, about 40 ms, before the app saw a build's events.
    server.set_tcp_nodelay(true);
    if (port == 0) {
        return std::max(server.bind_to_any_port("127.0.0.1"), 0);
    }
    return server.bind_to_port("127.0.0.1", port) ? port : 0;
}

bool connectionFromOwner(int sock, uid_t owner)
{
    sockaddr_in local {};
    sockaddr_in peer {};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &localLength) != 0
        || ::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || local.sin_family != AF_INET
        || peer.sin_family != AF_INET) {
        return false;
    }
    // The engine listens on 127.0.0.1 and its own user's programs connect from there; another
    // loopback address is another program's choice, made to borrow the port of one of ours.
    if (ntohl(peer.sin_addr.s_addr) != INADDR_LOOPBACK) {
        return false;
    }
    // The client's own socket is the one whose local end is the peer's and whose remote end is ours:
    // all four parts, so no other socket on the machine can answer for it.
    const auto client = ProcTable::connectionEnd(
        ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port), ntohl(local.sin_addr.s_addr), ntohs(local.sin_port));
    return client && client->inode != 0 && client->uid == owner;
}

} // namespace cvl::helper
