// The engine's event stream as the client reads it off the socket: the same bytes give the same
// frames and the same job events however the network cut them into reads; nothing a frame holds
// passes the parser's limits; and decoded into job events, a job gets at most one completion or
// failure, which is its last event (a body without any event gets exactly one failure). The
// first byte picks the cuts, the rest is the body.

#include "FuzzSupport.h"
#include "engine/client/EngineEventStreamParser.h"
#include "engine/client/EngineJobEventDecoding.h"

#include <cstdint>
#include <vector>

using cvl::fuzz::check;

namespace {

struct Event {
    std::optional<QByteArray> name;
    QList<QByteArray> dataLines;
    bool oversized = false;
    bool operator==(const Event&) const = default;
};

std::vector<Event> parse(QByteArrayView body, uint8_t cuts)
{
    std::vector<Event> events;
    const auto dispatch = [&events](const EngineEventStreamParser::PendingEvent& pending) {
        qsizetype bytes = 0;
        for (const QByteArray& line : pending.dataLines) {
            check(line.size() <= EngineEventStreamParser::maxLineBytes);
            bytes += line.size();
        }
        check(pending.oversized || bytes <= EngineEventStreamParser::maxEventBytes);
        if (pending.name) {
            check(pending.name->size() <= EngineEventStreamParser::maxLineBytes);
        }
        events.push_back({ pending.name, pending.dataLines, pending.oversized });
        return true;
    };
    EngineEventStreamParser parser;
    if (cuts == 0) {
        check(parser.feed(body, dispatch));
    } else {
        // Reads of 1 to 16 bytes in a pattern the first byte picks, with a socket-sized one now and
        // then; CR LF pairs land across reads.
        qsizetype at = 0;
        for (unsigned step = 0; at < body.size(); ++step) {
            const qsizetype length = std::min<qsizetype>(
                step % 5 == 4 ? 65536 + cuts : 1 + (cuts * (step + 1) + step) % 16, body.size() - at);
            check(parser.feed(body.sliced(at, length), dispatch));
            at += length;
        }
    }
    parser.finish(dispatch);
    return events;
}

bool isTerminal(const EngineJobEvent& event)
{
    return event.kind() == EngineJobEvent::Kind::completed || event.kind() == EngineJobEvent::Kind::failed;
}

// Events made without a time of their own carry the moment of reading (and log entries a fresh
// identifier): compared without them.
EngineJobEvent comparable(const EngineJobEvent& event)
{
    if (const EngineLogEntry* entry = event.logEntry()) {
        EngineLogEntry fixed = *entry;
        fixed.id = QUuid();
        fixed.timestamp = QDateTime();
        return EngineJobEvent::log(std::move(fixed));
    }
    if (const EngineStructuredErrorPayload* failure = event.failure()) {
        EngineStructuredErrorPayload fixed = *failure;
        fixed.timestamp = std::nullopt;
        return EngineJobEvent::failed(std::move(fixed));
    }
    if (const EngineCompletionPayload* completion = event.completionPayload()) {
        EngineCompletionPayload fixed = *completion;
        fixed.timestamp = {};
        return EngineJobEvent::completed(std::move(fixed));
    }
    return event;
}

// The job's events as the client hands them on: reads stop once the job has ended.
std::vector<EngineJobEvent> jobEvents(QByteArrayView body, uint8_t cuts)
{
    EngineJobEventReader reader;
    std::vector<EngineJobEvent> events;
    const auto take = [&events](std::vector<EngineJobEvent> more) {
        for (EngineJobEvent& event : more) {
            events.push_back(comparable(event));
        }
    };
    if (cuts == 0) {
        take(reader.feed(body));
    } else {
        qsizetype at = 0;
        for (unsigned step = 0; at < body.size() && !reader.ended(); ++step) {
            const qsizetype length = std::min<qsizetype>(
                step % 5 == 4 ? 65536 + cuts : 1 + (cuts * (step + 1) + step) % 16, body.size() - at);
            take(reader.feed(body.sliced(at, length)));
            at += length;
        }
    }
    const bool endedBeforeFinish = reader.ended();
    take(reader.finish());
    check(reader.ended() || !events.empty());
    if (endedBeforeFinish) {
        check(reader.feed("data: {\"type\":\"job.completed\"}\n\n").empty());
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        check(!isTerminal(events[i]) || i + 1 == events.size());
    }
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArrayView body(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const uint8_t cuts = data[0] == 0 ? 1 : data[0];
    check(parse(body, 0) == parse(body, cuts));
    check(jobEvents(body, 0) == jobEvents(body, cuts));
    return 0;
}
