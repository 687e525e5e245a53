/*
 * Delivers analytics events in batches over HTTP from a thread of its own. A successful setup
 * checks the host, creates the worker and starts the thread; from then on public calls only post
 * work to the worker's event loop and return. The worker gives each entry an identity, queues it
 * and posts the queue when it is long enough or the timer fires. Posted calls run in order, so
 * identity changes fall between the right events. Destruction sends what is left, waits a limited
 * time and then aborts.
 */
#include "analytics/AnalyticsHttpClient.h"

#include "support/json/Rfc3339.h"
#include "support/log/Logger.h"
#include "support/settings/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUuid>

#include <condition_variable>
#include <mutex>

using namespace Qt::StringLiterals;

// The stored identity is found under these names in later runs. Changing them would make known
// users start again as anonymous ones.
const QString AnalyticsHttpClient::kDistinctIdKey = u"com.corvalune.analytics.distinctId"_s;
const QString AnalyticsHttpClient::kAnonymousIdKey = u"com.corvalune.analytics.anonymousId"_s;

namespace {

const cvl::Logger& logger()
{
    static const cvl::Logger log(u"Analytics"_s);
    return log;
}

QString newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

// Lives on the client's thread; every member is touched there only, except the in-flight count,
// which the destructor waits on.
class AnalyticsHttpClientWorker : public QObject {
public:
    AnalyticsHttpClientWorker(const AnalyticsHttpClient::Options& options)
        : m_options(options)
    {
    }

    // Runs as the first call on the worker's thread, because the network manager and the timer
    // have to be created on the thread that uses them. Reading the stored IDs here lets a user
    // identified in an earlier run stay identified.
    void start(QString apiKey, QUrl endpoint)
    {
        m_apiKey = std::move(apiKey);
        m_endpoint = std::move(endpoint);
        if (m_options.identityStore) {
            m_distinctId
                = m_options.identityStore->stringValue(AnalyticsHttpClient::kDistinctIdKey).value_or(QString());
            m_anonymousId
                = m_options.identityStore->stringValue(AnalyticsHttpClient::kAnonymousIdKey).value_or(QString());
        }
        m_network = new QNetworkAccessManager(this);
        m_network->setTransferTimeout(static_cast<int>(m_options.requestTimeout.count()));
        m_timer = new QTimer(this);
        m_timer->setInterval(m_options.flushInterval);
        QObject::connect(m_timer, &QTimer::timeout, this, [this] { sendQueued(); });
        m_timer->start();
    }

    void enqueueCapture(const QString& event, const QJsonObject& properties, const QDateTime& at)
    {
        QJsonObject entry {
            { u"type"_s, u"capture"_s },
            { u"event"_s, event },
            { u"distinct_id"_s, currentDistinctId() },
            { u"properties"_s, properties },
        };
        enqueue(std::move(entry), at);
    }

    void enqueueIdentify(const QString& distinctId, const QJsonObject& properties, const QDateTime& at)
    {
        // Fetched before the new ID is set, and created if there is none yet, so the entry names
        // both identities and earlier anonymous events can be linked to the user.
        const QString anonymousId = ensureAnonymousId();
        m_distinctId = distinctId;
        if (m_options.identityStore) {
            m_options.identityStore->setString(AnalyticsHttpClient::kDistinctIdKey, distinctId);
        }
        QJsonObject entry {
            { u"type"_s, u"identify"_s },
            { u"distinct_id"_s, distinctId },
            { u"anonymous_id"_s, anonymousId },
            { u"properties"_s, properties },
        };
        enqueue(std::move(entry), at);
    }

    // Entries already queued keep the IDs they were built with. The next event finds both IDs
    // empty and gets a fresh anonymous one, unrelated to the old.
    void resetIdentity()
    {
        m_distinctId.clear();
        m_anonymousId.clear();
        if (m_options.identityStore) {
            m_options.identityStore->remove(AnalyticsHttpClient::kDistinctIdKey);
            m_options.identityStore->remove(AnalyticsHttpClient::kAnonymousIdKey);
        }
    }

    void sendQueued()
    {
        if (m_queue.isEmpty() || !m_network) {
            return;
        }
        const QJsonObject body { { u"api_key"_s, m_apiKey }, { u"batch"_s, m_queue } };
        // Emptied as soon as the body is built, so entries that arrive while the request runs form
        // the next batch and none is sent twice.
        m_queue = QJsonArray();

        QNetworkRequest request(m_endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        request.setTransferTimeout(static_cast<int>(m_options.requestTimeout.count()));
        QNetworkReply* reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        // Counted before the finished handler is connected, so its decrement cannot come first.
        changeInFlight(+1);
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] {
            // Without an HTTP response the attribute is missing and reads as 0, which the range
            // check below treats as a failure.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
                // Dropped on purpose: analytics is best effort and must not pile up or retry.
                logger()
                    .debug(u"[analytics] batch dropped"_s)
                    .field(u"status"_s, status)
                    .field(u"error"_s, static_cast<int>(reply->error()));
            }
            // A reply must not be deleted inside its own signal, so its deletion waits for the
            // event loop.
            reply->deleteLater();
            changeInFlight(-1);
        });
    }

    // Replies still open are aborted, which finishes them (and so counts them down).
    void abortAll()
    {
        // No further batch may start from the timer while the open ones are being ended.
        if (m_timer) {
            m_timer->stop();
        }
        // The replies are children of the network manager, not of this object, hence the recursive
        // search.
        const auto replies = findChildren<QNetworkReply*>(Qt::FindChildrenRecursively);
        for (QNetworkReply* reply : replies) {
            if (reply->isRunning()) {
                reply->abort();
            }
        }
    }

    // Any thread but the worker's.
    void waitUntilIdle(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_inFlightMutex);
        // Returns at once when nothing is open, and gives up silently at the limit. On the
        // worker's own thread it would block the event loop that has to handle the replies it
        // waits for.
        m_inFlightChanged.wait_for(lock, limit, [this] { return m_inFlight == 0; });
    }

private:
    QString ensureAnonymousId()
    {
        // The ID is created only when first needed and then stored, so it stays the same across
        // restarts until a reset.
        if (m_anonymousId.isEmpty()) {
            m_anonymousId = newIdentifier();
            if (m_options.identityStore) {
                m_options.identityStore->setString(AnalyticsHttpClient::kAnonymousIdKey, m_anonymousId);
            }
        }
        return m_anonymousId;
    }

    QString currentDistinctId() { return m_distinctId.isEmpty() ? ensureAnonymousId() : m_distinctId; }

    void enqueue(QJsonObject entry, const QDateTime& at)
    {
        // The timestamp is the moment of the caller's call, not of sending, so waiting in the
        // queue does not shift it. The uuid is new for each entry.
        entry.insert(u"timestamp"_s, cvl::json::formatRfc3339UtcMilliseconds(at));
        entry.insert(u"uuid"_s, newIdentifier());
        m_queue.append(entry);
        // With a flushAt of 3, the third entry sends all three at once and the queue starts again
        // from empty; fewer entries wait for the timer.
        if (m_queue.size() >= m_options.flushAt) {
            sendQueued();
        }
    }

    void changeInFlight(int delta)
    {
        {
            std::lock_guard lock(m_inFlightMutex);
            m_inFlight += delta;
        }
        m_inFlightChanged.notify_all();
    }

    const AnalyticsHttpClient::Options m_options;
    QString m_apiKey;
    QUrl m_endpoint;
    QNetworkAccessManager* m_network = nullptr;
    QTimer* m_timer = nullptr;
    QJsonArray m_queue;
    QString m_distinctId;
    QString m_anonymousId;

    // This mutex guards m_inFlight, which the worker's thread changes and the destroying thread
    // reads.
    std::mutex m_inFlightMutex;
    std::condition_variable m_inFlightChanged;
    int m_inFlight = 0;
};

AnalyticsHttpClient::AnalyticsHttpClient(Options options)
    : m_options(options)
{
    m_thread.setObjectName(u"AnalyticsClient"_s);
}

AnalyticsHttpClient::~AnalyticsHttpClient()
{
    // The thread runs only after a successful setup; otherwise there is no worker to flush or
    // stop.
    if (!m_thread.isRunning()) {
        return;
    }
    // Queued behind every call posted earlier, so those events are in the batch. Blocking makes
    // sure the request is counted before the wait below looks at the count. Called from the
    // worker's own thread, this would deadlock.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->sendQueued(); }, Qt::BlockingQueuedConnection);
    m_worker->waitUntilIdle(m_options.shutdownWait);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->abortAll(); }, Qt::BlockingQueuedConnection);
    // The thread must have ended before its QThread member is destroyed, since Qt aborts the
    // program otherwise. The worker is deleted as the thread finishes.
    m_thread.quit();
    m_thread.wait();
}

QString AnalyticsHttpClient::defaultHost()
{
    return u"https://analytics.corvaluneapp.com"_s;
}

std::optional<QUrl> AnalyticsHttpClient::batchEndpoint(const QString& host)
{
    QUrl url(host, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    // The host is compared as text and no name is looked up: besides "localhost", only a literal
    // loopback IP counts. Plain http is accepted for these alone.
    const bool loopback
        = url.host().compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || QHostAddress(url.host()).isLoopback();
    if (scheme != u"https"_s && !(scheme == u"http"_s && loopback)) {
        return std::nullopt;
    }
    QString path = url.path();
    // Trailing slashes go first so that none is doubled: a path of "/api//" becomes "/api/batch",
    // and an empty one or "/" becomes "/batch".
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    url.setPath(path + u"/batch"_s);
    return url;
}

void AnalyticsHttpClient::setup(const Configuration& configuration)
{
    // The exchange lets one caller through even when several threads race. The attempt is used up
    // even if the key is empty or the host is refused, so a second call cannot correct the first.
    if (m_setupAttempted.exchange(true)) {
        return;
    }
    if (configuration.apiKey.isEmpty()) {
        return;
    }
    const QString host = configuration.host.isEmpty() ? defaultHost() : configuration.host;
    std::optional<QUrl> endpoint = batchEndpoint(host);
    if (!endpoint) {
        // Never send the project key somewhere it could be read on the way.
        logger().notice(u"[analytics] host refused: it must be an https address"_s);
        return;
    }
    m_worker = new AnalyticsHttpClientWorker(m_options);
    // The worker has no parent because Qt does not move an object that has one to another thread.
    // Its deletion therefore hangs on the thread's finished signal.
    m_worker->moveToThread(&m_thread);
    // The signal is emitted on the ending thread, and the direct connection schedules the deletion
    // there, where the worker's timer and network manager belong.
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater, Qt::DirectConnection);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, key = configuration.apiKey, url = *endpoint] { worker->start(key, url); },
        Qt::QueuedConnection);
    // Raised last: a thread that reads true can rely on m_worker being set and on start being
    // ahead of its own calls.
    m_setUp.store(true);
}

void AnalyticsHttpClient::capture(const QString& event, const QVariantMap& properties)
{
    if (!isSetUp()) {
        return;
    }
    // The JSON and the time are made on the calling thread and captured by value, so the caller
    // may change or drop its map at once.
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, event, json = QJsonObject::fromVariantMap(properties),
            at = QDateTime::currentDateTimeUtc()] { worker->enqueueCapture(event, json, at); },
        Qt::QueuedConnection);
}

void AnalyticsHttpClient::identify(const QString& distinctId, const QVariantMap& userProperties)
{
    if (!isSetUp()) {
        return;
    }
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, distinctId, json = QJsonObject::fromVariantMap(userProperties),
            at = QDateTime::currentDateTimeUtc()] { worker->enqueueIdentify(distinctId, json, at); },
        Qt::QueuedConnection);
}

void AnalyticsHttpClient::reset()
{
    if (isSetUp()) {
        // Goes through the same queue as the events, so those captured earlier keep the old
        // identity and later ones do not.
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker] { worker->resetIdentity(); }, Qt::QueuedConnection);
        return;
    }
    // Never set up in this run, but an identity from an earlier run may still be stored.
    if (m_options.identityStore) {
        m_options.identityStore->remove(kDistinctIdKey);
        m_options.identityStore->remove(kAnonymousIdKey);
    }
}

// Only asks for an early send and does not wait for it; with an empty queue nothing is posted to
// the service.
void AnalyticsHttpClient::flush()
{
    if (!isSetUp()) {
        return;
    }
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->sendQueued(); }, Qt::QueuedConnection);
}
