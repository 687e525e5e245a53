/*
 * Serves a hand-written JSON:API imitation of a planning service over HTTP, from configured
 * service types, plans and items. Each route first passes a shared admission step that records the
 * request, may stall it, and checks credentials and scenario refusals; only then does it build
 * JSON texts and hand them to a common paging step that writes the reply. The route handlers and
 * the object share one state block, whose mutex covers the parts that change at run time. The text
 * helpers build JSON by concatenation, so what they receive must already be escaped or be finished
 * JSON. Shutting down wakes stalled replies and must precede stopping the server.
 */
#include "planningcenter-standin/service/PlanningCenterStandin.h"
#include "standin-common/StandinHttp.h"

#include <httplib.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace cvl::standin {

struct PlanningCenterStandin::State {
    PlanningCenterStandinOptions options;
    // Guards `stopping`, `requests` and `options.scenarios`, which change while requests are
    // answered. The rest of `options` is fixed once the constructor ends, so the routes read
    // service types and the page limit without the lock; code that changes those later would have
    // to lock in the routes too.
    mutable std::mutex mutex;
    std::condition_variable wake;
    // Set by shutdown() and never cleared, so a stall that starts afterwards ends at once.
    bool stopping = false;
    std::vector<std::string> requests;
};

namespace {

std::string quoted(const std::string& text)
{
    return "\"" + jsonEscaped(text) + "\"";
}

std::string quotedOrNull(const std::string& text)
{
    return text.empty() ? std::string("null") : quoted(text);
}

// Twelve significant digits in the shortest form, so 72.0 is written as 72 and 72.5 as 72.5.
// QByteArray::number ignores the system locale and writes a point, as JSON needs, where a locale's
// decimal comma would split the value.
std::string number(double value)
{
    return QByteArray::number(value, 'g', 12).toStdString();
}

std::string stringArray(const std::vector<std::string>& texts)
{
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out += (i ? "," : "") + quoted(texts[i]);
    }
    return out + "]";
}

// Joins parts that are finished JSON and does not escape them; use stringArray() for plain texts.
std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out += (i ? "," : "") + parts[i];
    }
    return out;
}

// Gives the whole relationship object: type "Song" with id 7 becomes
// {"data":{"type":"Song","id":"7"}}, and an empty id becomes {"data":null}. `type` goes in
// unescaped, so pass a plain literal.
std::string relationship(const char* type, const std::string& id)
{
    return id.empty() ? std::string(R"({"data":null})")
                      : std::string(R"({"data":{"type":")") + type + R"(","id":)" + quoted(id) + "}}";
}

// The status goes out twice, as the HTTP status and as a string inside the error object, since
// JSON:API wants text there. It only fills the response; the caller still has to return.
void sendErrors(httplib::Response& response, int status, const char* title, const std::string& detail)
{
    response.status = status;
    response.set_content(R"({"errors":[{"status":")" + std::to_string(status) + R"(","title":)" + quoted(title)
            + R"(,"detail":)" + quoted(detail) + "}]}",
        "application/vnd.api+json");
}

std::string queryEncoded(const std::string& text)
{
    std::string out;
    // The bytes are taken as unsigned because std::isalnum is undefined for negative values, and a
    // sign-extended char would print as more than two hex digits. UTF-8 is encoded byte by byte: a
    // space becomes %20 and é becomes %C3%A9.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the terminating zero.
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

// A whole number parameter, or `fallback` when it is missing or not one.
int intParam(const httplib::Request& request, const char* key, int fallback)
{
    if (!request.has_param(key)) {
        return fallback;
    }
    try {
        std::size_t used = 0;
        const std::string value = request.get_param_value(key);
        const int parsed = std::stoi(value, &used);
        // std::stoi stops at the first character that is not a digit, so "12x" parses as 12 with
        // `used` 2 against a length of 3 and gives the fallback. Empty, non-numeric and
        // out-of-range texts throw and end in the catch below.
        return used == value.size() ? parsed : fallback;
    } catch (...) {
        return fallback;
    }
}

// One page of `resources` (JSON texts) as a JSON:API document, with links.next when more follow.
// `includedFor` gives the included resources of the page's resources.
void sendPage(const httplib::Request& request, httplib::Response& response, int maxPerPage,
    const std::vector<std::string>& resources,
    const std::function<std::string(std::size_t first, std::size_t end)>& includedFor = {})
{
    // A per_page of 0 or less becomes 1, so following links.next always moves forward.
    // `maxPerPage` must be at least 1, as std::clamp needs its bounds in order.
    const int perPage = std::clamp(intParam(request, "per_page", 25), 1, maxPerPage);
    const auto offset = static_cast<std::size_t>(std::max(intParam(request, "offset", 0), 0));
    // Both ends are cut to the list. With 60 resources and 25 per page, offset 25 gives 25 to 50
    // and a next offset of 50, offset 50 gives 50 to 60 with no next, and offset 500 gives an
    // empty page at 60.
    const std::size_t first = std::min(offset, resources.size());
    const std::size_t end = std::min(first + static_cast<std::size_t>(perPage), resources.size());

    // Links are built on the Host header the client sent, so they lead back to whatever address
    // and port it used.
    const std::string origin = "http://" + request.get_header_value("Host");
    // Repeats every query parameter except the offset, so filter, order, include and per_page
    // survive from page to page. Dropping the old offset keeps the link from carrying two.
    const auto link = [&](std::size_t at) {
        std::string query;
        for (const auto& [key, value] : request.params) {
            if (key != "offset") {
                query += (query.empty() ? "" : "&") + queryEncoded(key) + "=" + queryEncoded(value);
            }
        }
        query += (query.empty() ? "" : "&") + std::string("offset=") + std::to_string(at);
        return origin + request.path + "?" + query;
    };
    std::vector<std::string> page(resources.begin() + static_cast<std::ptrdiff_t>(first),
        resources.begin() + static_cast<std::ptrdiff_t>(end));
    // `links` and `meta` are left without their closing braces so that a next entry can still be
    // appended; the final concatenation closes them.
    std::string links = R"("links":{"self":)" + quoted(link(first));
    std::string meta = R"("meta":{"total_count":)" + std::to_string(resources.size()) + R"(,"count":)"
        + std::to_string(page.size());
    if (end < resources.size()) {
        links += R"(,"next":)" + quoted(link(end));
        meta += R"(,"next":{"offset":)" + std::to_string(end) + "}";
    }
    // The callback gets positions in the full list, not in the page, so its own data must be in
    // the same order as `resources`.
    const std::string included = includedFor ? includedFor(first, end) : std::string();
    response.status = 200;
    response.set_content("{" + links + R"(},"data":[)" + joined(page) + R"(],"included":[)" + included + "]," + meta
            + "}}",
        "application/vnd.api+json");
}

QDateTime planDate(const PlanningCenterPlan& plan)
{
    // Worked out from the current UTC day at each call, so a plan's date moves along as the
    // process runs past midnight. A plan with offset 0 counts as future before 09:00 UTC and as
    // past after it.
    return QDateTime(QDateTime::currentDateTimeUtc().date().addDays(plan.offsetDays), QTime(9, 0), QTimeZone::utc());
}

std::string planJson(const PlanningCenterPlan& plan)
{
    const QDateTime date = planDate(plan);
    // The C locale keeps month names in English whatever the machine's language is.
    const std::string dates = QLocale::c().toString(date.date(), QStringLiteral("MMMM d, yyyy")).toStdString();
    return R"({"type":"Plan","id":)" + quoted(plan.id) + R"(,"attributes":{"title":)" + quotedOrNull(plan.title)
        + R"(,"series_title":null,"dates":)" + quoted(dates) + R"(,"short_dates":)"
        + quoted(QLocale::c().toString(date.date(), QStringLiteral("MMMM d")).toStdString()) + R"(,"sort_date":)"
        + quoted(date.toString(Qt::ISODate).toStdString()) + R"(,"items_count":)" + std::to_string(plan.items.size())
        + "}}";
}

// `sequence` is the item's place in the plan counted from 1. Song, arrangement and key are written
// as relationships with null data when their id is empty, so the fields are present for headers
// and media too.
std::string itemJson(const PlanningCenterItem& item, std::size_t sequence, const std::string& planId)
{
    return R"({"type":"Item","id":)" + quoted(item.id) + R"(,"attributes":{"title":)" + quoted(item.title)
        + R"(,"item_type":)" + quoted(item.itemType) + R"(,"sequence":)" + std::to_string(sequence)
        + R"(,"key_name":)" + quotedOrNull(item.keyName) + R"(,"length":)" + std::to_string(item.length)
        + R"(,"service_position":"during","custom_arrangement_sequence":[]},"relationships":{"plan":)"
        + relationship("Plan", planId) + R"(,"song":)" + relationship("Song", item.songId) + R"(,"arrangement":)"
        + relationship("Arrangement", item.arrangementId) + R"(,"key":)" + relationship("Key", item.keyId) + "}}";
}

std::vector<std::string> shortSequence(const std::vector<std::string>& sequence)
{
    std::vector<std::string> out;
    for (const std::string& section : sequence) {
        std::string letters;
        for (std::size_t i = 0; i < section.size(); ++i) {
            // Takes the first character of each word, where a space or a hyphen starts a new one:
            // "Verse 1" gives "V1" and "Pre-Chorus" gives "PC". One entry is written per section,
            // even for an empty one, so both sequences keep the same length.
            if (i == 0 || section[i - 1] == ' ' || section[i - 1] == '-') {
                letters += section[i];
            }
        }
        out.push_back(letters);
    }
    return out;
}

// The included resources of `items`, each once, of the types `include` names.
std::string includedJson(const std::vector<PlanningCenterItem>& items, const std::set<std::string>& include)
{
    std::vector<std::string> out;
    std::set<std::string> written;
    // The key is the type and the id together, so a song and an arrangement with the same id are
    // both written. When several items share a song, the first item's values are the ones sent.
    const auto add = [&](const std::string& key, const std::string& json) {
        if (written.insert(key).second) {
            out.push_back(json);
        }
    };
    for (const PlanningCenterItem& item : items) {
        if (include.count("song") && !item.songId.empty()) {
            add("Song/" + item.songId,
                R"({"type":"Song","id":)" + quoted(item.songId) + R"(,"attributes":{"title":)" + quoted(item.songTitle)
                    + R"(,"ccli_number":null}})");
        }
        if (include.count("arrangement") && !item.arrangementId.empty()) {
            add("Arrangement/" + item.arrangementId,
                R"({"type":"Arrangement","id":)" + quoted(item.arrangementId) + R"(,"attributes":{"name":)"
                    + quoted(item.arrangementName) + R"(,"bpm":)" + (item.bpm ? number(*item.bpm) : "null")
                    + R"(,"meter":)" + quotedOrNull(item.meter) + R"(,"length":)"
                    + std::to_string(item.arrangementLength) + R"(,"sequence":)" + stringArray(item.sequence)
                    + R"(,"sequence_short":)" + stringArray(shortSequence(item.sequence)) + "}}");
        }
        if (include.count("key") && !item.keyId.empty()) {
            add("Key/" + item.keyId,
                R"({"type":"Key","id":)" + quoted(item.keyId) + R"(,"attributes":{"name":"Default","starting_key":)"
                    + quotedOrNull(item.startingKey) + "}}");
        }
    }
    return joined(out);
}

std::set<std::string> includeParam(const httplib::Request& request)
{
    std::set<std::string> names;
    const std::string value = request.get_param_value("include");
    std::size_t start = 0;
    while (start <= value.size()) {
        // Without another comma, find() gives npos and the minimum turns it into the end of the
        // text. For "song,key" the pieces are 0 to 4 and 5 to 8, then `start` is 9 and the loop
        // ends. Empty pieces, as in "song,,key", are skipped, and a missing parameter gives an
        // empty set.
        const std::size_t comma = std::min(value.find(',', start), value.size());
        if (comma > start) {
            names.insert(value.substr(start, comma - start));
        }
        start = comma + 1;
    }
    return names;
}

} // namespace

PlanningCenterStandin::PlanningCenterStandin(PlanningCenterStandinOptions options)
    : m_state(std::make_shared<State>())
{
    m_state->options = std::move(options);
}

PlanningCenterStandin::~PlanningCenterStandin()
{
    // Lets stalled handlers go even when the owner did not call shutdown(); a second call does no
    // harm.
    shutdown();
}

void PlanningCenterStandin::shutdown()
{
    {
        // The flag is set under the mutex so that a handler that has just tested it and is about
        // to sleep cannot miss the notification.
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
}

// Replaces all switches at once, including what is left of the 429 count. Turning `stallReplies`
// off does not wake replies already waiting, because their wait looks only at `stopping`.
void PlanningCenterStandin::setScenarios(const PlanningCenterScenarios& scenarios)
{
    std::lock_guard lock(m_state->mutex);
    m_state->options.scenarios = scenarios;
}

// Returns a copy; its `rateLimitedRequests` is what remains, as each refusal counts it down.
PlanningCenterScenarios PlanningCenterStandin::scenarios() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->options.scenarios;
}

std::vector<std::string> PlanningCenterStandin::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

void PlanningCenterStandin::registerRoutes(httplib::Server& server)
{
    // The handlers hold the shared pointer by value, so the state lives as long as the server
    // keeps them.
    const std::shared_ptr<State> state = m_state;

    // Everything every route does first: recording, the stall, the credentials and the refusals.
    // True when the route may answer.
    const auto admitted = [state](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(state->mutex);
        // Recorded before any check, so refused and stalled requests appear in requests() as well.
        state->requests.push_back(request.target);
        if (state->options.scenarios.stallReplies) {
            // Waiting releases the mutex, so other requests, setScenarios() and shutdown() can go
            // on meanwhile. The switches below are read after the wait and so reflect changes made
            // during it.
            state->wake.wait_for(lock, state->options.stallDelay, [&] { return state->stopping; });
        }
        const PlanningCenterStandinOptions& options = state->options;
        const std::string header = request.get_header_value("Authorization");
        const std::string prefix = "Basic ";
        // A missing header or another scheme leaves `given` empty, which cannot match because the
        // expected text always holds a colon.
        const std::string given = header.rfind(prefix, 0) == 0
            ? QByteArray::fromBase64(QByteArray::fromStdString(header.substr(prefix.size()))).toStdString()
            : std::string();
        // The scenario file's words, read afresh for each request.
        QByteArray switched;
        if (!options.scenarioFile.empty()) {
            QFile file(QString::fromStdString(options.scenarioFile));
            if (file.open(QIODevice::ReadOnly)) {
                // Only the first 4096 bytes count. Words are found as plain substrings, so their
                // separators and order do not matter.
                switched = file.read(4096);
            }
        }
        const auto switchedOn = [&switched](const char* word) { return switched.contains(word); };
        // The order of the refusals matters: 401 comes before 403 and 403 before 429, so a request
        // with wrong credentials does not use up one of the rate-limited ones.
        if (options.scenarios.rejectCredentials || switchedOn("reject-credentials")
            || given != options.appId + ":" + options.secret) {
            sendErrors(response, 401, "Unauthorized", "The application id and secret were not accepted.");
            return false;
        }
        if (options.scenarios.denyAccess || switchedOn("deny-access")) {
            sendErrors(response, 403, "Forbidden", "This account has no access to Services.");
            return false;
        }
        if (state->options.scenarios.rateLimitedRequests > 0 || switchedOn("rate-limit")) {
            // The scenario file can lead here with the count already at 0, so it is kept from
            // going negative. With a count of 2 and no file, two requests are refused and the
            // third is answered.
            state->options.scenarios.rateLimitedRequests = std::max(0, state->options.scenarios.rateLimitedRequests - 1);
            response.set_header("Retry-After", std::to_string(options.scenarios.retryAfterSeconds));
            sendErrors(response, 429, "Too Many Requests", "Rate limit exceeded.");
            return false;
        }
        return true;
    };
    // The returned pointer leads into the shared state and stays valid because the service types
    // are not changed after construction.
    const auto serviceType = [state](const std::string& id) -> const PlanningCenterServiceType* {
        for (const PlanningCenterServiceType& type : state->options.serviceTypes) {
            if (type.id == id) {
                return &type;
            }
        }
        return nullptr;
    };

    server.Get("/services/v2/service_types", [state, admitted](const httplib::Request& request, httplib::Response& response) {
        if (!admitted(request, response)) {
            return;
        }
        std::vector<std::string> types;
        for (std::size_t i = 0; i < state->options.serviceTypes.size(); ++i) {
            const PlanningCenterServiceType& type = state->options.serviceTypes[i];
            types.push_back(R"({"type":"ServiceType","id":)" + quoted(type.id) + R"(,"attributes":{"name":)"
                + quoted(type.name) + R"(,"archived_at":null,"sequence":)" + std::to_string(i) + "}}");
        }
        sendPage(request, response, state->options.maxPerPage, types);
    });

    server.Get(R"(/services/v2/service_types/([^/]+)/plans)",
        [state, admitted, serviceType](const httplib::Request& request, httplib::Response& response) {
            if (!admitted(request, response)) {
                return;
            }
            const PlanningCenterServiceType* type = serviceType(request.matches[1]);
            if (!type) {
                sendErrors(response, 404, "Not Found", "No service type with that id.");
                return;
            }
            const std::string filter = request.get_param_value("filter");
            const std::string order = request.get_param_value("order");
            if ((!filter.empty() && filter != "future" && filter != "past")
                || (!order.empty() && order != "sort_date" && order != "-sort_date")) {
                sendErrors(response, 400, "Bad Request", "Unknown filter or order.");
                return;
            }
            const QDateTime now = QDateTime::currentDateTimeUtc();
            std::vector<const PlanningCenterPlan*> chosen;
            for (const PlanningCenterPlan& plan : type->plans) {
                const bool upcoming = planDate(plan) >= now;
                // For "future" the left side is true and keeps upcoming plans; for "past" it is
                // false and keeps the others. Any other filter was refused above.
                if (filter.empty() || (filter == "future") == upcoming) {
                    chosen.push_back(&plan);
                }
            }
            // Planning Center's own order is by id; date order only when asked for.
            std::stable_sort(chosen.begin(), chosen.end(), [&](const PlanningCenterPlan* a, const PlanningCenterPlan* b) {
                if (order == "sort_date") {
                    // Comparing day offsets equals comparing dates, as every plan is at the same
                    // hour. The sort is stable, so plans on the same day keep their configured
                    // order.
                    return a->offsetDays < b->offsetDays;
                }
                if (order == "-sort_date") {
                    return a->offsetDays > b->offsetDays;
                }
                // Ids compare as text, so "10" comes before "9".
                return a->id < b->id;
            });
            std::vector<std::string> plans;
            for (const PlanningCenterPlan* plan : chosen) {
                plans.push_back(planJson(*plan));
            }
            sendPage(request, response, state->options.maxPerPage, plans);
        });

    server.Get(R"(/services/v2/service_types/([^/]+)/plans/([^/]+)/items)",
        [state, admitted, serviceType](const httplib::Request& request, httplib::Response& response) {
            if (!admitted(request, response)) {
                return;
            }
            const PlanningCenterServiceType* type = serviceType(request.matches[1]);
            const PlanningCenterPlan* plan = nullptr;
            // With an unknown service type the loop does not run and `plan` stays null, so both
            // wrong ids end in the same 404.
            for (std::size_t i = 0; type && i < type->plans.size(); ++i) {
                if (type->plans[i].id == request.matches[2]) {
                    plan = &type->plans[i];
                }
            }
            if (!plan) {
                sendErrors(response, 404, "Not Found", "No plan with that id.");
                return;
            }
            std::vector<std::string> items;
            for (std::size_t i = 0; i < plan->items.size(); ++i) {
                // Numbered before paging, so with 25 per page the second page starts at sequence
                // 26.
                items.push_back(itemJson(plan->items[i], i + 1, plan->id));
            }
            const std::set<std::string> include = includeParam(request);
            // `items` has one entry per plan item in the same order, so the page's positions also
            // select the items whose resources are included. sendPage() calls this before it
            // returns, which is why capturing by reference is enough.
            sendPage(request, response, state->options.maxPerPage, items, [&](std::size_t first, std::size_t end) {
                return includedJson(
                    std::vector<PlanningCenterItem>(plan->items.begin() + static_cast<std::ptrdiff_t>(first),
                        plan->items.begin() + static_cast<std::ptrdiff_t>(end)),
                    include);
            });
        });
}

} // namespace cvl::standin
