// The helper's output pipes as the manager reads them: a helper that writes faster than the app
// can take its output is made to wait, and every line it wrote arrives whole, in order.

#include "engine/host/EngineOutputPipes.h"

#include "platform/linux/PosixProcess.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    // The manager's sequence after a helper ended.
    cvl::test::runTask(pipes.detachHandlers(), 300000);
    cvl::test::runTask(pipes.drain(1), 300000);
    cvl::test::runTask(pipes.detachHandlers(), 300000);
    pipes.close();
    cvl::test::runTask(pipes.flush(), 300000);

    EXPECT_EQ(received, lines);
    EXPECT_EQ(misplaced, 0) << "first line out of place: " << firstMisplaced.toStdString();
    const qint64 peakGrowth = memoryFigure("VmHWM:") - residentBefore;
    // The input holds at most 64 MiB; all 200 MiB held at once would pass the bound.
    EXPECT_LT(peakGrowth, 160 * 1024 * 1024) << "peak memory grew by " << peakGrowth / (1024 * 1024) << " MiB";
}
