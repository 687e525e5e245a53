/*
 * Checks a signed update feed and reports the outcome to a delegate and, for interactive checks,
 * to a user driver. Both entry points do nothing while m_started is false and otherwise start a
 * runCheck that nobody awaits. It calls findUpdate, which fetches the feed, then its signature,
 * verifies the bytes and only then parses them. Failures arrive in runCheck as exceptions and are
 * logged there. The updater can be destroyed while a fetch is pending, so the code after those
 * awaits works on copies or tests a QPointer first.
 */
#include "platform/linux/Updater.h"

#include "platform/linux/FeedSignature.h"
#include "support/log/Logger.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoro/QCoroNetworkReply>

namespace cvl {

using namespace Qt::StringLiterals;

namespace {

const Logger& logger()
{
    static const Logger instance(u"Updater"_s);
    return instance;
}

bool isLoopbackHost(const QString& host)
{
    return host == u"127.0.0.1" || host == u"::1" || host.compare(u"localhost", Qt::CaseInsensitive) == 0;
}

} // namespace

UpdateCheckError::UpdateCheckError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

Updater::Updater(Configuration configuration, UpdaterDelegate* delegate, UpdateUserDriver* userDriver, Fetch fetch,
    QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_delegate(delegate)
    , m_userDriver(userDriver)
    , m_fetch(std::move(fetch))
{
    if (!m_fetch) {
        m_network = new QNetworkAccessManager(this);
        // The network manager dies with the updater, but findUpdate runs on a copy of this
        // function that can outlive both. The QPointer then reads null and fetchOverNetwork
        // throws.
        QPointer<QNetworkAccessManager> network(m_network);
        m_fetch = [network](QUrl url, qint64 maxBytes) { return fetchOverNetwork(network, std::move(url), maxBytes); };
    }
}

Updater::~Updater() = default;

QUrl Updater::signatureURL(const QUrl& feedURL)
{
    QUrl url = feedURL;
    // Only the path changes, so a query stays behind it: "/feed.xml?a=1" becomes
    // "/feed.xml.sig?a=1".
    url.setPath(feedURL.path() + u".sig"_s);
    return url;
}

bool Updater::isAllowedFeedURL(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && isLoopbackHost(url.host()));
}

QCoro::Task<QByteArray> Updater::fetchOverNetwork(QPointer<QNetworkAccessManager> manager, QUrl url, qint64 maxBytes)
{
    if (!manager) {
        throw UpdateCheckError(u"The updater has ended."_s);
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(30'000);
    // Never follow a redirect from HTTPS to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(manager->get(request));
    // An answer over the limit is cut off as it arrives rather than held whole.
    auto tooLarge = std::make_shared<bool>(false);
    QNetworkReply* const raw = reply.get();
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, tooLarge, maxBytes](qint64 received, qint64) {
        if (received > maxBytes && !*tooLarge) {
            *tooLarge = true;
            raw->abort();
        }
    });
    auto finishing = qCoro(raw).waitForFinished();
    co_await std::move(finishing);
    // Tested before error(), because abort() also leaves an error on the reply and the cause would
    // read as a cancelled request.
    if (*tooLarge) {
        throw UpdateCheckError(u"The update server's answer is too large."_s);
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw UpdateCheckError(reply->errorString());
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        throw UpdateCheckError(u"The update server answered with status "_s + QString::number(status) + u"."_s);
    }
    // The redirect policy still lets a loopback http feed lead to plain http on another host, so
    // the final address is checked again.
    if (!isAllowedFeedURL(reply->url())) {
        throw UpdateCheckError(u"The update feed was redirected to an address that is not secure."_s);
    }
    // The extra byte tells a full body from one that is too long: with a limit of 100, a result of
    // 100 bytes passes and 101 fails.
    const QByteArray body = reply->read(maxBytes + 1);
    if (body.size() > maxBytes) {
        throw UpdateCheckError(u"The update server's answer is too large."_s);
    }
    co_return body;
}

QCoro::Task<std::optional<AppcastItem>> Updater::findUpdate()
{
    // The configuration and the fetch function are copied because the updater may be gone after
    // either await; from here on no member is read.
    const Configuration configuration = m_configuration;
    if (!isAllowedFeedURL(configuration.feedURL)) {
        throw UpdateCheckError(u"The update feed address is not a secure web address."_s);
    }
    const Fetch fetch = m_fetch;
    auto fetchingFeed = fetch(configuration.feedURL, kMaxFeedBytes);
    const QByteArray feed = co_await std::move(fetchingFeed);
    auto fetchingSignature = fetch(signatureURL(configuration.feedURL), kMaxSignatureBytes);
    const QByteArray signature = co_await std::move(fetchingSignature);
    // Verified over the bytes as received and before parsing, so the parser gets no feed whose
    // signature failed.
    if (!FeedSignature::verify(feed, signature, configuration.publicKey)) {
        throw UpdateCheckError(u"The update feed's signature is not valid."_s);
    }
    try {
        co_return AppcastFeed::parse(feed).newestUpdate(configuration.currentVersion);
    } catch (const AppcastError& error) {
        throw UpdateCheckError(error.message());
    }
}

void Updater::checkForUpdateInformation()
{
    // Only silent checks exclude each other; checkForUpdates can start another while one is
    // running.
    if (!m_started || m_silentCheckInFlight) {
        return;
    }
    auto check = [](QPointer<Updater> self) -> QCoro::Task<> { co_await self->runCheck(false); };
    check(this);
}

void Updater::checkForUpdates()
{
    if (!m_started) {
        return;
    }
    auto check = [](QPointer<Updater> self) -> QCoro::Task<> { co_await self->runCheck(true); };
    check(this);
}

QCoro::Task<> Updater::runCheck(bool interactive)
{
    QPointer<Updater> self(this);
    ++m_checksInFlight;
    if (!interactive) {
        m_silentCheckInFlight = true;
    }
    std::optional<AppcastItem> found;
    std::optional<QString> failure;
    // The outcome is stored rather than handled in the catch blocks: C++ forbids co_await in a
    // handler, and the bookkeeping below has to run after success and failure alike.
    try {
        auto finding = findUpdate();
        found = co_await std::move(finding);
    } catch (const UpdateCheckError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // No member may be touched before this test, since the updater may have been destroyed during
    // the fetch.
    if (!self) {
        co_return;
    }
    // Lowered before the user driver is awaited, so a message left open does not count as a check
    // in flight.
    --m_checksInFlight;
    if (!interactive) {
        m_silentCheckInFlight = false;
    }
    if (failure) {
        logger().error(u"[update] check failed"_s).field(u"interactive"_s, interactive).privateField(u"reason"_s, *failure);
        if (interactive && m_userDriver) {
            co_await m_userDriver->showCheckFailed(*failure);
        }
        co_return;
    }
    logger().info(u"[update] check finished"_s).field(u"interactive"_s, interactive).field(u"found"_s, found.has_value());
    if (m_delegate) {
        if (found) {
            m_delegate->updaterDidFindValidUpdate(*found);
        } else {
            m_delegate->updaterDidNotFindUpdate();
        }
    }
    // The driver comes last because its await may take long; no member is used after it.
    if (interactive && m_userDriver) {
        if (found) {
            co_await m_userDriver->showUpdateFound(*found);
        } else {
            co_await m_userDriver->showUpToDate(m_configuration.currentDisplayVersion);
        }
    }
}

} // namespace cvl
