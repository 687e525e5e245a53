#include "engine/host/EnginePipeOutputInput.h"

#include <QFile>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <algorithm>
#include <iterator>
#include <utility>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

std::shared_ptr<EnginePipeOutputInput> EnginePipeOutputInput::make(
    EngineLogSource source, qint64 engineEpoch, std::shared_ptr<EnginePipeOutputProcessor> processor, Deliver deliver)
{
    std::shared_ptr<EnginePipeOutputInput> input(new EnginePipeOutputInput());
    auto wakes = std::make_shared<cvl::AsyncChannel<char>>();
    input->m_queue = std::make_shared<Queue>();
    input->m_queue->wake = wakes->sender();
    // The consumer runs until the stream is finished and drained; the task object is not kept.
    consume(std::move(wakes), input->m_queue, source, engineEpoch, std::move(processor), std::move(deliver), input);
    return input;
}

EnginePipeOutputInput::~EnginePipeOutputInput()
{
    finish();
}

QByteArray EnginePipeOutputInput::Queue::take()
{
    QMutexLocker locked(&lock);
    wakeSent = false;
    if (chunks.empty()) {
        return {};
    }
    QByteArray batch = std::move(chunks.front());
    chunks.pop_front();
    if (!chunks.empty() && batch.size() < kBatchBytes) {
        qsizetype size = batch.size();
        auto last = chunks.begin();
        for (; last != chunks.end() && size < kBatchBytes; ++last) {
            size += last->size();
        }
        batch.reserve(size);
        for (auto it = chunks.begin(); it != last; ++it) {
            batch.append(*it);
        }
        chunks.erase(chunks.begin(), last);
    }
    return batch;
}

QCoro::Task<> EnginePipeOutputInput::deliverInSlices(std::vector<EnginePipeOutputEvent> events, const Deliver& deliver)
{
    // A batch holds thousands of lines: hand them over in slices with the event loop running in
    // between, so a flooding helper never stalls the interface.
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
        std::move(events.begin() + qsizetype(start), events.begin() + qsizetype(end), std::back_inserter(slice));
        deliver(std::move(slice));
    }
}

QCoro::Task<> EnginePipeOutputInput::consume(std::shared_ptr<cvl::AsyncChannel<char>> wakes,
    std::shared_ptr<Queue> queue, EngineLogSource source, qint64 epoch,
    std::shared_ptr<EnginePipeOutputProcessor> processor, Deliver deliver, std::weak_ptr<EnginePipeOutputInput> self)
{
    try {
        // Processed, not yet delivered: delivered while the processor works on the next batch.
        std::vector<EnginePipeOutputEvent> ready;
        bool ended = false;
        for (;;) {
            QByteArray batch = queue->take();
            if (batch.isEmpty()) {
                if (!ready.empty()) {
                    co_await deliverInSlices(std::exchange(ready, {}), deliver);
                    continue;
                }
                if (ended) {
                    break;
                }
                ended = !co_await wakes->next();
                continue;
            }
            if (auto input = self.lock()) {
                input->dequeued(batch.size());
            }
            // Started at once, on the processor's thread.
            auto processing = processor->processChunk(std::move(batch), source, epoch);
            if (!ready.empty()) {
                co_await deliverInSlices(std::exchange(ready, {}), deliver);
            }
            ready = co_await std::move(processing);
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
    if (m_queuedBytes > 0) {
        // The consumer has not taken the last read yet (or the stream is full): the helper's lines
        // gather in the pipe, or its writes wait there, until it has.
        m_readingPaused = true;
        return 0;
    }
    // Read into a buffer kept for it, then copied at its size: a new 256 KiB block for every read
    // would be a mapping made and unmade each time.
    if (m_readBuffer.empty()) {
        m_readBuffer.resize(std::size_t(kReadBytes));
    }
    ssize_t count = 0;
    do {
        count = ::read(fd, m_readBuffer.data(), m_readBuffer.size());
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        return 0;
    }
    enqueue(QByteArray(m_readBuffer.data(), qsizetype(count)));
    return count;
}

void EnginePipeOutputInput::growPipe(int fd)
{
    if (::fcntl(fd, F_SETPIPE_SZ, kPipeBytes) < 0) {
        // At most what an unprivileged process may ask for; the default room is kept otherwise.
        QFile limit(u"/proc/sys/fs/pipe-max-size"_s);
        if (limit.open(QIODevice::ReadOnly)) {
            const int most = limit.readAll().trimmed().toInt();
            if (most > 0 && most < kPipeBytes) {
                ::fcntl(fd, F_SETPIPE_SZ, most);
            }
        }
    }
}

void EnginePipeOutputInput::enqueue(QByteArray chunk)
{
    m_queuedBytes += chunk.size();
    QMutexLocker locked(&m_queue->lock);
    m_queue->chunks.push_back(std::move(chunk));
    if (!m_queue->wakeSent) {
        m_queue->wakeSent = true;
        m_queue->wake.send(0);
    }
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
        m_queue->wake.finish();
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
