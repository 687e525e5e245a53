#pragma once

// Reads one HTTP/1.x answer from the bytes of a connection, in whatever pieces they arrive: the
// head, then the body (Content-Length, chunked, or everything until the connection closes).
//
// The reader is strict, since anything on the engine port may answer: a status line "HTTP/1.0" or
// "HTTP/1.1", a space and three digits; header names that are tokens with the colon right after
// them; no folded lines; a Content-Length of digits only, and the same length when repeated;
// "chunked" as the only transfer coding, never together with a Content-Length; chunk sizes of hex
// digits only. Its limits (the head's size, a chunk line's size) count every byte, so they hold
// however the answer is cut, and each byte is looked at a bounded number of times: an answer fed
// one byte at a time costs what it costs in one piece.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>
#include <optional>
#include <utility>

// The head of an HTTP answer.
struct EngineHTTPResponse {
    int statusCode = 0;
    QByteArray reasonPhrase;
    // Names in lower case.
    std::map<QByteArray, QByteArray> headers;

    [[nodiscard]] QByteArray header(const QByteArray& name) const;
};

class EngineHTTPResponseReader {
public:
    // The head (status line and headers, interim answers included) may not exceed this.
    static constexpr qsizetype maxHeadBytes = 64 * 1024;
    // Nor a chunk's size line (with its extensions) or a trailer line this.
    static constexpr qsizetype maxChunkLineBytes = 1024;

    enum class State { head, body, complete, failed };

    // `noBody`: the answer to a HEAD request, whose head is all there is.
    explicit EngineHTTPResponseReader(bool noBody = false);

    // Reads the next bytes of the connection. Bytes after a complete answer are ignored.
    void feed(QByteArrayView bytes);
    // The connection ended: an answer read until the close is complete; any other unfinished
    // answer stays unfinished (the caller reports the lost connection).
    void endOfInput();

    [[nodiscard]] State state() const { return m_state; }
    // Present once the final head was read.
    [[nodiscard]] const std::optional<EngineHTTPResponse>& response() const { return m_response; }
    // The body bytes read since the last call.
    [[nodiscard]] QByteArray takeBody() { return std::exchange(m_body, {}); }
    // Why the answer was refused (State::failed).
    [[nodiscard]] const QString& failure() const { return m_failure; }
    // The bytes the search for line ends has gone over so far: each byte of the head and of the
    // chunk lines once, however the connection cut them (a search from the line's start at every
    // read would make a head fed byte by byte cost the square of its size).
    [[nodiscard]] qint64 bytesSearched() const { return m_bytesSearched; }

private:
    enum class BodyMode { none, length, chunked, untilClose };
    enum class ChunkStage { size, data, dataEnd, trailer };

    void readHead(const char*& at, const char* end);
    void readBody(const char*& at, const char* end);
    // Appends to the current line up to its LF; true once the line is whole (its CRLF removed).
    bool takeLine(const char*& at, const char* end, qsizetype limit, qsizetype& counted);
    void headLine(const QByteArray& line);
    void endOfHead();
    void chunkLine(const QByteArray& line);
    void fail(const QString& why);
    void complete();

    bool m_noBody = false;
    State m_state = State::head;
    BodyMode m_bodyMode = BodyMode::none;
    ChunkStage m_chunkStage = ChunkStage::size;
    qint64 m_remaining = 0;
    QByteArray m_line;
    qsizetype m_headBytes = 0;
    qsizetype m_chunkLineBytes = 0;
    qsizetype m_trailerBytes = 0;
    qint64 m_bytesSearched = 0;
    bool m_statusLineRead = false;
    EngineHTTPResponse m_pending;
    std::optional<EngineHTTPResponse> m_response;
    QByteArray m_body;
    QString m_failure;
};
