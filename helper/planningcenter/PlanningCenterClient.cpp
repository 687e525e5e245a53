/*
 * Fetches service types, plans and the songs of a plan from Planning Center and turns its JSON:API
 * pages into the engine's records. A fetch makes one Session, which checks the address and
 * credentials before anything is sent; readPages() then gets a page, parses it, hands it to a
 * callback and follows its next link. Trouble at any depth is thrown as an EngineFailure. The
 * route functions at the end catch it and return it as a value, while the fetch functions let it
 * through to their caller. The time spent waiting out rate limits adds up over a Session, so it
 * covers a whole fetch and not a single page.
 */
#include "helper/planningcenter/PlanningCenterClient.h"

#include <httplib.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono;

namespace cvl::helper {

namespace {

// A service type or plan has far fewer pages than this; a Planning Center that keeps sending a next
// page is answered with a failure instead of a loop.
constexpr int maxPages = 50;
// Planning Center's largest page.
constexpr int maxPerPage = 100;
// A page is a few hundred kilobytes at most; more is not Planning Center.
constexpr std::uint64_t maxBodyBytes = 16U * 1024U * 1024U;

// A code covers several cases: this one stands for credentials that are not set as well as for a
// 401 from Planning Center, and `requestFailed` for unreadable answers, rate limits and unexpected
// statuses alike.
const QString credentialsRejected = u"pco_credentials_rejected"_s;
const QString accessDenied = u"pco_access_denied"_s;
const QString connectionFailed = u"pco_connection_failed"_s;
const QString requestTimeout = u"pco_request_timeout"_s;
const QString requestFailed = u"pco_request_failed"_s;

// `planningCenterStatus`: the status Planning Center answered with, 0 when it did not answer.
[[noreturn]] void fail(const QString& code, const QString& message, int status, int planningCenterStatus = 0)
{
    // `status` is what the engine itself answers with, apart from Planning Center's own: a 404
    // from there leaves here as 502 with `pco_status` "404".
    EngineFailure failure { status, code, message, {} };
    if (planningCenterStatus != 0) {
        failure.details.insert(u"pco_status"_s, QString::number(planningCenterStatus));
    }
    throw failure;
}

// The common way out for an answer of the wrong shape. As it does not return, the code after a
// check can use the value without an else.
[[noreturn]] void unreadable()
{
    fail(requestFailed, u"Planning Center sent an answer that could not be read."_s, 502);
}

// Decides where plain http is allowed. QUrl gives an IPv6 host without its brackets, hence the
// bare "::1"; the pattern is anchored at both ends, so a host name that merely begins like a
// loopback address does not match.
bool isLoopbackHost(const QString& host)
{
    static const QRegularExpression ipv4Loopback(u"^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"_s);
    return host == u"localhost"_s || host == u"::1"_s || ipv4Loopback.match(host).hasMatch();
}

// ---- JSON:API documents ------------------------------------------------------------------------

struct Resource {
    // Type and id together name a resource: under JSON:API a song and a key may share an id.
    QString type;
    QString id;
    QJsonObject attributes;
    QJsonObject relationships;
};

struct Page {
    std::vector<Resource> data;
    // The related records sent along with this page, by type and id. They are looked up for this
    // page's `data` alone.
    std::map<std::pair<QString, QString>, Resource> included;
    // The link as received, not yet checked; none on the last page.
    std::optional<QString> next;
};

// A member that may be missing or null, else must be an object.
QJsonObject optionalObject(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull()) {
        return {};
    }
    if (!value.isObject()) {
        unreadable();
    }
    return value.toObject();
}

// Strict about identity and lenient about the rest: a missing type or an empty id fails the whole
// page, while missing attributes or relationships become empty objects.
Resource resourceOf(const QJsonValue& value)
{
    if (!value.isObject()) {
        unreadable();
    }
    const QJsonObject object = value.toObject();
    const QJsonValue type = object.value(u"type"_s);
    const QJsonValue id = object.value(u"id"_s);
    if (!type.isString() || !id.isString() || id.toString().isEmpty()) {
        unreadable();
    }
    return { type.toString(), id.toString(), optionalObject(object.value(u"attributes"_s)),
        optionalObject(object.value(u"relationships"_s)) };
}

Page pageOf(const QByteArray& body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Valid JSON is not enough: an array at the top level is refused too.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        unreadable();
    }
    const QJsonObject root = document.object();
    const QJsonValue data = root.value(u"data"_s);
    // A list is required, so an empty list is a valid page with nothing in it, but a missing
    // `data` is a failure.
    if (!data.isArray()) {
        unreadable();
    }
    Page page;
    for (const QJsonValue& value : data.toArray()) {
        page.data.push_back(resourceOf(value));
    }
    const QJsonValue included = root.value(u"included"_s);
    if (!included.isUndefined() && !included.isNull()) {
        if (!included.isArray()) {
            unreadable();
        }
        for (const QJsonValue& value : included.toArray()) {
            Resource resource = resourceOf(value);
            // The key is built from copies before the resource is moved, since std::move moves
            // nothing until insert_or_assign() takes the value. If a resource is repeated, the
            // last one stays.
            page.included.insert_or_assign({ resource.type, resource.id }, std::move(resource));
        }
    }
    // Without a `links` object this looks into an empty one, which reads the same as a page with
    // no successor.
    const QJsonValue next = optionalObject(root.value(u"links"_s)).value(u"next"_s);
    if (next.isString()) {
        page.next = next.toString();
    } else if (!next.isUndefined() && !next.isNull()) {
        unreadable();
    }
    return page;
}

// Text attribute; missing or null is empty.
QString textOf(const QJsonObject& attributes, const QString& key)
{
    const QJsonValue value = attributes.value(key);
    if (value.isUndefined() || value.isNull()) {
        return {};
    }
    // A number or boolean here fails the fetch instead of being turned into text.
    if (!value.isString()) {
        unreadable();
    }
    return value.toString();
}

// A number attribute, which JSON:API servers may also write as decimal text; missing or null is none.
std::optional<double> numberOf(const QJsonObject& attributes, const QString& key)
{
    const QJsonValue value = attributes.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (value.isDouble()) {
        return value.toDouble();
    }
    // `ok` stays false for anything but text that parses: " 72.5 " gives 72.5, while "fast", true
    // or a list ends as unreadable.
    bool ok = false;
    const double number = value.isString() ? value.toString().trimmed().toDouble(&ok) : 0.0;
    if (!ok) {
        unreadable();
    }
    return number;
}

// Missing, null and an empty list give the same empty result, which songOf() takes as "nothing
// chosen". One element that is not text fails the whole list.
std::vector<QString> textsOf(const QJsonObject& attributes, const QString& key)
{
    const QJsonValue value = attributes.value(key);
    if (value.isUndefined() || value.isNull()) {
        return {};
    }
    if (!value.isArray()) {
        unreadable();
    }
    std::vector<QString> texts;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString()) {
            unreadable();
        }
        texts.push_back(element.toString());
    }
    return texts;
}

// The id of a to-one relationship; none when it is missing or empty.
std::optional<QString> relatedId(const Resource& resource, const QString& name)
{
    // A missing relationship passes through as an empty object and so ends as none, the same as
    // one whose `data` is null.
    const QJsonValue data = optionalObject(resource.relationships.value(name)).value(u"data"_s);
    if (data.isUndefined() || data.isNull()) {
        return std::nullopt;
    }
    // A list, as a to-many relationship has, is refused here.
    if (!data.isObject() || !data.toObject().value(u"id"_s).isString()) {
        unreadable();
    }
    return data.toObject().value(u"id"_s).toString();
}

// Null both when there is no id and when the page did not bring the resource along. The pointer
// goes into `page` and is good only as long as that page is.
const Resource* includedResource(const Page& page, const QString& type, const std::optional<QString>& id)
{
    if (!id) {
        return nullptr;
    }
    const auto found = page.included.find({ type, *id });
    return found == page.included.end() ? nullptr : &found->second;
}

// ---- HTTP --------------------------------------------------------------------------------------

QString encoded(const QString& segment)
{
    // Escapes slashes and question marks as well, so an id stays one segment of the path: "12/34"
    // becomes "12%2F34".
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

// One call's conversation with Planning Center: where it is, the credentials, and how much of the
// rate-limit wait is spent.
class Session {
public:
    // Throws before any request is made if the address or the credentials cannot be used. The
    // address is checked first, so with both wrong that is what gets reported.
    explicit Session(const PlanningCenterConfig& config)
        : m_config(config)
    {
        const QUrl url(config.apiBase.trimmed(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // User info is refused because the credentials come from the configuration, and a query or
        // fragment because target() appends a path and a query of its own.
        if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery()
            || url.hasFragment() || !(scheme == u"https"_s || (scheme == u"http"_s && isLoopbackHost(url.host())))) {
            fail(connectionFailed, u"The Planning Center address is not a valid https address."_s, 502);
        }
        m_base = url;
        m_origin = url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                       .toStdString();
        m_basePath = url.path(QUrl::FullyEncoded);
        // target() adds a path that starts with a slash, so one left here would be doubled. A bare
        // "/" ends up empty.
        while (m_basePath.endsWith(u'/')) {
            m_basePath.chop(1);
        }
        // Trimmed as in send(), so a value of blanks counts as not set.
        if (config.appId.trimmed().isEmpty() || config.secret.trimmed().isEmpty()) {
            fail(credentialsRejected,
                u"Planning Center credentials were rejected: no application ID or secret is set. Connect Planning Center in Settings."_s,
                401);
        }
    }

    // The request target for a path below /services/v2 and its encoded query.
    [[nodiscard]] std::string target(const QString& path, const QString& query) const
    {
        // Nothing is escaped here: segments must have been through encoded(). With base path
        // "/base", "/service_types" and "per_page=100" give
        // "/base/services/v2/service_types?per_page=100".
        return (m_basePath + u"/services/v2"_s + path + u'?' + query).toStdString();
    }

    // The target of a page's next link, which must stay with the API the call began with: the
    // credentials go wherever the link points.
    [[nodiscard]] std::string nextTarget(const QString& link) const
    {
        const QUrl next(link, QUrl::StrictMode);
        // A relative link has no scheme and fails. The ports are compared as written, so one
        // spelled out on a single side differs from one left out. The slash ending the prefix
        // keeps a path such as "/services/v20" from matching.
        if (!next.isValid() || next.scheme().toLower() != m_base.scheme().toLower()
            || next.host().compare(m_base.host(), Qt::CaseInsensitive) != 0 || next.port() != m_base.port()
            || !next.userInfo().isEmpty() || !next.path(QUrl::FullyEncoded).startsWith(m_basePath + u"/services/v2/"_s)) {
            unreadable();
        }
        // Keeps the path and the query, still encoded, which is the form get() sends to the origin
        // fixed at the start.
        return next.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded)
            .toStdString();
    }

    // The body of a successful answer to GET `target`, a 429 waited out and asked again.
    QByteArray get(const std::string& target)
    {
        // Only a 429 goes round again; any other status returns or throws.
        for (int attempt = 1;; ++attempt) {
            const auto [status, body, retryAfter] = send(target);
            if (status == 429) {
                const milliseconds delay = retryDelay(retryAfter);
                // Tested before sleeping, so a wait that would not fit is not begun. With a limit
                // of 60 s and 40 s already spent, a request to wait 30 s fails at once; with three
                // attempts allowed, the third 429 fails after two waits.
                if (attempt >= m_config.maxAttempts || m_waited + delay > m_config.maxRateLimitWait) {
                    // Planning Center's own wait, so the app can say when to try again.
                    EngineFailure limited { 503, requestFailed,
                        u"Planning Center is limiting requests right now. Try again in a minute."_s,
                        { { u"pco_status"_s, QString::number(status) } } };
                    // Without the header the delay is this code's own second, so it is not passed
                    // on as Planning Center's wish.
                    if (!retryAfter.empty()) {
                        // Rounded up, so the app does not come back too early: 1500 ms is reported
                        // as 2.
                        limited.details.insert(u"retry_after_seconds"_s,
                            QString::number(std::chrono::ceil<std::chrono::seconds>(delay).count()));
                    }
                    throw limited;
                }
                m_waited += delay;
                // A configuration that brings its own `wait` does the waiting in place of blocking
                // this thread.
                if (m_config.wait) {
                    m_config.wait(delay);
                } else {
                    std::this_thread::sleep_for(delay);
                }
                continue;
            }
            if (status == 401) {
                fail(credentialsRejected,
                    u"Planning Center credentials were rejected. Check the application ID and secret in Settings."_s,
                    401, status);
            }
            if (status == 403) {
                fail(accessDenied, u"Planning Center credentials were rejected: this account has no Services access."_s,
                    403, status);
            }
            // Passed on as 502 and not as 404; the original status remains in `pco_status`.
            if (status == 404) {
                fail(requestFailed, u"Planning Center has no such service type or plan, or this account cannot see it."_s,
                    502, status);
            }
            // Redirects end here as well: send() does not follow them, so a 302 is reported as a
            // failure.
            if (status < 200 || status >= 300) {
                fail(requestFailed,
                    u"Planning Center could not answer the request (HTTP %1)."_s.arg(status), 502, status);
            }
            return body;
        }
    }

private:
    struct Reply {
        int status = 0;
        QByteArray body;
        // The header as received, empty when there was none.
        std::string retryAfter;
    };

    // Makes one request with a client of its own and returns whatever status came back, leaving
    // get() to judge it. It throws only when no complete answer arrived.
    Reply send(const std::string& target)
    {
        httplib::Client client(m_origin);
        client.set_connection_timeout(m_config.timeout);
        client.set_read_timeout(m_config.timeout);
        client.set_write_timeout(m_config.timeout);
        // A redirect would carry the credentials wherever it points.
        client.set_follow_location(false);
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        client.enable_server_certificate_verification(true);
#endif
        client.set_basic_auth(m_config.appId.trimmed().toStdString(), m_config.secret.trimmed().toStdString());
        const httplib::Headers headers { { "Accept", "application/json" }, { "User-Agent", "CorvaluneEngine" } };
        bool tooLarge = false;
        const auto started = steady_clock::now();
        const httplib::Result result = client.Get(target, headers, [&](std::uint64_t received, std::uint64_t) {
            // Returning false makes the library give up the transfer, and the flag tells
            // failTransfer() why. A body of exactly 16 MiB (16,777,216 bytes) still passes; one
            // byte more stops it.
            tooLarge = received > maxBodyBytes;
            return !tooLarge;
        });
        // Empty when the exchange itself failed; a 500 is still a result and goes back as a Reply.
        if (!result) {
            failTransfer(result.error(), tooLarge, steady_clock::now() - started);
        }
        return { result->status, QByteArray::fromStdString(result->body), result->get_header_value("Retry-After") };
    }

    [[noreturn]] void failTransfer(httplib::Error error, bool tooLarge, steady_clock::duration elapsed) const
    {
        // Comes first: a transfer stopped for its size reaches here as just another library error
        // and would get the general message.
        if (tooLarge) {
            unreadable();
        }
        // The cases need no break, since fail() does not return.
        switch (error) {
        case httplib::Error::Read:
        case httplib::Error::Write:
            // The library reports a read that timed out as a failed read; the time tells them apart.
            if (elapsed >= m_config.timeout * 9 / 10) {
                // With a timeout of 20 s, a read that fails after 18 s or more counts as timed out
                // and one that fails after 3 s as a lost connection. The tenth of slack allows for
                // an error that comes a little before the full time.
                fail(requestTimeout, u"Planning Center did not answer in time. Try again in a moment."_s, 504);
            }
            fail(connectionFailed, u"The connection to Planning Center was lost. Try again in a moment."_s, 502);
        case httplib::Error::SSLConnection:
        case httplib::Error::SSLLoadingCerts:
        case httplib::Error::SSLServerVerification:
            fail(connectionFailed, u"Could not open a secure connection to Planning Center."_s, 502);
        case httplib::Error::Connection:
        case httplib::Error::ConnectionTimeout:
        case httplib::Error::BindIPAddress:
            fail(connectionFailed, u"Could not reach Planning Center. Check your internet connection and try again."_s,
                502);
        default:
            fail(requestFailed, u"The request to Planning Center failed."_s, 502);
        }
    }

    // Retry-After in seconds or as an HTTP date; a 429 without one waits a second. Whatever the
    // service says, the wait is at most a day: more is as good as never to every caller (they give up
    // beyond PlanningCenterConfig::maxRateLimitWait), and a number of seconds near the largest
    // integer would overflow into a wait that passed every bound.
    static milliseconds retryDelay(const std::string& header)
    {
        constexpr qint64 longest = 24 * 60 * 60 * 1000;
        const QString value = QString::fromStdString(header).trimmed();
        bool ok = false;
        const qint64 seconds = value.toLongLong(&ok);
        if (ok) {
            // Clamped before the multiplication, which therefore cannot overflow: "30" gives
            // 30,000 ms, "-5" gives 0 and "200000" is cut to 86,400 s.
            return milliseconds(std::clamp<qint64>(seconds, 0, longest / 1000) * 1000);
        }
        // Digits that did not parse are a number too large for 64 bits. Without this case it would
        // fall through to the one-second default and turn the longest wait into the shortest.
        if (!value.isEmpty() && std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); })) {
            return milliseconds(longest);
        }
        const QDateTime when = QDateTime::fromString(value, Qt::RFC2822Date);
        if (when.isValid()) {
            // A date already past gives a wait of zero: the request is repeated at once but still
            // uses up an attempt.
            return milliseconds(std::clamp<qint64>(QDateTime::currentDateTimeUtc().msecsTo(when), 0, longest));
        }
        // Reached with no header, or with one that is neither a number nor a date.
        return milliseconds(1000);
    }

    // A reference, so the configuration has to outlive the Session; the fetch functions pass on
    // the one their caller holds for the length of the call.
    const PlanningCenterConfig& m_config;
    QUrl m_base;
    std::string m_origin;
    // Percent-encoded and without a trailing slash, so it is empty for an address without a path.
    QString m_basePath;
    // The total over the pages of a fetch, not reset between requests, which keeps many short
    // waits within the same limit.
    milliseconds m_waited { 0 };
};

// Reads `target` and the pages after it, handing each to `onPage` until it returns false or no page
// follows.
template <typename OnPage> void readPages(Session& session, std::string target, OnPage onPage)
{
    // At 100 entries to a page this allows 5,000 of them.
    for (int read = 0; read < maxPages; ++read) {
        const Page page = pageOf(session.get(target));
        // The callback runs before the link is looked at, so the last page is handed over too.
        // When it returns false, reading ends normally even if more pages exist.
        if (!onPage(page) || !page.next) {
            return;
        }
        target = session.nextTarget(*page.next);
    }
    // More pages were still announced at the limit. Failing keeps a cut-off list from passing for
    // a complete one.
    unreadable();
}

// Joins a plan item with its song, arrangement and key from the same page. A related record that
// did not come along is no failure: its fields fall back to the item's or stay unset.
EnginePlanSong songOf(const Resource& item, const Page& page)
{
    const Resource* song = includedResource(page, u"Song"_s, relatedId(item, u"song"_s));
    // Kept apart from the lookup because the id goes into the record even when the arrangement
    // itself was not included.
    const std::optional<QString> arrangementId = relatedId(item, u"arrangement"_s);
    const Resource* arrangement = includedResource(page, u"Arrangement"_s, arrangementId);
    const Resource* key = includedResource(page, u"Key"_s, relatedId(item, u"key"_s));

    EnginePlanSong record;
    // The song's own title is what its stems folder is named after; the item's is the plan's wording.
    record.title = song ? textOf(song->attributes, u"title"_s) : QString();
    // Also covers a song whose title is only blanks.
    if (record.title.trimmed().isEmpty()) {
        record.title = textOf(item.attributes, u"title"_s);
    }
    // The key the plan chose for the song, else the arrangement key's starting key.
    record.key = textOf(item.attributes, u"key_name"_s).trimmed();
    if (record.key.isEmpty() && key) {
        record.key = textOf(key->attributes, u"starting_key"_s).trimmed();
    }
    if (arrangement) {
        // A tempo of zero or less is treated as not given, which leaves the record's field as it
        // was.
        if (const auto bpm = numberOf(arrangement->attributes, u"bpm"_s); bpm && *bpm > 0) {
            record.bpm = bpm;
        }
        if (const QString meter = textOf(arrangement->attributes, u"meter"_s).trimmed(); !meter.isEmpty()) {
            record.timeSignature = meter;
        }
    }
    const std::optional<double> arrangementLength
        = arrangement ? numberOf(arrangement->attributes, u"length"_s) : std::nullopt;
    const std::optional<double> itemLength = numberOf(item.attributes, u"length"_s);
    // The arrangement's length comes first, and the first value of at least one second wins, with
    // its fraction dropped: an arrangement of 0 and an item of 245.8 give 245.
    for (const auto& length : { arrangementLength, itemLength }) {
        if (length && *length >= 1) {
            record.length = static_cast<qint64>(*length);
            break;
        }
    }
    // The plan's own order of the song's sections wins over the arrangement's.
    std::vector<QString> sections = textsOf(item.attributes, u"custom_arrangement_sequence"_s);
    // An empty sequence on the plan counts as no choice, not as a song without sections.
    if (sections.empty() && arrangement) {
        sections = textsOf(arrangement->attributes, u"sequence"_s);
    }
    if (!sections.empty()) {
        record.sections = std::move(sections);
    }
    // Both fields carry the plan item's id; the song and the arrangement have theirs below.
    record.pcoItemID = item.id;
    record.serviceItemID = item.id;
    record.pcoSongID = relatedId(item, u"song"_s);
    record.pcoArrangementID = arrangementId;
    return record;
}

// Turns what a fetch throws into a returned value, so that a route gets either an answer or a
// failure. An EngineFailure is caught first and keeps its status, code and details; any other
// standard exception becomes a general 502, and its own text is not passed on.
OrFailure<QJsonObject> guarded(const std::function<QJsonObject()>& answer)
{
    try {
        return answer();
    } catch (const EngineFailure& failure) {
        return failure;
    } catch (const std::exception&) {
        return EngineFailure { 502, requestFailed, u"The request to Planning Center failed."_s, {} };
    }
}

} // namespace

// ---- Config --------------------------------------------------------------------------

QString PlanningCenterConfig::defaultApiBase()
{
    // Ends without a path, as Session adds "/services/v2" itself.
    return u"https://api.planningcenteronline.com"_s;
}

// Succeeds even when nothing is set: empty credentials stay empty and are reported by the first
// Session made with them, so the engine can start without them.
PlanningCenterConfig PlanningCenterConfig::fromEnvironment(const std::map<std::string, std::string>& environment)
{
    const auto value = [&](const char* key) {
        const auto found = environment.find(key);
        return found == environment.end() ? QString() : QString::fromStdString(found->second).trimmed();
    };
    PlanningCenterConfig config;
    // A blank value counts as unset and leaves the address the configuration starts out with.
    if (const QString base = value("CORVALUNE_PLANNING_CENTER_API_BASE"); !base.isEmpty()) {
        config.apiBase = base;
    }
    config.appId = value("PCO_APP_ID");
    config.secret = value("PCO_SECRET");
    return config;
}

// ---- Records -----------------------------------------------------------------------------------

std::vector<EngineServiceType> fetchServiceTypes(const PlanningCenterConfig& config)
{
    // Made anew for this fetch, so no waiting time is carried over from an earlier one.
    Session session(config);
    std::vector<EngineServiceType> types;
    readPages(session, session.target(u"/service_types"_s, u"per_page=%1"_s.arg(maxPerPage)), [&](const Page& page) {
        for (const Resource& type : page.data) {
            types.push_back({ type.id, textOf(type.attributes, u"name"_s) });
        }
        // Asks for more until no page follows; a partial list is not returned, because a failure
        // on a later page throws.
        return true;
    });
    return types;
}

std::vector<EnginePlan> fetchPlans(
    const PlanningCenterConfig& config, const QString& serviceTypeId, EnginePlanFilter filter, int count)
{
    // The result is both the page size and the most plans returned: 0 becomes 1, and 500 becomes
    // 100.
    count = std::clamp(count, 1, maxPerPage);
    // Planning Center lists plans by id unless asked for date order.
    QString query;
    switch (filter) {
    case EnginePlanFilter::upcoming:
        // Ascending, so that cutting at `count` keeps the nearest dates; the other two orders have
        // a minus sign, which reverses them and keeps the latest.
        query = u"filter=future&order=sort_date"_s;
        break;
    case EnginePlanFilter::past:
        query = u"filter=past&order=-sort_date"_s;
        break;
    case EnginePlanFilter::all:
        query = u"order=-sort_date"_s;
        break;
    }
    Session session(config);
    std::vector<EnginePlan> plans;
    const QString path = u"/service_types/"_s + encoded(serviceTypeId) + u"/plans"_s;
    readPages(session, session.target(path, query + u"&per_page=%1"_s.arg(count)), [&](const Page& page) {
        for (const Resource& plan : page.data) {
            // Guards against a page with more entries than were asked for.
            if (static_cast<int>(plans.size()) == count) {
                break;
            }
            plans.push_back({ plan.id, textOf(plan.attributes, u"title"_s), textOf(plan.attributes, u"sort_date"_s),
                textOf(plan.attributes, u"dates"_s) });
        }
        // With a count of 25, a full first page ends the reading after one request even if it has
        // a next link; a shorter page leads on to the next.
        return static_cast<int>(plans.size()) < count;
    });
    return plans;
}

std::vector<EnginePlanSong> fetchPlanSongs(
    const PlanningCenterConfig& config, const QString& serviceTypeId, const QString& planId)
{
    Session session(config);
    std::vector<EnginePlanSong> songs;
    const QString path = u"/service_types/"_s + encoded(serviceTypeId) + u"/plans/"_s + encoded(planId) + u"/items"_s;
    // Asks for the related records in the same answer, so songOf() finds them in the page and
    // makes no requests of its own.
    const QString query = u"include=song,arrangement,key&per_page=%1"_s.arg(maxPerPage);
    readPages(session, session.target(path, query), [&](const Page& page) {
        for (const Resource& item : page.data) {
            // Headers, media and plain items are not songs.
            if (textOf(item.attributes, u"item_type"_s) == u"song"_s) {
                // Has to happen while the page is at hand, since its included records go away with
                // it. Songs keep the order in which the items arrive.
                songs.push_back(songOf(item, page));
            }
        }
        return true;
    });
    return songs;
}

// ---- Routes ------------------------------------------------------------------------------------

OrFailure<QJsonObject> serviceTypesAnswer(const PlanningCenterConfig& config)
{
    // The fetch runs inside the guard, so a refusal by Session's constructor is returned as a
    // failure as well.
    return guarded([&] {
        QJsonArray types;
        for (const EngineServiceType& type : fetchServiceTypes(config)) {
            types.append(type.toJson());
        }
        return QJsonObject { { u"service_types"_s, types } };
    });
}

OrFailure<QJsonObject> plansAnswer(
    const PlanningCenterConfig& config, const QString& serviceTypeId, const QString& filter, const QString& count)
{
    // No filter means upcoming plans, while an unknown one is answered with 400 before Planning
    // Center is contacted.
    const std::optional<EnginePlanFilter> chosen
        = filter.isEmpty() ? std::optional(EnginePlanFilter::upcoming) : enginePlanFilterFromRawValue(filter);
    if (!chosen) {
        return EngineFailure { 400, u"invalid_filter"_s, u"The filter must be future, past or all."_s, {} };
    }
    bool countOK = false;
    // Text that is no number gives the default of 25, but a number out of range is left to
    // fetchPlans() to clamp: "abc" asks for 25 plans, "0" for 1 and "300" for 100.
    const int asked = count.trimmed().toInt(&countOK);
    return guarded([&] {
        QJsonArray plans;
        for (const EnginePlan& plan : fetchPlans(config, serviceTypeId, *chosen, countOK ? asked : 25)) {
            plans.append(plan.toJson());
        }
        return QJsonObject { { u"plans"_s, plans } };
    });
}

OrFailure<QJsonObject> planSongsAnswer(
    const PlanningCenterConfig& config, const QString& serviceTypeId, const QString& planId)
{
    // The list is built only after the whole fetch has succeeded, so a failure on a later page
    // yields no songs at all.
    return guarded([&] {
        QJsonArray songs;
        for (const EnginePlanSong& song : fetchPlanSongs(config, serviceTypeId, planId)) {
            songs.append(song.toJson());
        }
        return QJsonObject { { u"songs"_s, songs } };
    });
}

} // namespace cvl::helper
