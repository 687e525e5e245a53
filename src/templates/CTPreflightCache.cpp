/*
 * Keeps the state of one preflight per set path, tied to a fingerprint made of the file's
 * modification time and size. prewarm takes the fingerprint, leaves a warm or warming entry of the
 * same version alone, and otherwise posts a request and records a warming entry. runRequest waits
 * for the engine and the answer, then passes a warm or failed state to storeResult, which writes
 * it only if the entry still has the fingerprint the request began with. m_storage holds the full
 * entries and m_entries just their states; both are updated before entriesChanged is emitted.
 */
#include "templates/CTPreflightCache.h"

#include "engine/client/EngineTransportError.h"
#include "engine/client/EngineTransportFailure.h"
#include "engine/client/TypedEngineClientError.h"
#include "engine/host/EngineHostInfo.h"
#include "services/FolderPaths.h"

#include "support/async/PostTask.h"
#include "support/json/DecodingError.h"
#include "support/log/Logger.h"

#include <QFile>
#include <QPointer>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;
using cvl::FolderPaths;

namespace {

const cvl::Logger& log()
{
    static const cvl::Logger logger(u"CTPreflightCache"_s);
    return logger;
}

// 2^64: the first nanosecond count that no longer fits the fingerprint's unsigned 64-bit number.
constexpr double nanosecondLimit = 18446744073709551616.0;

// The type behind an exception_ptr can only be told by rethrowing it, so the error is thrown and
// caught again here to choose its describer. The pointer must not be null.
QString describeOtherError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EngineTransportError&) {
        return engineErrorDescription(error);
    } catch (const EngineTransportFailure&) {
        return engineErrorDescription(error);
    } catch (const cvl::json::EncodingError&) {
        return engineErrorDescription(error);
    } catch (...) {
        // The engine's start errors, cancellations, decoding errors and everything else.
        return EngineHostInfo::describeError(error);
    }
}

} // namespace

// The pointer leads into this state's own value, so it must not be kept past a change or the end
// of the state. It is null while warming and after a failure.
const CTPreflightResponse* CTPreflightCache::CacheState::response() const
{
    const auto* warmState = std::get_if<Warm>(&m_value);
    return warmState != nullptr ? &warmState->response : nullptr;
}

// The three providers may be empty, as each is tested before it is called; the client is used
// without a test and must be set.
CTPreflightCache::CTPreflightCache(std::shared_ptr<CTPreflightRequesting> client, TokenProvider tokenProvider,
    EngineReadyProvider engineReadyProvider, SandboxTokenProvider sandboxTokenProvider, QObject* parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_tokenProvider(std::move(tokenProvider))
    , m_engineReadyProvider(std::move(engineReadyProvider))
    , m_sandboxTokenProvider(std::move(sandboxTokenProvider))
{
}

CTPreflightCache::~CTPreflightCache() = default;

// Hands out a copy, which later results do not change. The file is not examined here, so the entry
// may describe an earlier version of it.
std::optional<CTPreflightCache::Entry> CTPreflightCache::entry(const QString& alsPath) const
{
    const auto found = m_storage.constFind(alsPath);
    if (found == m_storage.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<QString> CTPreflightCache::fingerprint(const QString& alsPath)
{
    const QString name = FolderPaths::lastPathComponent(alsPath);
    struct stat attributes { };
    if (alsPath.isEmpty() || ::stat(QFile::encodeName(alsPath).constData(), &attributes) != 0) {
        // errno is saved before the log calls, which may change it. For an empty path stat is
        // never called, so errno means nothing and ENOENT is reported instead.
        const int code = errno;
        log()
            .error(u"[ct-preflight] fingerprint failed"_s)
            .field(u"path"_s, name)
            .privateField(u"error"_s, QString::fromLocal8Bit(std::strerror(alsPath.isEmpty() ? ENOENT : code)));
        return std::nullopt;
    }
    std::optional<QString> text = fingerprintText(static_cast<qint64>(attributes.st_mtim.tv_sec),
        static_cast<qint64>(attributes.st_mtim.tv_nsec), static_cast<qint64>(attributes.st_size));
    if (!text) {
        // No version can be told for such a time, so the file is treated like one that cannot be
        // examined rather than given a wrapped-round number.
        log()
            .error(u"[ct-preflight] fingerprint failed"_s)
            .field(u"path"_s, name)
            .privateField(u"error"_s, u"The file's modification date is out of range."_s);
    }
    return text;
}

// Gives “nanoseconds:bytes”: 1 s, 500000000 ns and 2048 bytes become “1500000000:2048”.
// Present-day counts are too large for a double to hold every digit, so the number is rounded to a
// few hundred nanoseconds; it serves to compare versions, not to recover the time.
std::optional<QString> CTPreflightCache::fingerprintText(qint64 seconds, qint64 nanoseconds, qint64 size)
{
    const double since1970 = static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9;
    const double count = since1970 * 1e9;
    // Converting a negative double, or one of 2^64 and above, to quint64 is undefined, so both are
    // refused before the cast. One second before 1970 gives -1e9 and no fingerprint.
    if (!(count >= 0.0) || count >= nanosecondLimit) {
        return std::nullopt;
    }
    // A negative size would wrap round to a huge number, so it counts as 0.
    const quint64 bytes = size > 0 ? static_cast<quint64>(size) : quint64 { 0 };
    return QString::number(static_cast<quint64>(count)) + u':' + QString::number(bytes);
}

// Maps an error to a code, a message and the flag for asking again. The flag is set for status
// 401, for missing authentication and for errors that are not a TypedEngineClientError; a
// structured failure with status 422 leaves it false.
CTPreflightCache::CacheState::Failed CTPreflightCache::failureFor(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TypedEngineClientError& clientError) {
        // The payload is read for a structured failure only, so that kind has to carry one.
        switch (clientError.kind()) {
        case TypedEngineClientError::Kind::structuredFailure:
            return { clientError.payload()->code, clientError.payload()->errorDescription(),
                clientError.statusCode() == 401 };
        case TypedEngineClientError::Kind::authenticationRequired:
            return { u"ct_preflight_auth_required"_s, clientError.message(), true };
        default: {
            const QString description = clientError.errorDescription();
            return { std::nullopt, description.isEmpty() ? u"Preflight failed."_s : description,
                clientError.statusCode() == 401 };
        }
        }
    } catch (...) {
        // Anything but the engine's own answer: it could not be started or reached.
        return { std::nullopt, describeOtherError(error), true };
    }
}

void CTPreflightCache::prewarm(const QString& templateID, const QString& alsPath)
{
    const std::optional<QString> current = fingerprint(alsPath);
    if (!current) {
        log()
            .info(u"[ct-preflight] skip prewarm — file missing"_s)
            .field(u"path"_s, FolderPaths::lastPathComponent(alsPath));
        return;
    }
    const auto existing = m_storage.constFind(alsPath);
    // A failed entry does not stop here, so calling prewarm again retries it. A changed file goes
    // on as well, even while its older version is still warming.
    if (existing != m_storage.constEnd() && existing->fingerprint == *current
        && (existing->state.isWarm() || existing->state.isWarming())) {
        return;
    }
    // Both tokens are fetched now rather than when the posted task runs, and the request keeps
    // these values to its end.
    std::optional<QString> sandboxToken = m_sandboxTokenProvider ? m_sandboxTokenProvider(alsPath) : std::nullopt;
    std::optional<QString> accessToken = m_tokenProvider ? m_tokenProvider() : std::nullopt;

    // The request starts from the event queue, after the entry below is in place, so even an
    // answer that is ready at once finds its entry.
    const quint64 serial = m_nextSerial++;
    QPointer<CTPreflightCache> self(this);
    auto request = [self, templateID, alsPath, fp = *current, sandboxToken = std::move(sandboxToken),
                       accessToken = std::move(accessToken)]() -> QCoro::Task<> {
        // The cache may be destroyed between posting and running the task; the QPointer is null by
        // then.
        if (!self) {
            co_return;
        }
        co_await self->runRequest(templateID, alsPath, fp, sandboxToken, accessToken);
    };
    cvl::postTask(this, std::move(request));

    // Replaces an entry of an older version, and with it the fingerprint that version's running
    // request is checked against.
    m_storage.insert(alsPath, Entry { alsPath, *current, CacheState::warming(), serial });
    m_entries.insert(alsPath, CacheState::warming());
    Q_EMIT entriesChanged();
    log()
        .info(u"[ct-preflight] prewarm started"_s)
        .field(u"template_id"_s, templateID)
        .field(u"path"_s, FolderPaths::lastPathComponent(alsPath))
        .field(u"fp"_s, *current);
}

// The parameters are taken by value because the coroutine outlives the call: references could
// dangle after the first suspension.
QCoro::Task<> CTPreflightCache::runRequest(QString templateID, QString alsPath, QString fingerprint,
    std::optional<QString> sandboxToken, std::optional<QString> accessToken)
{
    QPointer<CTPreflightCache> self(this);
    // Copies: the request runs to its end even when the cache goes meanwhile.
    std::shared_ptr<CTPreflightRequesting> client = m_client;
    EngineReadyProvider engineReady = m_engineReadyProvider;

    // After the try block exactly one of these two is set, so failureFor below never gets a null
    // pointer.
    std::optional<CTPreflightResponse> response;
    std::exception_ptr failure;
    try {
        if (engineReady) {
            // If this throws, the request is not sent and the error is handled like a failed
            // request.
            co_await engineReady();
        }
        response = co_await client->ctPreflight(templateID, alsPath, sandboxToken, accessToken);
    } catch (...) {
        failure = std::current_exception();
    }
    // No member may be touched after a co_await until this check has passed.
    if (!self) {
        co_return;
    }
    const QString name = FolderPaths::lastPathComponent(alsPath);
    if (response) {
        // Compares with the stored entry, not with the file on disk. If the set was prewarmed
        // again after growing from 2048 to 4096 bytes, the answer for the smaller file ends here.
        const auto current = m_storage.constFind(alsPath);
        if (current == m_storage.constEnd() || current->fingerprint != fingerprint) {
            log().info(u"[ct-preflight] discarding stale warm result"_s).field(u"path"_s, name);
            co_return;
        }
        // Both numbers are read before the response is moved into the state.
        const auto questions = static_cast<qint64>(response->questions.size());
        const qint64 askUser = response->counts.askUser;
        storeResult(alsPath, fingerprint, CacheState::warm(std::move(*response)));
        log().info(u"[ct-preflight] prewarm complete"_s).field(u"questions"_s, questions).field(u"ask_user"_s, askUser);
        co_return;
    }
    // A failure is logged even when its entry has gone or changed; storeResult then drops it.
    CacheState::Failed mapped = failureFor(failure);
    log()
        .error(u"[ct-preflight] prewarm failed"_s)
        .field(u"path"_s, name)
        .field(u"code"_s, mapped.code.value_or(u"none"_s))
        .privateField(u"error"_s, mapped.message);
    // The flag saying whether it is worth asking again once the engine is there goes with it.
    storeResult(alsPath, fingerprint, CacheState::failed(std::move(mapped)));
}

void CTPreflightCache::storeResult(const QString& alsPath, const QString& fingerprint, CacheState state)
{
    const auto current = m_storage.find(alsPath);
    // Only the version decides: an entry of the same fingerprint takes every result that arrives.
    if (current == m_storage.end() || current->fingerprint != fingerprint) {
        return;
    }
    // Copied here and moved into m_entries below, so the two lines cannot change places.
    current->state = state;
    current->task.reset();
    m_entries.insert(alsPath, std::move(state));
    Q_EMIT entriesChanged();
}

void CTPreflightCache::invalidate(const QString& alsPath)
{
    // A running request is not stopped; its result finds no entry and is dropped, unless a new
    // prewarm has since recorded the same fingerprint.
    const bool removed = m_storage.remove(alsPath) > 0;
    m_entries.remove(alsPath);
    if (removed) {
        Q_EMIT entriesChanged();
    }
    log().info(u"[ct-preflight] invalidated"_s).field(u"path"_s, FolderPaths::lastPathComponent(alsPath));
}
