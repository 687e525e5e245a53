// The helper's standard output and standard error as the engine host reads them off its pipes:
// for text that is UTF-8, how the pipe cut it into chunks changes no event; for any bytes, every
// event is a structured message, a log line bounded by the output it came from, or a warning
// about bytes that are not UTF-8. The first byte picks the stream and the cuts, the rest is the
// output.

#include "engine/host/EnginePipeOutputProcessor.h"

#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

// Log entries carry an identifier and a time of their own: compared without them.
EngineProcessEvent comparable(EngineProcessEvent event)
{
    if (const EngineLogEntry* entry = event.logEntry()) {
        EngineLogEntry fixed = *entry;
        fixed.id = QUuid();
        fixed.timestamp = QDateTime();
        return EngineProcessEvent::log(std::move(fixed));
    }
    return event;
}

std::shared_ptr<EngineLogFiles> logFiles()
{
    static QTemporaryDir directory;
    // Small files: the fuzzer writes many lines, and the rotation keeps them bounded.
    return std::make_shared<EngineLogFiles>(directory.path(), 64 * 1024);
}

std::vector<EngineProcessEvent> run(const QByteArray& output, EngineLogSource source, uint8_t cuts)
{
    EnginePipeOutputProcessor processor(logFiles());
    std::vector<EnginePipeOutputEvent> events;
    const auto take = [&events](std::vector<EnginePipeOutputEvent> more) {
        for (auto& event : more) {
            events.push_back(std::move(event));
        }
    };
    if (cuts == 0) {
        take(processor.processChunkNow(output, source, 1));
    } else {
        qsizetype at = 0;
        for (unsigned step = 0; at < output.size(); ++step) {
            const qsizetype length = std::min<qsizetype>(1 + (cuts * (step + 1) + step) % 24, output.size() - at);
            take(processor.processChunkNow(output.mid(at, length), source, 1));
            at += length;
        }
    }
    take(processor.flushNow());

    std::vector<EngineProcessEvent> result;
    for (const EnginePipeOutputEvent& event : events) {
        check(event.engineEpoch == 1);
        switch (event.event.kind()) {
        case EngineProcessEvent::Kind::log:
            // Redaction markers are longer than what they replace, but never by more than a few times.
            check(event.event.logEntry()->message.size() <= 8 * output.size() + 64);
            break;
        case EngineProcessEvent::Kind::structuredMessage:
            break;
        default:
            check(false);
        }
        result.push_back(comparable(event.event));
    }
    // At most one event a line, and one warning a chunk.
    check(qsizetype(result.size()) <= output.count('\n') + output.count('\r') + 1 + output.size());
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArray output(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const auto source = (data[0] & 1) != 0 ? EngineLogSource::engineStderr : EngineLogSource::engineStdout;
    const uint8_t cuts = data[0] >> 1;
    const auto whole = run(output, source, 0);
    const auto chunked = run(output, source, cuts == 0 ? 1 : cuts);
    if (QString::fromUtf8(output).toUtf8() == output) {
        check(whole == chunked);
    }
    return 0;
}
