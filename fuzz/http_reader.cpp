// The engine transport's reader of HTTP answers: the same bytes give the same answer (head, body,
// whether it is complete, why it was refused) however the connection cut them into reads; its
// limits hold whatever it accepts; and a refused answer stays refused. The first byte picks the
// cuts, the second whether the answer is one to a HEAD request, the rest is what the connection
// carried.

#include "FuzzSupport.h"
#include "engine/client/EngineHTTPResponseReader.h"

#include <cstdint>

using cvl::fuzz::check;

namespace {

struct Outcome {
    EngineHTTPResponseReader::State state = EngineHTTPResponseReader::State::head;
    std::optional<EngineHTTPResponse> response;
    QByteArray body;
    QString failure;

    bool operator==(const Outcome& other) const
    {
        const auto sameHead = [](const std::optional<EngineHTTPResponse>& a, const std::optional<EngineHTTPResponse>& b) {
            return a.has_value() == b.has_value()
                && (!a || (a->statusCode == b->statusCode && a->reasonPhrase == b->reasonPhrase && a->headers == b->headers));
        };
        return state == other.state && sameHead(response, other.response) && body == other.body
            && failure == other.failure;
    }
};

Outcome read(QByteArrayView input, bool noBody, uint8_t cuts)
{
    EngineHTTPResponseReader reader(noBody);
    Outcome outcome;
    const auto take = [&] {
        outcome.body += reader.takeBody();
        if (reader.response() && !outcome.response) {
            outcome.response = reader.response();
        }
    };
    if (cuts == 0) {
        reader.feed(input);
        take();
    } else {
        // Reads of 1 to 16 bytes in a pattern the first byte picks, with a large one now and then.
        qsizetype at = 0;
        for (unsigned step = 0; at < input.size(); ++step) {
            const qsizetype length = std::min<qsizetype>(
                step % 7 == 6 ? 70000 + cuts : 1 + (cuts * (step + 1) + step) % 16, input.size() - at);
            const auto before = reader.state();
            reader.feed(input.sliced(at, length));
            take();
            // Once refused or complete, an answer never changes its mind.
            if (before == EngineHTTPResponseReader::State::failed || before == EngineHTTPResponseReader::State::complete) {
                check(reader.state() == before);
            }
            at += length;
        }
    }
    reader.endOfInput();
    take();
    outcome.state = reader.state();
    outcome.failure = reader.failure();
    if (outcome.response) {
        // A head the reader accepted is within its limit and framed in one way only.
        const auto& headers = outcome.response->headers;
        check(headers.count("transfer-encoding") == 0 || headers.count("content-length") == 0);
        check(outcome.response->statusCode >= 200 && outcome.response->statusCode <= 599);
    }
    check(outcome.body.size() <= input.size());
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const uint8_t cuts = data[0];
    const bool noBody = (data[1] & 1) != 0;
    const QByteArrayView input(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    const Outcome whole = read(input, noBody, 0);
    check(read(input, noBody, cuts == 0 ? 1 : cuts) == whole);
    check(read(input, noBody, static_cast<uint8_t>(cuts ^ 0x5A) | 1) == whole);
    return 0;
}
