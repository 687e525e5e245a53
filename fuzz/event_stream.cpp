// The engine's event stream as the client reads it off the socket: the same bytes give the same
// events however the network cut them into reads, and nothing an event holds passes the
// parser's limits. The first byte picks the cuts, the rest is the body.

#include "engine/client/EngineEventStreamParser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The line of a failed check goes to the report, which names the rule that broke.
void check(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s:%d\n", __FILE__, line);
        std::abort();
    }
}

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
        // Reads of 1 to 16 bytes in a pattern the first byte picks; CR LF pairs land across reads.
        qsizetype at = 0;
        for (unsigned step = 0; at < body.size(); ++step) {
            const qsizetype length = std::min<qsizetype>(1 + (cuts * (step + 1) + step) % 16, body.size() - at);
            check(parser.feed(body.sliced(at, length), dispatch));
            at += length;
        }
    }
    parser.finish(dispatch);
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArrayView body(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    check(parse(body, 0) == parse(body, data[0] == 0 ? 1 : data[0]));
    return 0;
}
