/*
 * Keeps one running instance per socket path and passes the URLs of later launches to it. An
 * exclusive lock on a file decides which process is the running app; a local socket beside it
 * carries messages. A launch calls claim(): it either takes the lock and starts the server, or
 * connects to the holder, sends its encoded URLs and waits for a short answer. On the other side
 * acceptConnections() checks each peer, gathers and decodes its message, answers and emits
 * activationRequested. The lock must be held before the server starts, because starting it removes
 * whatever socket file is at the path.
 */
#include "platform/linux/SingleInstanceGuard.h"

#include "support/log/Logger.h"
#include "support/settings/BundleInfo.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cvl {

using namespace Qt::StringLiterals;

namespace {

// A message is this 17-byte header, one encoded URL per line and a final empty line. Without URLs
// it is 18 bytes long: the header and one more line break.
const QByteArray kHeader = QByteArrayLiteral("corvalune-open 1\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

const Logger& logger()
{
    static const Logger instance(u"SingleInstance"_s);
    return instance;
}

// Asks the kernel for the user id behind the other end of the socket, so nothing the peer writes
// can influence it. A closed socket or a failed query counts as another user.
bool peerIsThisUser(const QLocalSocket& socket)
{
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    const auto descriptor = static_cast<int>(socket.socketDescriptor());
    if (descriptor < 0 || ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == ::getuid();
}

} // namespace

QString SingleInstanceGuard::defaultSocketPath()
{
    // The runtime folder is private to the user (0700); Qt makes one when XDG_RUNTIME_DIR is unset.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(runtime).filePath(BundleInfo::bundleIdentifier() + u".instance"_s);
}

SingleInstanceGuard::SingleInstanceGuard(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    // The socket goes before the lock, so whoever takes the lock next finds no live socket.
    if (m_server) {
        // Closed explicitly because the server is a child object: Qt would delete it in the base
        // destructor, after the lock below is already released.
        m_server->close();
    }
    if (m_lockDescriptor >= 0) {
        ::close(m_lockDescriptor);
    }
}

QByteArray SingleInstanceGuard::encodeMessage(const QList<QUrl>& urls)
{
    // The running app refuses a message over its caps whole, and the launch would then start a
    // second app: so only links the app takes are sent, and no more than it takes.
    QByteArray message = kHeader;
    qsizetype count = 0;
    for (const QUrl& url : urls) {
        if (count == kMaxURLs) {
            break;
        }
        const QByteArray encoded = url.toEncoded();
        // Encoded URLs carry no line breaks; a URL that would anyway is not sent.
        if (!url.isValid() || url.isRelative() || encoded.isEmpty() || encoded.contains('\n')
            || encoded.contains('\r') || message.size() + encoded.size() + 2 > kMaxMessageBytes) {
            continue;
        }
        message += encoded + '\n';
        ++count;
    }
    message += '\n';
    return message;
}

std::optional<QList<QUrl>> SingleInstanceGuard::decodeMessage(const QByteArray& message)
{
    // Header and ending cannot overlap in an accepted message: the header alone ends in a single
    // line break and is refused, so the length computed below is at least 0.
    if (message.size() > kMaxMessageBytes || !message.startsWith(kHeader) || !message.endsWith("\n\n")) {
        return std::nullopt;
    }
    // Drops the header and the last line break. With the one URL "a:b" the message has 22 bytes
    // and the body is the 4 bytes "a:b\n", which split into "a:b" and an empty piece that is
    // skipped.
    const QByteArray body = message.mid(kHeader.size(), message.size() - kHeader.size() - 1);
    QList<QUrl> urls;
    for (const QByteArray& line : body.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        // One more non-empty line after a full list refuses the whole message, whereas an invalid
        // or relative URL before that is merely left out and not counted.
        if (urls.size() == kMaxURLs) {
            return std::nullopt;
        }
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (url.isValid() && !url.isRelative()) {
            urls.append(url);
        }
    }
    return urls;
}

// Tries the lock and then the socket in turn until one settles the matter. The lock is tried again
// each round because its holder may have ended meanwhile, which makes this process the primary.
SingleInstanceGuard::Claim SingleInstanceGuard::claim(const QList<QUrl>& urls, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        switch (takeLock()) {
        case Lock::taken:
            startServer();
            return Claim::primary;
        case Lock::unavailable:
            // Without a usable lock file nobody can be proved to be the holder, so a listening app
            // still gets the URLs, and otherwise this process runs unguarded.
            return tryHandOff(urls, timeoutMs) == HandOff::taken ? Claim::handedOver : Claim::unguarded;
        case Lock::heldElsewhere:
            break;
        }
        // At least 1 ms is passed on, so a connection is still attempted when the deadline has run
        // out during the round.
        switch (tryHandOff(urls, static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
        case HandOff::taken:
            return Claim::handedOver;
        case HandOff::noAnswer:
            return Claim::runningAppDidNotAnswer;
        case HandOff::nobodyListening:
            break;
        }
        // The holder is still starting up (or has just ended and the lock is free again).
        if (deadline.hasExpired()) {
            return Claim::runningAppDidNotAnswer;
        }
        QThread::msleep(20);
    }
}

// Leaves the lock alone, so a false result does not make this process the primary. No listener and
// no proper answer both give false.
bool SingleInstanceGuard::handOffToRunningInstance(const QList<QUrl>& urls, int timeoutMs) const
{
    return tryHandOff(urls, timeoutMs) == HandOff::taken;
}

// Reports nobodyListening just for a failed connection, the one outcome claim() retries. After
// connecting, each failure is noAnswer, since the message may already have arrived. The timeout
// applies to each wait separately.
SingleInstanceGuard::HandOff SingleInstanceGuard::tryHandOff(const QList<QUrl>& urls, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs)) {
        return HandOff::nobodyListening;
    }
    socket.write(encodeMessage(urls));
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return HandOff::noAnswer;
    }
    QByteArray answer;
    while (answer.size() < kAnswer.size()) {
        // Bytes that are already buffered must be read first: waitForReadyRead() waits for new
        // data and could time out with the answer at hand.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs)) {
            return HandOff::noAnswer;
        }
        answer += socket.read(kAnswer.size() - answer.size());
    }
    return answer == kAnswer ? HandOff::taken : HandOff::noAnswer;
}

SingleInstanceGuard::Lock SingleInstanceGuard::takeLock()
{
    // Opening the file again would give a second, independent descriptor, and flock() on it would
    // conflict with the lock this object already holds.
    if (m_lockDescriptor >= 0) {
        return Lock::taken;
    }
    QDir().mkpath(QFileInfo(m_socketPath).absolutePath());
    // Close-on-exec: the engine helper and other children must not inherit the lock and keep it
    // after the app has ended.
    const QByteArray path = QFile::encodeName(lockPath());
    const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        logger().error(u"[single-instance] cannot open the lock file"_s).field(u"errno"_s, QString::number(errno));
        return Lock::unavailable;
    }
    int result = 0;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved before close(), which may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK) {
            return Lock::heldElsewhere;
        }
        logger().error(u"[single-instance] cannot lock"_s).field(u"errno"_s, QString::number(error));
        return Lock::unavailable;
    }
    // The descriptor stays open for the life of the guard, because closing it releases the lock.
    // The kernel also releases it if the process crashes, so a leftover lock file blocks nobody.
    m_lockDescriptor = descriptor;
    return Lock::taken;
}

bool SingleInstanceGuard::listen()
{
    if (m_server) {
        return m_server->isListening();
    }
    if (takeLock() != Lock::taken) {
        return false;
    }
    return startServer();
}

// Expects the lock to be held. The server is created once; later calls just report whether it
// listens.
bool SingleInstanceGuard::startServer()
{
    if (m_server) {
        return m_server->isListening();
    }
    m_server = new QLocalServer(this);
    // The access option has to be set before listen(), which applies it when creating the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, any socket file there belongs to an app that has ended.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        logger().error(u"[single-instance] cannot listen"_s).field(u"error"_s, m_server->errorString());
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptConnections);
    return true;
}

bool SingleInstanceGuard::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstanceGuard::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (m_openConnections >= kMaxOpenConnections) {
            logger().error(u"[single-instance] too many launches at once; dropped one"_s);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (!peerIsThisUser(*socket)) {
            logger().error(u"[single-instance] refused a launch of another user"_s);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_openConnections;
        // Tied to destruction, so the slot is given back once however the connection ends. Sockets
        // refused above were not counted and do not get this handler.
        connect(socket, &QObject::destroyed, this, [this] { --m_openConnections; });
        // Limits how long a silent or slow peer can occupy a slot. With the socket as context, the
        // timer is dropped if the socket is deleted earlier.
        QTimer::singleShot(m_readTimeoutMs, socket, [socket] {
            if (socket->state() != QLocalSocket::UnconnectedState) {
                logger().error(u"[single-instance] a launch sent no complete message in time"_s);
            }
            socket->abort();
            socket->deleteLater();
        });
        // Shared with the handler below, since a message may arrive in several pieces and has to
        // outlive this loop pass.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const bool complete = buffer->endsWith("\n\n");
            // Checks the header as far as it has arrived: "corv" may go on, "corx" is dropped at
            // once, and from 17 bytes on the whole header must match.
            if (buffer->size() > kMaxMessageBytes || !kHeader.startsWith(buffer->left(kHeader.size()))) {
                logger().error(u"[single-instance] dropped a malformed launch message"_s);
                socket->abort();
                socket->deleteLater();
                return;
            }
            if (!complete) {
                return;
            }
            const std::optional<QList<QUrl>> urls = decodeMessage(*buffer);
            if (!urls) {
                logger().error(u"[single-instance] dropped a malformed launch message"_s);
                socket->abort();
                socket->deleteLater();
                return;
            }
            // The answer goes out before the signal, so the waiting launch is not held up by
            // whatever the connected slots do.
            socket->write(kAnswer);
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT activationRequested(*urls);
        });
        // Data may have arrived before the handler was connected, and no further signal is certain
        // to come for it, so the handler is triggered by hand.
        if (socket->bytesAvailable() > 0) {
            Q_EMIT socket->readyRead();
        }
    }
}

} // namespace cvl
