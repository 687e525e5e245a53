#include "engine/host/EnginePipeOutputInput.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QPointer>
#include <QUuid>

#include <QTimer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <algorithm>
#include <iterator>
#include <utility>

#include <cerrno>

#include <unistd.h>

using namespace Qt::StringLiterals;

std::shared_ptr<EnginePipeOutputInput> EnginePipeOutputInput::make(
    EngineLogSource source, qint64 engineEpoch, std::shared_ptr<EnginePipeOutputProcessor> processor, Deliver deliver)
{
    std::shared_ptr<EnginePipeOutputInput> input(new EnginePipeOutputInput());
    auto channel = std::make_shared<cvl::AsyncChannel<QByteArray>>();
    input->m_continuation = channel->sender();
    // The consumer runs until the stream is finished and drained; the task object is not kept.
    consume(std::move(channel), source, engineEpoch, std::move(processor), std::move(deliver), input);
    return input;
}

EnginePipeOutputInput::~EnginePipeOutputInput()
{
    finish();
}

QCoro::Task<> EnginePipeOutputInput::consume(std::shared_ptr<cvl::AsyncChannel<QByteArray>> channel,
    EngineLogSource source, qint64 epoch, std::shared_ptr<EnginePipeOutputProcessor> processor, Deliver deliver,
    std::weak_ptr<EnginePipeOutputInput> self)
{
    try {
        while (auto chunk = co_await channel->next()) {
            if (auto input = self.lock()) {
                input->dequeued(chunk->size());
            }
            auto events = co_await processor->processChunk(std::move(*chunk), source, epoch);
            // A big chunk holds hundreds of lines: hand them over in slices with the event loop
            // running in between, so a flooding helper never stalls the interface.
            for (std::size_t start = 0; start < events.size() && deliver; start += kDeliverySlice) {
                if (start > 0) {
                    QTimer turn;
                    turn.setSingleShot(true);
                    turn.start(0);
                    co_await qCoro(&turn).waitForTimeout();
                }
                const std::size_t end = std::min(events.size(), start + kDeliverySlice);
                std::vector<EnginePipeOutputEvent> slice;
                slice.reserve(end - start);
                std::move(
                    events.begin() + qsizetype(start), events.begin() + qsizetype(end), std::back_inserter(slice));
                deliver(std::move(slice));
            }
        }
    } catch (...) {
        // Nothing escapes a consumer; an event lost here is not worth stopping the stream for.
    }
    if (auto input = self.lock()) {
        input->m_consumerDone = true;
        Q_EMIT input->consumerDone();
    }
}

qint64 EnginePipeOutputInput::handleReadable(int fd)
{
    QMutexLocker lock(&m_lock);
    if (m_isFinished) {
        return 0;
    }
    if (m_queuedBytes >= kMaxQueuedBytes) {
        // The helper's writes wait in the pipe until the consumer has caught up.
        m_readingPaused = true;
        return 0;
    }
    char buffer[65536];
    ssize_t count = 0;
    do {
        count = ::read(fd, buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        return 0;
    }
    enqueue(QByteArray(buffer, count));
    return count;
}

void EnginePipeOutputInput::enqueue(QByteArray chunk)
{
    m_queuedBytes += chunk.size();
    m_continuation.send(std::move(chunk));
}

void EnginePipeOutputInput::setResumeReading(std::function<void()> resume)
{
    QMutexLocker lock(&m_lock);
    m_resumeReading = std::move(resume);
}

void EnginePipeOutputInput::dequeued(qint64 bytes)
{
    std::function<void()> resume;
    {
        QMutexLocker lock(&m_lock);
        m_queuedBytes -= bytes;
        if (m_readingPaused && m_queuedBytes <= kResumeQueuedBytes && !m_isFinished) {
            m_readingPaused = false;
            resume = m_resumeReading;
        }
    }
    // Outside the lock: resuming may read the pipe at once.
    if (resume) {
        resume();
    }
}

void EnginePipeOutputInput::yield(QByteArray chunk)
{
    if (chunk.isEmpty()) {
        return;
    }
    QMutexLocker lock(&m_lock);
    if (!m_isFinished) {
        enqueue(std::move(chunk));
    }
}

void EnginePipeOutputInput::finish()
{
    QMutexLocker lock(&m_lock);
    if (!m_isFinished) {
        m_isFinished = true;
        m_continuation.finish();
    }
}

bool EnginePipeOutputInput::isFinished() const
{
    QMutexLocker lock(&m_lock);
    return m_isFinished;
}

QCoro::Task<> EnginePipeOutputInput::waitForConsumer()
{
    if (m_consumerDone) {
        co_return;
    }
    QPointer<EnginePipeOutputInput> self(this);
    co_await qCoro(this, &EnginePipeOutputInput::consumerDone);
    Q_UNUSED(self);
}
