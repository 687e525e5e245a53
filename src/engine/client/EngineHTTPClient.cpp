/*
 * Carries one HTTP request over one loopback connection and hands the answer to a waiting
 * coroutine as it arrives. A transfer connects, has the peer checked on a pool thread, writes the
 * request, then feeds incoming bytes to the reader; parse() moves the head and body out and wakes
 * the coroutine. m_stage tells the socket and timer callbacks what still applies, and both success
 * and failure end in finish(), which takes effect once. dataTask() is the loop that collects a
 * whole answer from such a transfer.
 */
#include "engine/client/EngineHTTPClient.h"

#include "engine/client/EnginePeerTrust.h"
#include "protocol/EngineStructuredErrorPayload.h"
#include "support/json/DecodingError.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

std::exception_ptr transportError(int code, const QString& description)
{
    return std::make_exception_ptr(
        EngineTransportError(EngineTransportError::Domain::urlLoading, code, description));
}

std::exception_ptr protocolError(const QString& description)
{
    return std::make_exception_ptr(
        EngineTransportError(EngineTransportError::Domain::other, EngineTransportError::unknown, description));
}

std::exception_ptr timedOutError()
{
    return transportError(EngineTransportError::timedOut, u"The request timed out."_s);
}

std::exception_ptr connectionLostError()
{
    return transportError(EngineTransportError::networkConnectionLost, u"The network connection was lost."_s);
}

bool hasLineBreak(const QByteArray& text)
{
    return text.contains('\r') || text.contains('\n');
}

} // namespace

void EngineHTTPRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    // Replacing in place keeps one entry per name, at the position where it was first set.
    for (auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    m_headers.append({ name, value });
}

std::optional<QByteArray> EngineHTTPRequest::header(const QByteArray& name) const
{
    for (const auto& header : m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return std::nullopt;
}

QByteArray EngineHTTPResponse::header(const QByteArray& name) const
{
    // The lookup works only for names stored in lower case. An absent header and an empty one both
    // give an empty array.
    const auto found = headers.find(name.toLower());
    return found == headers.end() ? QByteArray() : found->second;
}

EngineHTTPClient::Timeouts EngineHTTPClient::standardTimeouts()
{
    return { TimeoutProfile::standard, 10s, 120s };
}

EngineHTTPClient::Timeouts EngineHTTPClient::generationTimeouts()
{
    // Both limits are 45 minutes, so a long silence alone does not end a generation early.
    return { TimeoutProfile::generation, 2700s, 2700s };
}

EngineHTTPClient::Timeouts EngineHTTPClient::streamTimeouts()
{
    // One day for both limits, as a stream may stay quiet for long stretches.
    return { TimeoutProfile::stream, 86400s, 86400s };
}

EngineHTTPClient::EngineHTTPClient(Timeouts timeouts, std::shared_ptr<const EnginePeerPolicy> peers)
    : m_timeouts(timeouts)
    , m_peers(std::move(peers))
{
}

EngineHTTPClient::~EngineHTTPClient() = default;

std::unique_ptr<EngineHTTPTransfer> EngineHTTPClient::start(const EngineHTTPRequest& request)
{
    // Only the resource time-out is passed on. The idle limit is the request's own `timeout`; the
    // profile's requestTimeout is not applied here.
    return std::make_unique<EngineHTTPTransfer>(request, m_timeouts.resourceTimeout, m_peers);
}

QCoro::Task<EngineHTTPClient::Result> EngineHTTPClient::dataTask(EngineHTTPRequest request, qint64 maxBodyBytes)
{
    const std::unique_ptr<EngineHTTPTransfer> transfer = start(request);
    Result result;
    while (true) {
        co_await transfer->waitForActivity();
        // Read before isFinished() is tested: the last bytes and the end can arrive in one
        // wake-up, and leaving first would lose them.
        result.body += transfer->readAvailable();
        // A body of exactly the limit passes. The test follows each read, so memory can exceed the
        // limit by what one read brought.
        if (result.body.size() > maxBodyBytes) {
            transfer->abort();
            throw cvl::json::DecodingError(cvl::json::DecodingError::Kind::dataCorrupted, {},
                u"The engine's answer is larger than %1 bytes."_s.arg(maxBodyBytes));
        }
        if (transfer->isFinished()) {
            break;
        }
    }
    // A failure discards the bytes collected so far; a partial body is not returned.
    if (const std::exception_ptr failure = transfer->failure()) {
        std::rethrow_exception(failure);
    }
    result.response = transfer->response();
    co_return result;
}

class EngineHTTPTransfer::ActivityAwaiter {
public:
    explicit ActivityAwaiter(EngineHTTPTransfer* transfer)
        : m_transfer(transfer)
    {
    }
    // A finished transfer is always ready, since no later wake() would come to resume a waiter.
    bool await_ready() const noexcept { return m_transfer->m_activity || m_transfer->isFinished(); }
    // There is one slot, so only one coroutine may wait on a transfer at a time.
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_transfer->m_waiter = handle; }
    // Several wake-ups before this point merge into one, so the reader must take everything that
    // is there.
    void await_resume() noexcept { m_transfer->m_activity = false; }

private:
    EngineHTTPTransfer* m_transfer;
};

EngineHTTPTransfer::EngineHTTPTransfer(
    EngineHTTPRequest request, std::chrono::milliseconds resourceTimeout, std::shared_ptr<const EnginePeerPolicy> peers)
    : m_request(std::move(request))
    , m_peers(std::move(peers))
    , m_reader(m_request.method == "HEAD")
{
    // The idle timer is restarted by touch(), the resource timer by nothing. Both start before
    // connectToPeer(), which may fail at once and stop them again through finish().
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(m_request.timeout);
    m_resourceTimer.setSingleShot(true);
    m_resourceTimer.setInterval(resourceTimeout);
    QObject::connect(&m_idleTimer, &QTimer::timeout, this, [this] { fail(timedOutError()); });
    QObject::connect(&m_resourceTimer, &QTimer::timeout, this, [this] { fail(timedOutError()); });
    m_idleTimer.start();
    m_resourceTimer.start();
    connectToPeer();
}

EngineHTTPTransfer::~EngineHTTPTransfer()
{
    if (m_socket) {
        // abort() can emit signals, which must not reach an object that is being destroyed.
        QObject::disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
}

void EngineHTTPTransfer::connectToPeer()
{
    const QUrl& url = m_request.url;
    // The engine lives on this machine's loopback interface and nowhere else.
    QHostAddress address;
    // "localhost" is mapped without a name lookup, and setAddress() parses only numeric addresses,
    // so no other host name gets through. A URL without a port has port() -1 and is refused as
    // well.
    if (url.host() == u"localhost"_s) {
        address = QHostAddress(QHostAddress::LocalHost);
    } else if (!address.setAddress(url.host()) || !address.isLoopback()) {
        address.clear();
    }
    if (url.scheme() != u"http"_s || address.isNull() || url.port() < 1 || url.port() > 0xFFFF) {
        fail(transportError(
            EngineTransportError::cannotFindHost, u"A server with the specified hostname could not be found."_s));
        return;
    }
    m_port = static_cast<quint16>(url.port());
    m_socket = new QTcpSocket(this);
    // With an application-wide proxy the far end of the connection would be the proxy, not the
    // helper.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    QObject::connect(m_socket, &QTcpSocket::connected, this, [this] { onConnected(); });
    QObject::connect(m_socket, &QTcpSocket::readyRead, this, [this] { onReadable(); });
    QObject::connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { touch(); });
    QObject::connect(m_socket, &QTcpSocket::disconnected, this, [this] { onEndOfInput(); });
    QObject::connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (m_stage == Stage::finished) {
            return;
        }
        switch (error) {
        case QAbstractSocket::RemoteHostClosedError:
            // A close by the server may be the regular end of an answer, so the reader decides.
            // When the disconnected signal follows, the stage is already finished and it does
            // nothing.
            onEndOfInput();
            return;
        case QAbstractSocket::ConnectionRefusedError:
            fail(transportError(EngineTransportError::cannotConnectToHost, u"Could not connect to the server."_s));
            return;
        case QAbstractSocket::HostNotFoundError:
            fail(transportError(
                EngineTransportError::cannotFindHost, u"A server with the specified hostname could not be found."_s));
            return;
        case QAbstractSocket::SocketTimeoutError:
            fail(timedOutError());
            return;
        default:
            // Qt's own wording ("socket", "connection reset", ...), which the connection-loss test
            // still reads.
            fail(protocolError(m_socket->errorString().isEmpty() ? u"Network error."_s : m_socket->errorString()));
            return;
        }
    });
    m_socket->connectToHost(address, m_port);
}

void EngineHTTPTransfer::onConnected()
{
    if (m_stage != Stage::connecting) {
        return;
    }
    touch();
    // Every request, the status probe's too: an answer is believed only from our own helper (a
    // forged status would name another program's pid as the helper's, or end a job it never ran).
    m_stage = Stage::verifying;
    // Who may hold the far end is asked now, on the main thread, where the helper's owner keeps it;
    // /proc is read off it.
    const std::vector<qint32> trusted = m_peers ? m_peers->trustedProcesses() : std::vector<qint32> {};
    // With no policy or no trusted process nothing can pass, so the check is skipped and the
    // transfer fails.
    if (trusted.empty()) {
        onVerified(false);
        return;
    }
    // The two port numbers single out this connection among others to the same server port. They
    // are copied because the pool thread must not touch the socket or the transfer.
    const quint16 serverPort = m_port;
    const quint16 clientPort = m_socket->localPort();
    const quint64 attempt = ++m_verification;
    // The answer comes back through a watcher the transfer owns: a transfer that ends (and is
    // deleted) while the check runs takes its watcher with it and hears nothing. A continuation
    // with the transfer as its context would be run against the deleted object and crash.
    auto* watcher = new QFutureWatcher<bool>(this);
    QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, attempt] {
        watcher->deleteLater();
        // A time-out or abort may have ended the transfer during the check; its late result is
        // then ignored.
        if (attempt == m_verification && m_stage == Stage::verifying) {
            onVerified(watcher->result());
        }
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
        [serverPort, clientPort, trusted] { return EnginePeerTrust::isServedBy(serverPort, clientPort, trusted); }));
}

void EngineHTTPTransfer::onVerified(bool ours)
{
    if (!ours) {
        // Nothing of the request has been written: the connection is dropped unused.
        fail(std::make_exception_ptr(EnginePeerTrust::portTakenFailure(m_port)));
        return;
    }
    send();
}

void EngineHTTPTransfer::send()
{
    // Set before writing, because onReadable() leaves bytes alone in the earlier stages.
    m_stage = Stage::head;
    const QUrl& url = m_request.url;
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty()) {
        target = "/";
    }
    QByteArray head;
    head += m_request.method + ' ' + target + " HTTP/1.1\r\n";
    head += "Host: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n";
    head += "Connection: close\r\n";
    for (const auto& [name, value] : m_request.headers()) {
        const QByteArray lower = name.toLower();
        // A line break would start a header (or a request) of its own.
        if (hasLineBreak(name) || hasLineBreak(value) || lower == "host" || lower == "connection"
            || lower == "content-length" || lower == "transfer-encoding") {
            continue;
        }
        head += name + ": " + value + "\r\n";
    }
    // A POST without a body still states a length of 0, so the server does not wait for one.
    if (m_request.body || (m_request.method != "GET" && m_request.method != "HEAD")) {
        head += "Content-Length: " + QByteArray::number(m_request.body ? m_request.body->size() : 0) + "\r\n";
    }
    head += "\r\n";
    m_socket->write(head);
    if (m_request.body) {
        m_socket->write(*m_request.body);
    }
    // An answer may already be waiting.
    if (m_socket->bytesAvailable() > 0) {
        onReadable();
    }
}

void EngineHTTPTransfer::onReadable()
{
    if (m_stage == Stage::finished || !m_socket) {
        return;
    }
    touch();
    if (m_stage == Stage::connecting || m_stage == Stage::verifying) {
        // Nothing was asked yet: whatever arrives is read once the request has gone out.
        return;
    }
    m_reader.feed(m_socket->readAll());
    parse();
}

void EngineHTTPTransfer::onEndOfInput()
{
    if (m_stage == Stage::finished) {
        return;
    }
    // Bytes still buffered in the socket are read before the reader is told of the end. An answer
    // without a stated length is complete only now; if the reader does not finish on it, the
    // connection counts as lost.
    if (m_socket && (m_stage == Stage::head || m_stage == Stage::body)) {
        m_reader.feed(m_socket->readAll());
        m_reader.endOfInput();
        parse();
        if (m_stage == Stage::finished) {
            return;
        }
    }
    if (m_stage == Stage::connecting) {
        fail(transportError(EngineTransportError::cannotConnectToHost, u"Could not connect to the server."_s));
        return;
    }
    fail(connectionLostError());
}

void EngineHTTPTransfer::parse()
{
    // Head, then body, then outcome: whoever is woken by the end finds everything that came before
    // it in place.
    if (!m_response && m_reader.response()) {
        m_response = m_reader.response();
        m_stage = Stage::body;
        wake();
    }
    if (QByteArray body = m_reader.takeBody(); !body.isEmpty()) {
        m_body += body;
        wake();
    }
    if (m_reader.state() == EngineHTTPResponseReader::State::failed) {
        fail(protocolError(m_reader.failure()));
    } else if (m_reader.state() == EngineHTTPResponseReader::State::complete) {
        finish();
    }
}

void EngineHTTPTransfer::touch()
{
    if (m_stage != Stage::finished) {
        m_idleTimer.start();
    }
}

void EngineHTTPTransfer::fail(std::exception_ptr failure)
{
    // The first outcome stands: a time-out or abort() after the end changes nothing.
    if (m_stage == Stage::finished) {
        return;
    }
    m_failure = std::move(failure);
    finish();
}

void EngineHTTPTransfer::finish()
{
    if (m_stage == Stage::finished) {
        return;
    }
    m_stage = Stage::finished;
    m_idleTimer.stop();
    m_resourceTimer.stop();
    if (m_socket) {
        // Disconnected first, so that abort() does not call back into this transfer. The body and
        // head stay readable afterwards.
        QObject::disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
    wake();
}

void EngineHTTPTransfer::wake()
{
    // The flag keeps the news when nobody is waiting, and the next wait then returns at once.
    // Exchanging the handle ensures that one suspension is resumed only once.
    m_activity = true;
    if (const std::coroutine_handle<> waiter = std::exchange(m_waiter, {})) {
        // Resumed from the event queue, never inside the socket's own signal: the coroutine may
        // abort or drop the transfer next.
        QMetaObject::invokeMethod(
            this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<> EngineHTTPTransfer::waitForActivity()
{
    co_await ActivityAwaiter(this);
}

QByteArray EngineHTTPTransfer::readAvailable()
{
    // Hands over the bytes and leaves the buffer empty, so each byte is returned once; with
    // nothing new the result is empty.
    return std::exchange(m_body, {});
}

void EngineHTTPTransfer::abort()
{
    // Ends as a failure with the cancelled code, which lets a caller tell it from a time-out.
    fail(transportError(EngineTransportError::cancelled, u"cancelled"_s));
}
