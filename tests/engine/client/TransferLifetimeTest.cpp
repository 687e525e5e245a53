// A request to the helper can end at any moment while the transport is still proving who holds its
// connection (the caller gives up, the screen goes, the job is cancelled): the proof runs on
// another thread and its answer must never reach a transfer that is gone. Transfers are ended one
// after another across the time their proofs take, so that some end before their proof answers,
// some while it answers and some after; the app must neither crash nor send anything for them.

#include "common/TestSupport.h"
#include "common/TrustThisProcessAsEngine.h"
#include "engine/client/EngineHTTPClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>

#include <memory>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Spins the calling thread for a while without giving the event loop a turn, so the proofs on the
// pool go on answering meanwhile.
void busyWaitMicroseconds(qint64 micros)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.nsecsElapsed() < micros * 1000) {
    }
}

} // namespace

TEST(TransferLifetime, ATransferEndedWhileItsConnectionIsProvedIsNeverCalledBackAndSendsNothing)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket*> accepted;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            accepted.push_back(socket);
        }
    });
    const cvl::test::PeersTrustingThisProcess ours;

    EngineHTTPClient session(EngineHTTPClient::standardTimeouts(), ours.peers);
    EngineHTTPRequest request;
    request.url = QUrl(u"http://127.0.0.1:%1/service_types"_s.arg(server.serverPort()));
    request.setHeader("Authorization", "Bearer bearer-of-ada");

    constexpr int rounds = 60;
    constexpr int perRound = 24;
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> pause(0, 400);
    std::size_t ended = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<EngineHTTPTransfer>> transfers;
        for (int i = 0; i < perRound; ++i) {
            transfers.push_back(session.start(request));
        }
        // Every client is connected once the server holds all of them; one more turn lets each
        // transfer hear its own connection and start its proof.
        ASSERT_TRUE(cvl::test::spinUntil([&] { return accepted.size() == ended + perRound; }));
        QCoreApplication::processEvents();
        for (std::size_t i = 0; i < transfers.size(); ++i) {
            busyWaitMicroseconds(pause(random));
            if (i % 2 == 0) {
                transfers[i]->abort();
            }
            transfers[i].reset();
            // Answers already posted for the transfers ended so far are delivered now.
            QCoreApplication::processEvents();
        }
        // Every proof has answered and whatever they posted has been delivered.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ended += perRound;
    }

    // No transfer that was ended wrote its request afterwards: the server saw at most what a
    // transfer proved before it was ended could send, and never a half of it.
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        for (QTcpSocket* socket : accepted) {
            if (socket->state() == QAbstractSocket::ConnectedState) {
                return false;
            }
        }
        return true;
    }));
    for (QTcpSocket* socket : accepted) {
        const QByteArray received = socket->readAll();
        EXPECT_TRUE(received.isEmpty() || received.endsWith("\r\n\r\n")) << received.constData();
        delete socket;
    }
}
