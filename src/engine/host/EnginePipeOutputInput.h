#pragma once

// One output stream of one helper launch on its way to the output processor: chunks go into an
// ordered stream; one consumer hands them to the processor one at a time and delivers the
// resulting events on the main thread, in the order the helper wrote them. Nothing is dropped:
// once the stream holds `kMaxQueuedBytes`, the pipe is not read until the consumer has brought it
// down to `kResumeQueuedBytes`, so a helper that writes faster than the app can take its output
// waits in its write, and the app's memory stays bounded. (Chunks handed to `yield` come from a
// launcher that cannot be made to wait; they are all kept.)
//
// Once finished, the input takes no more chunks: its pipe is not read any longer (what is left
// stays there for the manager's drain) and chunks handed to `yield` are dropped.

#include "engine/host/EnginePipeOutputProcessor.h"

#include "support/async/AsyncChannel.h"

#include <QMutex>
#include <QObject>

#include <functional>
#include <memory>

class EnginePipeOutputInput : public QObject {
    Q_OBJECT

public:
    using Deliver = std::function<void(std::vector<EnginePipeOutputEvent>)>;
    // The most events handed to `deliver` in one turn of the event loop.
    static constexpr std::size_t kDeliverySlice = 128;
    static constexpr qint64 kMaxQueuedBytes = 64 * 1024 * 1024;
    static constexpr qint64 kResumeQueuedBytes = kMaxQueuedBytes / 2;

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

    [[nodiscard]] bool isFinished() const;
    [[nodiscard]] bool isConsumerDone() const { return m_consumerDone; }
    // Resolves once every chunk that entered the stream was processed and its events delivered.
    QCoro::Task<> waitForConsumer();

Q_SIGNALS:
    void consumerDone();

private:
    EnginePipeOutputInput() = default;
    static QCoro::Task<> consume(std::shared_ptr<cvl::AsyncChannel<QByteArray>> channel, EngineLogSource source,
        qint64 epoch, std::shared_ptr<EnginePipeOutputProcessor> processor, Deliver deliver,
        std::weak_ptr<EnginePipeOutputInput> self);

    // Under m_lock: takes a chunk into the stream.
    void enqueue(QByteArray chunk);
    // The queue shrunk by a taken chunk; resumes reading a pipe that waited for room (main thread).
    void dequeued(qint64 bytes);

    mutable QMutex m_lock;
    bool m_isFinished = false;
    qint64 m_queuedBytes = 0;
    // The pipe is not being read because the stream was full.
    bool m_readingPaused = false;
    std::function<void()> m_resumeReading;
    cvl::AsyncChannel<QByteArray>::Sender m_continuation;
    bool m_consumerDone = false;
};
