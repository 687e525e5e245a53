#include "platform/linux/SingleInstanceGuard.h"

#include "support/log/Logger.h"
#include "support/settings/BundleInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace cvl {

using namespace Qt::StringLiterals;

namespace {

const QByteArray kHeader = QByteArrayLiteral("corvalune-open 1\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

const Logger& logger()
{
    static const Logger instance(u"SingleInstance"_s);
    return instance;
}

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
    if (m_server) {
        m_server->close();
    }
}

QByteArray SingleInstanceGuard::encodeMessage(const QList<QUrl>& urls)
{
    QByteArray message = kHeader;
    for (const QUrl& url : urls) {
        const QByteArray encoded = url.toEncoded();
        // Encoded URLs carry no line breaks; a URL that would anyway is not sent.
        if (!encoded.isEmpty() && !encoded.contains('\n') && !encoded.contains('\r')) {
            message += encoded + '\n';
        }
    }
    message += '\n';
    return message;
}

std::optional<QList<QUrl>> SingleInstanceGuard::decodeMessage(const QByteArray& message)
{
    if (message.size() > kMaxMessageBytes || !message.startsWith(kHeader) || !message.endsWith("\n\n")) {
        return std::nullopt;
    }
    const QByteArray body = message.mid(kHeader.size(), message.size() - kHeader.size() - 1);
    QList<QUrl> urls;
    for (const QByteArray& line : body.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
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

bool SingleInstanceGuard::handOffToRunningInstance(const QList<QUrl>& urls, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(encodeMessage(urls));
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return false;
    }
    QByteArray answer;
    while (answer.size() < kAnswer.size()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs)) {
            return false;
        }
        answer += socket.read(kAnswer.size() - answer.size());
    }
    return answer == kAnswer;
}

bool SingleInstanceGuard::listen()
{
    if (m_server) {
        return m_server->isListening();
    }
    QDir().mkpath(QFileInfo(m_socketPath).absolutePath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        // Nobody answered on the socket before we got here, so a file there is left by an app that
        // ended without closing it.
        QLocalServer::removeServer(m_socketPath);
        if (!m_server->listen(m_socketPath)) {
            logger().error(u"[single-instance] cannot listen"_s).field(u"error"_s, m_server->errorString());
            return false;
        }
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
        if (!peerIsThisUser(*socket)) {
            logger().error(u"[single-instance] refused a launch of another user"_s);
            socket->abort();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const bool complete = buffer->endsWith("\n\n");
            if (buffer->size() > kMaxMessageBytes || !kHeader.startsWith(buffer->left(kHeader.size()))) {
                logger().error(u"[single-instance] dropped a malformed launch message"_s);
                socket->abort();
                return;
            }
            if (!complete) {
                return;
            }
            const std::optional<QList<QUrl>> urls = decodeMessage(*buffer);
            if (!urls) {
                logger().error(u"[single-instance] dropped a malformed launch message"_s);
                socket->abort();
                return;
            }
            socket->write(kAnswer);
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT activationRequested(*urls);
        });
        if (socket->bytesAvailable() > 0) {
            Q_EMIT socket->readyRead();
        }
    }
}

} // namespace cvl
