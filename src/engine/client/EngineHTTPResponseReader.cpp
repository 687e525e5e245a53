#include "engine/client/EngineHTTPResponseReader.h"

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A header name's characters (RFC 9110 "tchar").
bool isTokenChar(char c)
{
    if (isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return true;
    }
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// Control characters other than a tab have no place in a field value or a reason phrase.
bool hasControl(QByteArrayView text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
}

QByteArrayView trimmedBlanks(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) {
        text.chop(1);
    }
    return text;
}

const QString notHTTP = u"The engine's answer is not HTTP."_s;
const QString badChunk = u"The engine's answer has an unreadable chunk."_s;

} // namespace

EngineHTTPResponseReader::EngineHTTPResponseReader(bool noBody)
    : m_noBody(noBody)
{
}

void EngineHTTPResponseReader::feed(QByteArrayView bytes)
{
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end && (m_state == State::head || m_state == State::body)) {
        if (m_state == State::head) {
            readHead(at, end);
        } else {
            readBody(at, end);
        }
    }
}

void EngineHTTPResponseReader::endOfInput()
{
    if (m_state == State::body && m_bodyMode == BodyMode::untilClose) {
        complete();
    }
}

bool EngineHTTPResponseReader::takeLine(const char*& at, const char* end, qsizetype limit, qsizetype& counted)
{
    const auto* lineFeed = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    const char* stop = lineFeed ? lineFeed + 1 : end;
    const qsizetype length = stop - at;
    m_bytesSearched += length;
    counted += length;
    if (counted > limit) {
        fail(m_state == State::head
                ? u"The engine's answer has a head larger than %1 bytes."_s.arg(maxHeadBytes)
                : badChunk);
        return false;
    }
    m_line.append(at, length);
    at = stop;
    if (!lineFeed) {
        return false;
    }
    if (m_line.size() < 2 || m_line.at(m_line.size() - 2) != '\r') {
        fail(m_state == State::head ? notHTTP : badChunk);
        return false;
    }
    m_line.chop(2);
    return true;
}

void EngineHTTPResponseReader::readHead(const char*& at, const char* end)
{
    if (!takeLine(at, end, maxHeadBytes, m_headBytes)) {
        return;
    }
    const QByteArray line = std::exchange(m_line, {});
    headLine(line);
}

void EngineHTTPResponseReader::headLine(const QByteArray& line)
{
    if (!m_statusLineRead) {
        // "HTTP/1.1 200 OK": the version, a space, three digits, and a reason after a space.
        m_statusLineRead = true;
        const bool version = line.startsWith("HTTP/1.1 ") || line.startsWith("HTTP/1.0 ");
        if (!version || line.size() < 12 || !isDigit(line.at(9)) || !isDigit(line.at(10)) || !isDigit(line.at(11))
            || line.at(9) < '1' || line.at(9) > '5' || (line.size() > 12 && line.at(12) != ' ')
            || hasControl(QByteArrayView(line).sliced(12))) {
            fail(notHTTP);
            return;
        }
        m_pending = {};
        m_pending.statusCode = (line.at(9) - '0') * 100 + (line.at(10) - '0') * 10 + (line.at(11) - '0');
        m_pending.reasonPhrase = line.size() > 13 ? line.mid(13) : QByteArray();
        return;
    }
    if (line.isEmpty()) {
        endOfHead();
        return;
    }
    // "Name: value": a token, the colon right after it (a blank before it would let two readers
    // disagree on the name), and no line folded onto the one before.
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !std::all_of(line.begin(), line.begin() + colon, isTokenChar)) {
        fail(notHTTP);
        return;
    }
    const QByteArrayView value = trimmedBlanks(QByteArrayView(line).sliced(colon + 1));
    if (hasControl(value)) {
        fail(notHTTP);
        return;
    }
    auto [found, inserted] = m_pending.headers.emplace(line.left(colon).toLower(), value.toByteArray());
    if (!inserted) {
        found->second += ", " + value.toByteArray();
    }
}

void EngineHTTPResponseReader::endOfHead()
{
    const int status = m_pending.statusCode;
    if (status < 200) {
        // An interim answer; the real one follows (and its bytes count toward the same limit). A
        // switch of protocols was never asked for.
        if (status == 101) {
            fail(notHTTP);
            return;
        }
        m_statusLineRead = false;
        return;
    }
    const auto& headers = m_pending.headers;
    const auto encoding = headers.find("transfer-encoding");
    const auto length = headers.find("content-length");
    if (encoding != headers.end()) {
        // Two ways to frame one body are one too many, and no other coding is ever asked for.
        if (length != headers.end() || encoding->second.toLower() != "chunked") {
            fail(u"The engine's answer has a transfer coding other than chunked."_s);
            return;
        }
        m_bodyMode = BodyMode::chunked;
    } else if (length != headers.end()) {
        const QByteArray& digits = length->second;
        if (digits.isEmpty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), isDigit)) {
            fail(u"The engine's answer has an unreadable length."_s);
            return;
        }
        m_remaining = digits.toLongLong();
        m_bodyMode = BodyMode::length;
    } else {
        m_bodyMode = BodyMode::untilClose;
    }
    if (m_noBody || status == 204 || status == 304) {
        m_bodyMode = BodyMode::none;
    }
    m_response = std::move(m_pending);
    m_state = State::body;
    m_chunkStage = ChunkStage::size;
    if (m_bodyMode == BodyMode::none || (m_bodyMode == BodyMode::length && m_remaining == 0)) {
        complete();
    }
}

void EngineHTTPResponseReader::readBody(const char*& at, const char* end)
{
    const auto take = [&](qint64 most) {
        const qsizetype count = static_cast<qsizetype>(std::min<qint64>(most, end - at));
        m_body.append(at, count);
        at += count;
        return count;
    };
    switch (m_bodyMode) {
    case BodyMode::none:
        at = end;
        return;
    case BodyMode::untilClose:
        take(end - at);
        return;
    case BodyMode::length:
        m_remaining -= take(m_remaining);
        if (m_remaining == 0) {
            complete();
        }
        return;
    case BodyMode::chunked:
        break;
    }
    if (m_chunkStage == ChunkStage::data) {
        m_remaining -= take(m_remaining);
        if (m_remaining == 0) {
            m_chunkStage = ChunkStage::dataEnd;
        }
        return;
    }
    if (!takeLine(at, end, maxChunkLineBytes, m_chunkLineBytes)) {
        return;
    }
    m_chunkLineBytes = 0;
    const QByteArray line = std::exchange(m_line, {});
    chunkLine(line);
}

void EngineHTTPResponseReader::chunkLine(const QByteArray& line)
{
    switch (m_chunkStage) {
    case ChunkStage::dataEnd:
        if (!line.isEmpty()) {
            fail(badChunk);
            return;
        }
        m_chunkStage = ChunkStage::size;
        return;
    case ChunkStage::size: {
        // Hex digits, nothing before them ("+5", " 5", "0x5" are no sizes), then at most
        // extensions after a semicolon.
        qsizetype digits = 0;
        qint64 size = 0;
        while (digits < line.size() && hexValue(line.at(digits)) >= 0) {
            // Fifteen digits fit a signed 64-bit size; a sixteenth would overflow it before any check.
            if (digits == 15) {
                fail(badChunk);
                return;
            }
            size = size * 16 + hexValue(line.at(digits));
            ++digits;
        }
        const QByteArrayView rest = trimmedBlanks(QByteArrayView(line).sliced(digits));
        if (digits == 0 || (!rest.isEmpty() && rest.front() != ';') || hasControl(rest)) {
            fail(badChunk);
            return;
        }
        m_remaining = size;
        m_chunkStage = size == 0 ? ChunkStage::trailer : ChunkStage::data;
        return;
    }
    case ChunkStage::trailer:
        if (line.isEmpty()) {
            complete();
            return;
        }
        m_trailerBytes += line.size() + 2;
        if (m_trailerBytes > maxHeadBytes || hasControl(line)) {
            fail(badChunk);
        }
        return;
    case ChunkStage::data:
        return;
    }
}

void EngineHTTPResponseReader::fail(const QString& why)
{
    m_state = State::failed;
    m_failure = why;
    m_line.clear();
}

void EngineHTTPResponseReader::complete()
{
    m_state = State::complete;
    m_line.clear();
}
