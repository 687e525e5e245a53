// The transport's reader of HTTP answers: anything on the engine port may answer, so an answer is
// read strictly, and the same bytes give the same result however the connection cut them. The
// table is read whole, one byte at a time, in 16 KiB reads and (for the short ones) cut at every
// place; the last tests send a few of the rows over a real connection through the transport.

#include "common/TestSupport.h"
#include "common/TrustThisProcessAsEngine.h"
#include "engine/client/EngineHTTPResponseReader.h"
#include "engine/client/EngineHTTPClient.h"
#include "engine/client/EngineTransportError.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using State = EngineHTTPResponseReader::State;

namespace {

struct Case {
    const char* name;
    QByteArray bytes;
    State expected;
    int status = 0;
    QByteArray body;
    bool noBody = false;
};

QByteArray head(const QByteArray& statusLine, const QByteArray& fields)
{
    return statusLine + "\r\n" + fields + "\r\n";
}

const QByteArray ok = "HTTP/1.1 200 OK";

std::vector<Case> cases()
{
    const QByteArray filler = "X-Filler: " + QByteArray(100 * 1024, 'f') + "\r\n";
    const QByteArray nearLimit = "X-Filler: " + QByteArray(EngineHTTPResponseReader::maxHeadBytes - 64, 'f') + "\r\n";
    return {
        { "content length", head(ok, "Content-Length: 5\r\n") + "hello", State::complete, 200, "hello" },
        { "chunked, with an extension and a trailer",
            head(ok, "Transfer-Encoding: Chunked\r\n") + "5;name=value\r\nhello\r\n6 ; x\r\n world\r\n0\r\nT: v\r\n\r\n",
            State::complete, 200, "hello world" },
        { "an interim answer first", head("HTTP/1.1 100 Continue", "") + head("HTTP/1.0 404 Not Found", "Content-Length: 2\r\n") + "no",
            State::complete, 404, "no" },
        { "until the connection closes", head(ok, "Content-Type: text/plain\r\n") + "all of it", State::complete, 200,
            "all of it" },
        { "a status without a reason", head("HTTP/1.1 204", "") , State::complete, 204, "" },
        { "the head of an answer to HEAD", head(ok, "Content-Length: 9\r\n"), State::complete, 200, "", true },
        { "a head just within the limit", head(ok, nearLimit + "Content-Length: 1\r\n") + "x", State::complete, 200, "x" },
        { "a chunk line just within the limit",
            head(ok, "Transfer-Encoding: chunked\r\n") + "1;" + QByteArray(1000, 'e') + "\r\nx\r\n0\r\n\r\n",
            State::complete, 200, "x" },
        { "a body cut short", head(ok, "Content-Length: 10\r\n") + "hello", State::body, 200, "hello" },

        { "a signed status", head("HTTP/1.1 +200 OK", "Content-Length: 0\r\n"), State::failed },
        { "a status with a leading zero", head("HTTP/1.1 0200 OK", "Content-Length: 0\r\n"), State::failed },
        { "a four-digit status", head("HTTP/1.1 2000 OK", "Content-Length: 0\r\n"), State::failed },
        { "a short status", head("HTTP/1.1 20 OK", "Content-Length: 0\r\n"), State::failed },
        { "an unknown version", head("HTTP/1.9 200 OK", "Content-Length: 0\r\n"), State::failed },
        { "another protocol", head("HTTP/2 200", "Content-Length: 0\r\n"), State::failed },
        { "a switch of protocols", head("HTTP/1.1 101 Switching Protocols", "") + head(ok, "Content-Length: 0\r\n"),
            State::failed },
        { "a blank before the colon", head(ok, "Content-Length : 5\r\n") + "hello", State::failed },
        { "a folded header", head(ok, "Content-Length: 5\r\n X-Folded: yes\r\n") + "hello", State::failed },
        { "a bare line feed", "HTTP/1.1 200 OK\nContent-Length: 5\r\n\r\nhello", State::failed },
        { "a control character in a value", head(ok, "X-Note: a\x01" "b\r\nContent-Length: 0\r\n"), State::failed },
        { "a signed length", head(ok, "Content-Length: +5\r\n") + "hello", State::failed },
        { "a negative length", head(ok, "Content-Length: -1\r\n"), State::failed },
        { "two lengths", head(ok, "Content-Length: 5\r\nContent-Length: 5\r\n") + "hello", State::failed },
        { "another transfer coding", head(ok, "Transfer-Encoding: gzip\r\n") + "hello", State::failed },
        { "a coding before chunked", head(ok, "Transfer-Encoding: gzip, chunked\r\n") + "0\r\n\r\n", State::failed },
        { "chunked and a length", head(ok, "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n") + "0\r\n\r\n",
            State::failed },
        { "a chunk size in C's hex", head(ok, "Transfer-Encoding: chunked\r\n") + "0x5\r\nhello\r\n0\r\n\r\n", State::failed },
        { "a chunk size of sixteen hex digits, past a 64-bit size",
            head(ok, "Transfer-Encoding: chunked\r\n") + "ffffffffffffffff\r\nhello\r\n0\r\n\r\n", State::failed },
        { "a signed chunk size", head(ok, "Transfer-Encoding: chunked\r\n") + "+5\r\nhello\r\n0\r\n\r\n", State::failed },
        { "a blank before a chunk size", head(ok, "Transfer-Encoding: chunked\r\n") + " 5\r\nhello\r\n0\r\n\r\n",
            State::failed },
        { "chunk data longer than its size", head(ok, "Transfer-Encoding: chunked\r\n") + "3\r\nhello\r\n0\r\n\r\n",
            State::failed },
        { "a head over the limit", head(ok, filler + "Content-Length: 0\r\n"), State::failed },
        { "a chunk line over the limit",
            head(ok, "Transfer-Encoding: chunked\r\n") + "1;" + QByteArray(2000, 'e') + "\r\nx\r\n0\r\n\r\n", State::failed },
    };
}

struct Read {
    State state;
    int status = 0;
    QByteArray body;
};

Read readInPieces(const Case& c, const std::vector<qsizetype>& cuts)
{
    EngineHTTPResponseReader reader(c.noBody);
    Read out;
    qsizetype at = 0;
    for (qsizetype cut : cuts) {
        reader.feed(QByteArrayView(c.bytes).sliced(at, cut - at));
        out.body += reader.takeBody();
        at = cut;
    }
    reader.feed(QByteArrayView(c.bytes).sliced(at));
    reader.endOfInput();
    out.body += reader.takeBody();
    out.state = reader.state();
    out.status = reader.response() ? reader.response()->statusCode : 0;
    return out;
}

void expectRead(const Case& c, const std::vector<qsizetype>& cuts, const std::string& how)
{
    const Read read = readInPieces(c, cuts);
    // "a body cut short" stays unfinished: the caller reports the lost connection.
    ASSERT_EQ(read.state, c.expected) << c.name << ", " << how;
    if (c.expected != State::failed) {
        EXPECT_EQ(read.status, c.status) << c.name << ", " << how;
        EXPECT_EQ(read.body, c.body) << c.name << ", " << how;
    }
}

std::vector<qsizetype> every(qsizetype step, qsizetype size)
{
    std::vector<qsizetype> cuts;
    for (qsizetype at = step; at < size; at += step) {
        cuts.push_back(at);
    }
    return cuts;
}

} // namespace

TEST(HTTPReader, EveryRowReadsTheSameHoweverTheConnectionCutsIt)
{
    for (const Case& c : cases()) {
        expectRead(c, {}, "whole");
        expectRead(c, every(1, c.bytes.size()), "byte by byte");
        expectRead(c, every(16 * 1024, c.bytes.size()), "in 16 KiB reads");
        if (c.bytes.size() < 512) {
            for (qsizetype cut = 1; cut < c.bytes.size(); ++cut) {
                expectRead(c, { cut }, "cut at " + std::to_string(cut));
            }
        }
    }
}

// 63 KiB of head one byte at a time once cost seconds of the main thread (every read searched the
// whole head again); each byte is now searched once, as when the head arrives whole.
TEST(HTTPReader, AHeadArrivingByteByByteCostsAboutWhatItCostsWhole)
{
    const QByteArray bytes = head(ok, "X-Filler: " + QByteArray(63 * 1024, 'f') + "\r\nContent-Length: 0\r\n");
    EngineHTTPResponseReader whole;
    whole.feed(bytes);
    EngineHTTPResponseReader reader;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        reader.feed(QByteArrayView(bytes).sliced(at, 1));
    }
    EXPECT_EQ(whole.state(), State::complete);
    EXPECT_EQ(reader.state(), State::complete);
    EXPECT_EQ(whole.bytesSearched(), bytes.size());
    EXPECT_EQ(reader.bytesSearched(), bytes.size());
}

namespace {

// A server of the test's own process (trusted as the helper) that answers the first request with
// the given bytes, written at once, and closes.
class RawServer {
public:
    explicit RawServer(QByteArray answer)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, answer] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
                if (socket->property("answered").toBool() || !socket->readAll().contains("\r\n\r\n")) {
                    return;
                }
                socket->setProperty("answered", true);
                socket->write(answer);
                socket->disconnectFromHost();
            });
        });
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

} // namespace

// The transport reads answers with this reader: rows an earlier reader let through (a head over
// the limit in one read, a signed status, a blank before the colon, another coding, "0x" sizes)
// are refused on the wire, and an answer it should take still arrives.
TEST(HTTPReader, TheTransportRefusesOnTheWireWhatTheReaderRefuses)
{
    const cvl::test::PeersTrustingThisProcess ours;
    EngineHTTPClient session(EngineHTTPClient::standardTimeouts(), ours.peers);
    for (const Case& c : cases()) {
        if (c.noBody || c.expected == State::body || QByteArray(c.name).contains("interim")) {
            continue;
        }
        SCOPED_TRACE(c.name);
        RawServer server(c.bytes);
        EngineHTTPRequest request;
        request.url = QUrl(u"http://127.0.0.1:%1/status"_s.arg(server.port()));
        try {
            const auto result = cvl::test::runTask(session.dataTask(request, 1 << 20));
            EXPECT_EQ(c.expected, State::complete);
            ASSERT_TRUE(result.response.has_value());
            EXPECT_EQ(result.response->statusCode, c.status);
            EXPECT_EQ(result.body, c.body);
        } catch (const EngineTransportError& error) {
            EXPECT_EQ(c.expected, State::failed) << error.description().toStdString();
        }
    }
}
