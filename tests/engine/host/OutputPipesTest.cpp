// The helper's output pipes as the manager reads them: a helper that writes faster than the app
// can take its output is made to wait, and every line it wrote arrives whole, in order; letting go
// of an ended helper touches no pipe of the helper launched after it.

#include "engine/host/EngineOutputPipes.h"

#include "platform/linux/PosixProcess.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The process's resident memory ("VmRSS") or its peak since the last reset ("VmHWM"), in bytes.
qint64 memoryFigure(const char* name)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name)) {
            return line.mid(qstrlen(name) + 1).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return -1;
}

void resetPeakMemory()
{
    QFile refs(u"/proc/self/clear_refs"_s);
    if (refs.open(QIODevice::WriteOnly)) {
        refs.write("5");
    }
}

QString expectedLine(long index)
{
    return u"line "_s + QString::number(index) + u' ' + QString(1000, u'x') + u" end"_s;
}

// The manager's release of an ended helper, noting when it is over.
QCoro::Task<> releaseThenMark(EngineOutputPipes& pipes, std::shared_ptr<cvl::PosixProcess> process, bool& released)
{
    co_await pipes.release(std::move(process));
    released = true;
}

} // namespace

TEST(EngineOutputPipes, AFloodingHelperWaitsAndEveryLineArrivesWhole)
{
    // 200 MiB of numbered lines of 1 KiB, more than three times what the input may hold.
    constexpr long lines = 200 * 1024;
    QTemporaryDir logs;
    long received = 0;
    long misplaced = 0;
    QString firstMisplaced;
    EngineOutputPipes pipes([&](const std::vector<EnginePipeOutputEvent>& events) {
        for (const EnginePipeOutputEvent& event : events) {
            const EngineLogEntry* entry = event.event.logEntry();
            if (entry == nullptr || entry->message != expectedLine(received)) {
                if (misplaced++ == 0) {
                    firstMisplaced = entry ? entry->message.left(80) : u"a structured message"_s;
                }
            }
            ++received;
        }
    });
    pipes.setProcessor(
        std::make_shared<EnginePipeOutputProcessor>(std::make_shared<EngineLogFiles>(logs.path(), 1024 * 1024)));

    resetPeakMemory();
    const qint64 residentBefore = memoryFigure("VmRSS:");
    auto process = cvl::PosixProcess::spawn({ QStringLiteral(CORVALUNE_TEST_OUTPUT_FLOOD), { QString::number(lines) },
        { { u"PATH"_s, u"/usr/bin:/bin"_s } }, QDir::tempPath() });
    pipes.watch(process, 1);
    // The helper can only end once the app has taken nearly all it wrote.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !process->isRunning(); }, 300000));
    EXPECT_EQ(process->terminationStatus(), 0) << "every write of the helper went through";
    // What the manager does after a helper ended.
    cvl::test::runTask(pipes.release(process), 300000);

    EXPECT_EQ(received, lines);
    EXPECT_EQ(misplaced, 0) << "first line out of place: " << firstMisplaced.toStdString();
    const qint64 peakGrowth = memoryFigure("VmHWM:") - residentBefore;
#ifndef __SANITIZE_ADDRESS__
    // The input holds at most 64 MiB; all 200 MiB held at once would pass the bound.
    EXPECT_LT(peakGrowth, 160 * 1024 * 1024) << "peak memory grew by " << peakGrowth / (1024 * 1024) << " MiB";
#else
    // AddressSanitizer keeps up to 256 MiB of freed memory resident (its quarantine) beside the
    // red zones of every block, so the peak says nothing about what the input held.
    (void)peakGrowth;
#endif
}

TEST(EngineOutputPipes, LettingGoOfAnEndedHelperLeavesTheNextHelpersPipesOpen)
{
    // The old helper ended with its last line still in its pipe. While that is read, a recovery
    // has already launched the next helper, which goes on writing after the old one is let go.
    QTemporaryDir dir;
    QStringList received;
    EngineOutputPipes pipes([&](const std::vector<EnginePipeOutputEvent>& events) {
        for (const EnginePipeOutputEvent& event : events) {
            if (const EngineLogEntry* entry = event.event.logEntry()) {
                received << QString::number(event.engineEpoch) + u' ' + entry->message;
            }
        }
    });
    pipes.setProcessor(
        std::make_shared<EnginePipeOutputProcessor>(std::make_shared<EngineLogFiles>(dir.path(), 1024 * 1024)));
    const std::map<QString, QString> environment { { u"PATH"_s, u"/usr/bin:/bin"_s } };

    auto old = cvl::PosixProcess::spawn({ u"/bin/sh"_s, { u"-c"_s, u"echo old last line"_s }, environment, dir.path() });
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !old->isRunning(); }));
    pipes.watch(old, 1);
    bool released = false;
    auto releasing = releaseThenMark(pipes, old, released);
    ASSERT_FALSE(released) << "the old helper's last line is still being read";

    // The next helper writes a line, then one more once the test says so (through a FIFO).
    const QByteArray go = QDir(dir.path()).filePath(u"go"_s).toLocal8Bit();
    ASSERT_EQ(::mkfifo(go.constData(), 0600), 0);
    auto next = cvl::PosixProcess::spawn({ u"/bin/sh"_s,
        { u"-c"_s, u"echo next first; read word < \"$0\"; echo next $word"_s, QString::fromLocal8Bit(go) }, environment,
        dir.path() });
    // Not left waiting on the FIFO when an expectation fails.
    const auto endNext = qScopeGuard([&] { next->kill(); });
    pipes.watch(next, 2);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return released; }));
    EXPECT_GE(next->readFd(cvl::PosixProcess::Stream::standardOutput), 0);
    EXPECT_GE(next->readFd(cvl::PosixProcess::Stream::standardError), 0);

    int writer = -1;
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        writer = ::open(go.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); // fails until the helper reads
        return writer >= 0 || !next->isRunning();
    }));
    if (writer >= 0) {
        ASSERT_EQ(::write(writer, "later\n", 6), 6);
        ::close(writer);
    }
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !next->isRunning(); }));
    EXPECT_EQ(cvl::PosixProcess::reasonText(next->terminationReason()), u"exit"_s)
        << "ended by signal " << next->terminationStatus();
    EXPECT_EQ(next->terminationStatus(), 0);
    cvl::test::runTask(pipes.release(next));
    EXPECT_EQ(received.join(u'|').toStdString(), "1 old last line|2 next first|2 next later");
}

// Pipes let go of while their helper still wrote (the manager going away with the app) end their
// readers: nothing is left waiting for output that cannot come, holding the processor.
TEST(EngineOutputPipes, PipesLetGoOfWhileReadingLeaveNoReaderWaiting)
{
    const auto processor = std::make_shared<EnginePipeOutputProcessor>();
    {
        EngineOutputPipes pipes([](const std::vector<EnginePipeOutputEvent>&) {});
        pipes.setProcessor(processor);
        pipes.yield("a line the helper wrote\n", EngineLogSource::engineStdout, 1);
    }
    EXPECT_TRUE(cvl::test::spinUntil([&] { return processor.use_count() == 1; }));
}

// Lines that wait together for the processor are taken in one trip to its thread and delivered
// together: a helper writing a line at a time costs a trip every batch, not every few lines.
TEST(EngineOutputPipes, ChunksThatWaitTogetherAreProcessedTogether)
{
    QTemporaryDir logs;
    int deliveries = 0;
    QStringList received;
    EngineOutputPipes pipes([&](const std::vector<EnginePipeOutputEvent>& events) {
        ++deliveries;
        for (const EnginePipeOutputEvent& event : events) {
            if (const EngineLogEntry* entry = event.event.logEntry()) {
                received << entry->message;
            }
        }
    });
    pipes.setProcessor(
        std::make_shared<EnginePipeOutputProcessor>(std::make_shared<EngineLogFiles>(logs.path(), 1024 * 1024)));
    QStringList written;
    for (int i = 0; i < 100; ++i) {
        written << u"line %1 of the flood"_s.arg(i);
        // A line cut between two chunks is whole again in the batch.
        pipes.yield(u"line %1 of "_s.arg(i).toUtf8(), EngineLogSource::engineStdout, 1);
        pipes.yield("the flood\n", EngineLogSource::engineStdout, 1);
    }
    cvl::test::runTask(pipes.close(nullptr));
    EXPECT_EQ(received, written);
    EXPECT_EQ(deliveries, 1);
}
