// Measures the helper output path end to end: a stand-in helper writes N lines as fast as it can;
// they are read from its pipe on the main thread, cut into lines, redacted, written to the engine
// log files and delivered back to the main thread as events. Reports lines per second and the
// longest time the main thread went without running its event loop (a 1 ms timer's largest gap).
//
//     corvalune-engine-output-bench [lines=200000]

#include "engine/host/EngineLogFiles.h"
#include "engine/host/EnginePipeOutputInput.h"
#include "engine/host/EnginePipeOutputProcessor.h"

#include "engine/host/EngineProcessManager.h"

#include "platform/linux/PosixProcess.h"

#include "support/async/SystemClock.h"
#include "support/settings/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long lines = argc > 1 ? std::atol(argv[1]) : 200000;

    QTemporaryDir dir;
    const QString helper = QDir(dir.path()).filePath(u"CorvaluneEngine"_s);
    const QString standin = QStringLiteral(CORVALUNE_STANDIN_FOLDER) + u"/CorvaluneEngine"_s;
    if (!QFile::copy(standin, helper)) {
        std::fprintf(stderr, "no stand-in helper at %s: build corvalune-engine-faultpeer first\n", qPrintable(standin));
        return 1;
    }
    QFile scenario(QDir(dir.path()).filePath(u"CorvaluneEngine.scenario"_s));
    scenario.open(QIODevice::WriteOnly);
    scenario.write("flood_lines=" + QByteArray::number(qlonglong(lines)) + "\n");
    scenario.close();

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();

    {
        // The line protocol alone, on this thread: the same mix of lines the stand-in writes.
        EnginePipeOutputProcessor alone(std::make_shared<EngineLogFiles>(QDir(dir.path()).filePath(u"logs-alone"_s)));
        QByteArray chunk;
        for (int i = 0; i < 1000; ++i) {
            if (i % 10 == 0) {
                chunk += R"({"type":"job.progress","message":"Copying /home/user/Music/song )" + QByteArray::number(i)
                    + ".wav\"}\n";
            } else if (i % 10 == 5) {
                chunk += R"(__CVL_EVENT__{"job_id":"job-1","type":"job.log","message":"line )" + QByteArray::number(i)
                    + "\",\"data\":{}}\n";
            } else {
                chunk += "stand-in output line " + QByteArray::number(i) + " for user@example.com at /tmp/work/file\n";
            }
        }
        QElapsedTimer t;
        t.start();
        std::size_t events = 0;
        for (int round = 0; round < 50; ++round) {
            events += alone.processChunkNow(chunk, EngineLogSource::engineStdout, 1).size();
        }
        std::printf("line protocol alone: %zu lines in %.3f s = %.0f lines/s\n", events, t.nsecsElapsed() / 1e9,
            double(events) / (t.nsecsElapsed() / 1e9));
    }

    auto logFiles = std::make_shared<EngineLogFiles>(QDir(dir.path()).filePath(u"logs"_s));
    auto processor = std::make_shared<EnginePipeOutputProcessor>(logFiles);
    long delivered = 0;
    QElapsedTimer clock;
    qint64 firstEventNs = -1;
    qint64 lastEventNs = 0;
    // Delivery as in the app: the manager publishes every event to a subscriber that reads them.
    cvl::UserDefaults defaults { QString() };
    cvl::SystemClock sleepClock;
    EngineProcessManager manager(u"127.0.0.1"_s, port, nullptr, defaults, nullptr, nullptr, sleepClock);
    auto subscription = std::make_shared<cvl::AsyncChannel<EngineProcessEventEnvelope>>(manager.processEvents());
    long received = 0;
    auto read
        = [](std::shared_ptr<cvl::AsyncChannel<EngineProcessEventEnvelope>> channel, long& count) -> QCoro::Task<> {
        while (co_await channel->next()) {
            ++count;
        }
    };
    auto reader = read(subscription, received);
    qint64 longestSliceNs = 0;
    auto deliver = [&](std::vector<EnginePipeOutputEvent> events) {
        QElapsedTimer slice;
        slice.start();
        if (firstEventNs < 0) {
            firstEventNs = clock.nsecsElapsed();
        }
        delivered += long(events.size());
        manager.emitPipeOutputEvents(events);
        events = {};
        lastEventNs = clock.nsecsElapsed();
        longestSliceNs = std::max(longestSliceNs, slice.nsecsElapsed());
    };
    auto out = EnginePipeOutputInput::make(EngineLogSource::engineStdout, 1, processor, deliver);
    auto err = EnginePipeOutputInput::make(EngineLogSource::engineStderr, 1, processor, deliver);
    auto timedRead = [&](const std::shared_ptr<EnginePipeOutputInput>& input) {
        return [&, input](int fd) {
            QElapsedTimer slice;
            slice.start();
            const qint64 taken = input->handleReadable(fd);
            longestSliceNs = std::max(longestSliceNs, slice.nsecsElapsed());
            return taken;
        };
    };

    // The main thread's responsiveness: the largest gap between ticks of a 1 ms timer.
    qint64 lastTick = 0;
    qint64 maxGapNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick > 0) {
            maxGapNs = std::max(maxGapNs, now - lastTick);
        }
        lastTick = now;
    });

    clock.start();
    ticker.start();
    auto process = cvl::PosixProcess::spawn(
        { helper, { u"--port"_s, QString::number(port) }, { { u"PATH"_s, u"/usr/bin:/bin"_s } }, dir.path() });
    // The pipes given room as the app gives them (EngineOutputPipes::watch).
    EnginePipeOutputInput::growPipe(process->readFd(cvl::PosixProcess::Stream::standardOutput));
    EnginePipeOutputInput::growPipe(process->readFd(cvl::PosixProcess::Stream::standardError));
    process->setReadabilityHandler(cvl::PosixProcess::Stream::standardOutput, timedRead(out));
    process->setReadabilityHandler(cvl::PosixProcess::Stream::standardError, timedRead(err));
    // A pipe not read while its input's last read waits for the consumer is watched again once it
    // is taken, as the app wires it.
    out->setResumeReading([&process] { process->resumeReading(cvl::PosixProcess::Stream::standardOutput); });
    err->setResumeReading([&process] { process->resumeReading(cvl::PosixProcess::Stream::standardError); });

    // The helper's own two start lines come on top of the flood.
    const long expected = lines + 2;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if ((delivered >= expected && received >= expected) || clock.elapsed() > 120000) {
            app.quit();
        }
    });
    watchdog.start(5);
    app.exec();
    process->terminate();

    const double seconds = double(lastEventNs - firstEventNs) / 1e9;
    std::printf("lines delivered: %ld of %ld\n", delivered, expected);
    std::printf("first to last event: %.3f s\n", seconds);
    std::printf("throughput: %.0f lines/s (pipe read, split, redaction, log file, delivery)\n",
        seconds > 0 ? double(delivered) / seconds : 0.0);
    std::printf("events read by the subscriber: %ld\n", received);
    std::printf(
        "longest main-thread slice of the output path (read, publish, free): %.2f ms\n", double(longestSliceNs) / 1e6);
    std::printf(
        "longest gap between 1 ms timer ticks (includes the machine's scheduling): %.2f ms\n", double(maxGapNs) / 1e6);
    std::printf(
        "log file: %lld bytes\n", qlonglong(QFileInfo(QDir(dir.path()).filePath(u"logs/engine-stdout.log"_s)).size()));
    return delivered >= expected ? 0 : 1;
}
