#include "engine/host/EnginePipeOutputInput.h"

#include <QMutexLocker>
#include <QPointer>

#include <QCoro/QCoroSignal>

#include <cerrno>

#include <unistd.h>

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

QCoro::Task<> EnginePipeOutputInput::consume(std::shared_ptr<cvl::AsyncChannel<QByteArray>> channel,
    EngineLogSource source, qint64 epoch, std::shared_ptr<EnginePipeOutputProcessor> processor, Deliver deliver,
    std::weak_ptr<EnginePipeOutputInput> self)
{
    try {
        while (auto chunk = co_await channel->next()) {
            auto events = co_await processor->processChunk(std::move(*chunk), source, epoch);
            if (!events.empty() && deliver) {
                deliver(std::move(events));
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
    char buffer[65536];
    ssize_t count = 0;
    do {
        count = ::read(fd, buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        return 0;
    }
    m_continuation.send(QByteArray(buffer, count));
    return count;
}

void EnginePipeOutputInput::yield(QByteArray chunk)
{
    if (chunk.isEmpty()) {
        return;
    }
    QMutexLocker lock(&m_lock);
    if (!m_isFinished) {
        m_continuation.send(std::move(chunk));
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
