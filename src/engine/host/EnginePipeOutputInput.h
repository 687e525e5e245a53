#pragma once

// One output stream of one helper launch on its way to the output processor: chunks go into an
// ordered stream; one consumer hands them to the processor one at a time and delivers the
// resulting events on the main thread, in the order the helper wrote them. The stream holds at
// most `kMaxQueuedBytes`: a helper that writes faster than the app can read loses what does not
// fit, and one warning entry says how much.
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

    // Starts the consumer at once (main thread).
    static std::shared_ptr<EnginePipeOutputInput> make(EngineLogSource source, qint64 engineEpoch,
        std::shared_ptr<EnginePipeOutputProcessor> processor, Deliver deliver);

    // The readability handler of a pipe of the helper: reads what is available and hands it to the
    // stream; reads nothing once finished. Returns the bytes taken (0: end of file or finished).
    qint64 handleReadable(int fd);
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

    // Under m_lock: takes a chunk into the stream, or counts it as lost when the stream is full.
    void enqueue(QByteArray chunk);
    // Any thread: the bytes lost since the last call, and the queue shrunk by a taken chunk.
    qint64 takeDroppedBytes();
    void dequeued(qint64 bytes);

    mutable QMutex m_lock;
    bool m_isFinished = false;
    qint64 m_queuedBytes = 0;
    qint64 m_droppedBytes = 0;
    cvl::AsyncChannel<QByteArray>::Sender m_continuation;
    bool m_consumerDone = false;
};
