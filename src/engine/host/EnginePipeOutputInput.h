#pragma once

// One output stream of one helper launch on its way to the output processor: chunks go into an
// ordered stream; one consumer hands them to the processor and delivers the resulting events on the
// main thread, in the order the helper wrote them. Nothing is dropped: once the stream holds
// `kMaxQueuedBytes`, the pipe is not read until the consumer has brought it down to
// `kResumeQueuedBytes`, so a helper that writes faster than the app can take its output waits in its
// write, and the app's memory stays bounded. (Chunks handed to `yield` come from a launcher that
// cannot be made to wait; they are all kept.)
//
// A helper writes a line at a time: read as each write arrives, its output cost the main loop a
// wake-up and the processor a trip to its thread every few lines. So the consumer takes everything
// queued at once (up to `kBatchBytes`) for one trip, and delivers one batch's events while the
// processor works on the next; and while a chunk already waits for the consumer, the pipe is not
// read (it holds `kPipeBytes`, and the helper's writes wait there), so the next read takes the
// lines the helper wrote meanwhile together.
//
// Once finished, the input takes no more chunks: its pipe is not read any longer (what is left
// stays there for the manager's drain) and chunks handed to `yield` are dropped.

#include "engine/host/EnginePipeOutputProcessor.h"

#include "support/async/AsyncChannel.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class EnginePipeOutputInput : public QObject {
    Q_OBJECT

public:
    using Deliver = std::function<void(std::vector<EnginePipeOutputEvent>)>;
    // The most events handed to `deliver` in one turn of the event loop.
    static constexpr std::size_t kDeliverySlice = 128;
    static constexpr qint64 kMaxQueuedBytes = 64 * 1024 * 1024;
    static constexpr qint64 kResumeQueuedBytes = kMaxQueuedBytes / 2;
    // The most bytes processed in one trip to the processor's thread.
    static constexpr qint64 kBatchBytes = 1024 * 1024;
    // The most bytes one read takes, and the room asked for in the pipe (`growPipe`).
    static constexpr qint64 kReadBytes = 256 * 1024;
    static constexpr int kPipeBytes = 1024 * 1024;

    // Starts the consumer at once (main thread).
    static std::shared_ptr<EnginePipeOutputInput> make(EngineLogSource source, qint64 engineEpoch,
        std::shared_ptr<EnginePipeOutputProcessor> processor, Deliver deliver);
    // Let go of unfinished (its pipes dropped while the helper was still watched), the input still
    // ends its stream: the consumer would otherwise wait for the next chunk for good.
    ~EnginePipeOutputInput() override;

    // The readability handler of a pipe of the helper: reads what is available and hands it to the
    // stream; reads nothing once finished, or while the stream is full. Returns the bytes taken
    // (0: end of file, finished, or full: the pipe's reader is then to stop watching it).
    qint64 handleReadable(int fd);
    // Called on the main thread when the stream, full earlier, has room again: the pipe's reader
    // is to watch the pipe again.
    void setResumeReading(std::function<void()> resume);
    // Any thread; empty chunks are ignored, chunks after `finish` are dropped.
    void yield(QByteArray chunk);
    // Any thread; the chunks already in the stream are still processed.
    void finish();

    // Asks the kernel for `kPipeBytes` of room in the pipe at `fd` (as much as it allows an
    // unprivileged process when less): the helper's lines wait there while a batch is processed.
    static void growPipe(int fd);

    [[nodiscard]] bool isFinished() const;
    [[nodiscard]] bool isConsumerDone() const { return m_consumerDone; }
    // Resolves once every chunk that entered the stream was processed and its events delivered.
    QCoro::Task<> waitForConsumer();

Q_SIGNALS:
    void consumerDone();

private:
    // The chunks waiting for the consumer, shared with it: the consumer outlives an input let go of
    // unfinished, and still drains what the input took.
    struct Queue {
        QMutex lock;
        std::deque<QByteArray> chunks;
        // A wake-up is on its way to the consumer (or it has not taken since the last one).
        bool wakeSent = false;
        cvl::AsyncChannel<char>::Sender wake;

        // Everything queued, up to about `kBatchBytes`, as one stretch of bytes.
        QByteArray take();
    };

    EnginePipeOutputInput() = default;
    static QCoro::Task<> consume(std::shared_ptr<cvl::AsyncChannel<char>> wakes, std::shared_ptr<Queue> queue,
        EngineLogSource source, qint64 epoch, std::shared_ptr<EnginePipeOutputProcessor> processor, Deliver deliver,
        std::weak_ptr<EnginePipeOutputInput> self);
    static QCoro::Task<> deliverInSlices(std::vector<EnginePipeOutputEvent> events, const Deliver& deliver);

    // Under m_lock: takes a chunk into the stream.
    void enqueue(QByteArray chunk);
    // The queue shrunk by a taken batch; resumes reading a pipe that waited (main thread).
    void dequeued(qint64 bytes);

    mutable QMutex m_lock;
    bool m_isFinished = false;
    // Bytes handed to the stream and not yet taken by the consumer.
    qint64 m_queuedBytes = 0;
    // The pipe is not being read because the stream was full, or a chunk already waited.
    bool m_readingPaused = false;
    std::function<void()> m_resumeReading;
    std::shared_ptr<Queue> m_queue;
    std::vector<char> m_readBuffer;
    bool m_consumerDone = false;
};
