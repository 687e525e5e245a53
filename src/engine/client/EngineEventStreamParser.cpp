/*
 * Turns stream chunks of any size into events. feed() cuts a chunk at line ends, appendToLine()
 * gathers a line across chunks, handleLine() sorts it into the pending event, and an empty line
 * sends that event to the callback. Partial lines and events stay in the members between calls, so
 * one parser serves one stream, with its chunks fed in order and finish() called last.
 */
#include "engine/client/EngineEventStreamParser.h"

namespace {

QByteArray trimSpacesAndTabs(QByteArrayView bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && (bytes[begin] == ' ' || bytes[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && (bytes[end - 1] == ' ' || bytes[end - 1] == '\t')) {
        --end;
    }
    return bytes.sliced(begin, end - begin).toByteArray();
}

} // namespace

bool EngineEventStreamParser::feed(QByteArrayView chunk, const Dispatch& dispatch, const ShouldStop& shouldStop)
{
    qsizetype position = 0;
    const qsizetype size = chunk.size();
    const char* data = chunk.data();
    while (position < size) {
        // With "data: a\r" in one chunk and "\ndata: b" in the next, the LF belongs to the CR
        // already handled. Taken as a line end, it would make an empty line and dispatch the event
        // too early.
        if (m_afterCR) {
            m_afterCR = false;
            if (data[position] == '\n') {
                ++position;
                continue;
            }
        }
        qsizetype end = position;
        while (end < size && data[end] != '\n' && data[end] != '\r') {
            ++end;
        }
        appendToLine(chunk.sliced(position, end - position));
        if (end == size) {
            break;
        }
        m_afterCR = data[end] == '\r';
        position = end + 1;
        if (shouldStop && shouldStop()) {
            return false;
        }
        handleLine(dispatch);
    }
    return true;
}

bool EngineEventStreamParser::finish(const Dispatch& dispatch)
{
    if (!m_line.isEmpty() || m_lineTruncated) {
        handleLine(dispatch);
    }
    // This result is only returned; m_anyEventDispatched does not record it.
    return dispatchPending(dispatch);
}

void EngineEventStreamParser::appendToLine(QByteArrayView bytes)
{
    if (m_lineTruncated) {
        return;
    }
    // With 1,048,570 bytes held and 10 arriving, room is 6: six are kept and the line is marked
    // truncated. A line of exactly the limit is not.
    const qsizetype room = maxLineBytes - m_line.size();
    if (bytes.size() > room) {
        // Keep the start (it tells what kind of line it was) and drop the rest as it arrives.
        m_line.append(bytes.first(room));
        m_lineTruncated = true;
        return;
    }
    m_line.append(bytes);
}

void EngineEventStreamParser::handleLine(const Dispatch& dispatch)
{
    const QByteArray line = std::exchange(m_line, QByteArray());
    const bool truncated = std::exchange(m_lineTruncated, false);
    if (line.isEmpty() && !truncated) {
        const bool delivered = dispatchPending(dispatch);
        m_anyEventDispatched = m_anyEventDispatched || delivered;
        return;
    }
    if (line.startsWith(':')) {
        return;
    }
    if (line.startsWith("event:")) {
        m_pending.name = trimSpacesAndTabs(QByteArrayView(line).sliced(6));
        return;
    }
    if (line.startsWith("data:")) {
        if (truncated) {
            m_pending.oversized = true;
        }
        // Once set, the mark holds for the event's later data lines too, however short.
        if (m_pending.oversized) {
            // Its data is dropped, but the event still counts as present when dispatched.
            m_pending.dataLines.clear();
            m_pending.dataLines.append(QByteArray());
            return;
        }
        QByteArray value = trimSpacesAndTabs(QByteArrayView(line).sliced(5));
        // The extra byte stands for the break between lines and makes empty data lines count as
        // well. Two values of 600,000 bytes come to 1,200,002, above the limit of 1,048,576.
        m_pendingBytes += value.size() + 1;
        if (m_pendingBytes > maxEventBytes) {
            m_pending.oversized = true;
            m_pending.dataLines.clear();
            m_pending.dataLines.append(QByteArray());
            return;
        }
        m_pending.dataLines.append(std::move(value));
    }
}

bool EngineEventStreamParser::dispatchPending(const Dispatch& dispatch)
{
    // Taken out before the callback runs, so the next event starts empty. A name without data
    // lines is discarded here.
    PendingEvent event = std::exchange(m_pending, PendingEvent {});
    m_pendingBytes = 0;
    if (event.dataLines.isEmpty()) {
        return false;
    }
    return dispatch(event);
}
