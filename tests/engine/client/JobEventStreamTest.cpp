// The job event stream: scripted bodies to events and failure codes, the byte-level line
// splitting, and a consumer that stops reading.

#include "EngineTestServer.h"
#include "FakeEngineAccess.h"

#include "common/TestSupport.h"
#include "engine/client/EngineEventStreamParser.h"
#include "engine/client/TypedEngineClient.h"

#include "analytics/KnownSecrets.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

using namespace Qt::StringLiterals;
using cvl::test::EngineTestServer;

namespace {

// Runs a typed engine client against a local HTTP server that plays back scripted event-stream
// bodies, and compares the events it delivers with the expected ones. A test hands a script to the
// fixture, which stores it under a mutex; the server's handler copies it out on its own thread and
// writes it, while the client's channel is drained into a vector. That vector is then reduced to
// short strings for comparison. Two tests work without the fixture: one holds a stream open to see
// a cancelled reader leave, the other feeds bytes straight to the parser.
QCoro::Task<std::vector<EngineJobEvent>> drain(
    cvl::AsyncChannel<EngineJobEvent> channel, std::function<void()> onEvent = {})
{
    std::vector<EngineJobEvent> events;
    // An empty result from the channel ends the loop. The channel is taken by value, so the
    // coroutine's frame owns it across every suspension.
    while (auto event = co_await channel.next()) {
        events.push_back(std::move(*event));
        // The callback runs after its event is stored and before the next one is awaited, so a
        // signal sent from it means that this event has already arrived.
        if (onEvent) {
            onEvent();
        }
    }
    co_return events;
}

// One line per event: "progress:<event type>", "log:<source>:<level>", "completed:<output path>",
// "failed:<code>".
std::vector<std::string> describe(const std::vector<EngineJobEvent>& events)
{
    // The kind decides which payload pointer may be dereferenced. Messages and details are left
    // out of the strings, so tests that care about those read the payloads themselves.
    std::vector<std::string> out;
    for (const EngineJobEvent& event : events) {
        switch (event.kind()) {
        case EngineJobEvent::Kind::progress:
            out.push_back("progress:" + event.progressPayload()->eventType.toStdString());
            break;
        case EngineJobEvent::Kind::log:
            out.push_back("log:" + rawValue(event.logEntry()->source).toStdString() + ":"
                + rawValue(event.logEntry()->level).toStdString());
            break;
        case EngineJobEvent::Kind::completed:
            out.push_back("completed:" + event.completionPayload()->outputPath.toStdString());
            break;
        case EngineJobEvent::Kind::failed:
            out.push_back("failed:" + event.failure()->code.toStdString());
            break;
        }
    }
    return out;
}

// What the handler should answer. The defaults describe a healthy stream, so a test names just
// what differs; the table of refused streams fills the fields by position, which makes their order
// matter.
struct Script {
    int status = 200;
    std::string contentType = "text/event-stream";
    std::vector<std::string> chunks;
    // Ends the connection without finishing the body, as a dying helper does, once the reader has
    // had its first event.
    bool dropConnection = false;
};

// Builds the JSON of one event as raw text, without escaping. The second argument must start with
// a comma and replaces the default empty data object: envelope("job.log") gives
// {"job_id":"j1","type":"job.log","message":"m","data":{}}, while a caller that adds a state has
// to write the data member again.
std::string envelope(const std::string& type, const std::string& extra = R"(,"data":{})")
{
    return R"({"job_id":"j1","type":")" + type + R"(","message":"m")" + extra + "}";
}

class JobEventStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered once per test, the handler looks the script up anew for each request, so one
        // server can serve a whole table of cases.
        server.server().Get("/events/.*", [this](const httplib::Request&, httplib::Response& response) {
            Script current;
            std::shared_future<void> readerHasAnEvent;
            {
                // The handler runs on a server thread while the test thread may replace the
                // script, so both values are copied together under the lock and used after it is
                // released.
                std::lock_guard lock(mutex);
                current = script;
                readerHasAnEvent = firstEventSeen;
            }
            response.status = current.status;
            // A refusal is sent as an ordinary body made of the first chunk alone; with no chunks
            // the body is empty, as in the case of the empty 500.
            if (current.status < 200 || current.status > 299) {
                response.set_content(
                    current.chunks.empty() ? std::string() : current.chunks.front(), current.contentType.c_str());
                return;
            }
            // The provider is called after the handler has returned, so it holds its own copies of
            // the script and the future instead of references to the handler's locals.
            response.set_chunked_content_provider(current.contentType, [current, readerHasAnEvent](size_t, httplib::DataSink& sink) {
                for (const std::string& chunk : current.chunks) {
                    // Each chunk is written separately, which lets a case place a break inside a
                    // line or between a CR and its LF.
                    sink.write(chunk.data(), chunk.size());
                }
                if (current.dropConnection) {
                    // Waiting until the reader has an event keeps the disconnect from overtaking
                    // it. The ten seconds bound the wait, so a reader that gets no event cannot
                    // hold this thread for good.
                    readerHasAnEvent.wait_for(std::chrono::seconds(10));
                    // Returning false aborts the response before the closing chunk is written, so
                    // the client sees an incomplete body rather than a normal end.
                    return false;
                }
                // Writes the closing chunk, which tells the client that the body is whole.
                sink.done();
                return true;
            });
        });
        server.start();
    }

    // Plays one script to its end and returns what the client delivered. The script and a fresh
    // future are published before the client exists, so the request it makes finds both in place.
    std::vector<EngineJobEvent> run(Script next)
    {
        std::promise<void> firstEvent;
        {
            std::lock_guard lock(mutex);
            script = std::move(next);
            // A promise can be fulfilled once, so each run has its own. The future is shared
            // because the handler copies it.
            firstEventSeen = firstEvent.get_future().share();
        }
        bool signalled = false;
        TypedEngineClient client(server.port(), nullptr, server.peers());
        // The callback refers to locals of this method; that holds because runTask returns the
        // finished result, so the drain is over before they go out of scope.
        return cvl::test::runTask(drain(client.jobEvents(u"j1"_s), [&] {
            // The exchange lets just the first event through: setting the promise a second time
            // would throw.
            if (!std::exchange(signalled, true)) {
                firstEvent.set_value();
            }
        }));
    }

    EngineTestServer server;
    // Guards the script and the future, which the test thread writes and the server's threads
    // read.
    std::mutex mutex;
    Script script;
    std::shared_future<void> firstEventSeen;
};

} // namespace

TEST_F(JobEventStream, ScriptedBodiesBecomeEvents)
{
    // One body, cut into the chunks it is sent in, and the strings that describe() should make of
    // its events.
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> expected;
    };
    const std::string progress = envelope("job.progress");
    // Most rows are one frame and its event. In the CR LF row the third event arrives as "data:
    // …\r", "\n\r" and "\n": the first LF completes the data line's ending and the last one
    // completes the empty line's, so the row gives three events. Rows with a good frame after an
    // unreadable or oversized one expect the failure alone, since that failure ends the stream.
    const std::vector<Case> cases {
        { "log line on standard error",
            { "event: job.log\ndata: " + envelope("job.log", R"(,"data":{"stream":"STDERR"})") + "\n\n" },
            { "log:engine.stderr:error" } },
        { "log line of the stream", { "data: " + envelope("job.log") + "\n\n" }, { "log:event_stream:info" } },
        { "data lines joined with LF",
            { "data: {\"job_id\":\"j1\",\n", "data: \"type\":\"job.progress\",\"message\":\"m\",\"data\":{}}\n\n" },
            { "progress:job.progress" } },
        { "blanks around data are trimmed", { "data:" + progress + "\n\n", "data: \t " + progress + "  \n\n" },
            { "progress:job.progress", "progress:job.progress" } },
        { "last event without an empty line", { "data: " + progress }, { "progress:job.progress" } },
        { "comments only", { ": hello\n: still here\n\n" }, { "failed:stream_no_events" } },
        { "an event name alone is no event", { "event: job.log\n\n" }, { "failed:stream_no_events" } },
        { "an unreadable event ends the stream", { "data: {not json\n\n", "data: " + progress + "\n\n" },
            { "failed:event_parse_error" } },
        { "unreadable only: no stream_no_events", { "data: [1,2]\n\n" }, { "failed:event_parse_error" } },
        { "other fields change nothing",
            { "Event: job.completed\nid: 7\nretry: 100\nfoo\n  \ndata: " + progress + "\n\n" },
            { "progress:job.progress" } },
        { "an event without a type is unreadable, whatever its name",
            { "event: job.completed\ndata: " + envelope("", R"(,"data":{"output_path":"/out/a.als"})") + "\n\n" },
            { "failed:event_parse_error" } },
        { "nor is a blank type one", { "data: " + envelope("  ") + "\n\n" }, { "failed:event_parse_error" } },
        { "completed wins over a failed state",
            { "data: " + envelope("job.completed", R"(,"state":"failed","data":{})") + "\n\n" }, { "completed:" } },
        { "a cancelled state fails",
            { "data: " + envelope("job.progress", R"(,"state":"Cancelled","data":{})") + "\n\n" },
            { "failed:job.progress" } },
        { "a failed type", { "data: " + envelope("job.failed", R"(,"data":{"code":"stems_missing"})") + "\n\n" },
            { "failed:stems_missing" } },
        { "an error type", { "data: " + envelope("job.error") + "\n\n" }, { "failed:job.error" } },
        { "a cancelled type", { "data: " + envelope("job.cancelled") + "\n\n" }, { "failed:job.cancelled" } },
        { "a warning is progress", { "data: " + envelope("job.warning") + "\n\n" }, { "progress:job.warning" } },
        { "CR LF, CR and a pair split between reads",
            { "data: " + progress + "\r\n\r\n", "data: " + progress + "\r\r", "data: " + progress + "\r", "\n\r",
                "\n" },
            { "progress:job.progress", "progress:job.progress", "progress:job.progress" } },
        { "payload that is not UTF-8", { "data: \xff\xfe\n\n" }, { "failed:event_parse_error" } },
        { "an event line over 1 MiB",
            { "data: {\"pad\":\"" + std::string(EngineEventStreamParser::maxLineBytes + 10, 'x') + "\"}\n\n",
                "data: " + progress + "\n\n" },
            { "failed:event_parse_error" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(run({ .chunks = c.chunks })), c.expected);
    }
}

TEST_F(JobEventStream, ParseFailuresSayWhatWasWrong)
{
    // The byte 0xff cannot occur in UTF-8, so this payload is refused for its encoding, before its
    // JSON matters.
    const auto events = run({ .chunks = { "data: \xff\n\n" } });
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(
        events[0].failure()->message, u"The engine returned an invalid event payload: payload was not valid UTF-8"_s);
    // This payload is valid JSON whose type is a number. Just the fixed start of the message is
    // compared, so the wording of the reason may change freely.
    const auto wrongKind = run({ .chunks = { "data: {\"type\":3}\n\n" } });
    ASSERT_EQ(wrongKind.size(), 1U);
    EXPECT_TRUE(wrongKind[0].failure()->message.startsWith(u"The engine returned an invalid event payload: "_s));
    // Stream-level and parse failures name no job and carry the time they happened.
    EXPECT_FALSE(events[0].failure()->jobID.has_value());
    EXPECT_TRUE(events[0].failure()->timestamp.has_value());
    // The details repeat the failure's code under a key of their own.
    EXPECT_EQ(events[0].failure()->details.at(u"raw_error_code"_s), u"event_parse_error"_s);
}

TEST_F(JobEventStream, AJobEndsOnceWhateverFollowsItsEnd)
{
    const std::string completed = "event: job.completed\ndata: "
        + envelope("job.completed", R"(,"sequence":5,"data":{"output_path":"/o.als"})") + "\n\n";
    // Frames that would each give an event or a failure if they came first. The repeat and the
    // failure carry sequences 6 and 7, above the completion's 5, so they cannot be taken for older
    // events; the second completion repeats sequence 5.
    const std::vector<std::pair<const char*, std::string>> after {
        { "a repeat named completed without a type",
            "event: completed\ndata: " + envelope("", R"(,"sequence":6,"data":{"output_path":"/o.als"})") + "\n\n" },
        { "a frame that is not JSON", "data: {not json\n\n" },
        { "a frame that is not UTF-8", "data: \xff\xfe\n\n" },
        { "a frame over the size limit",
            "data: {\"pad\":\"" + std::string(EngineEventStreamParser::maxLineBytes + 10, 'x') + "\"}\n\n" },
        { "a second completion", completed },
        { "a failure", "data: " + envelope("job.failed", R"(,"sequence":7,"data":{})") + "\n\n" },
    };
    for (const auto& [name, frame] : after) {
        SCOPED_TRACE(name);
        // Both frames travel in one body, so the second is on offer to the client and must still
        // add nothing.
        EXPECT_EQ(describe(run({ .chunks = { completed, frame } })), std::vector<std::string> { "completed:/o.als" });
    }
    // A failure ends the job as well: nothing completes it afterwards.
    EXPECT_EQ(describe(run({ .chunks = { "data: {not json\n\n", completed } })),
        std::vector<std::string> { "failed:event_parse_error" });
}

TEST_F(JobEventStream, RefusedStreamsFailWithTheirCodes)
{
    struct Case {
        const char* name;
        Script script;
        std::string code;
        QString message;
    };
    // The status outranks the body's own code: a 401 with "invalid_token" becomes auth_required,
    // and a 404 with code "c" becomes http_404. The message comes from "error" before "message",
    // with a fixed text for an empty body. A 200 still fails when its content type is not that of
    // an event stream.
    const std::vector<Case> cases {
        { "token refused", { 401, "application/json", { R"({"code":"invalid_token","message":"expired"})" } },
            "auth_required", u"expired"_s },
        { "empty 500", { 500, "text/plain", {} }, "http_500", u"Unable to open event stream."_s },
        { "error before message", { 404, "application/json", { R"({"error":"no job","message":"M","code":"c"})" } },
            "http_404", u"no job"_s },
        { "JSON instead of events", { 200, "application/json", { "{}" } }, "invalid_stream_response",
            u"Events endpoint returned application/json instead of text/event-stream."_s },
        { "no content type", { 200, "", { "data: {}\n\n" } }, "invalid_stream_response",
            u"Events endpoint returned an unknown content type instead of text/event-stream."_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto events = run(c.script);
        // These two checks stop the test on a mismatch, because the lines below dereference the
        // failure of the first event.
        ASSERT_EQ(events.size(), 1U);
        ASSERT_EQ(events[0].kind(), EngineJobEvent::Kind::failed);
        EXPECT_EQ(events[0].failure()->code.toStdString(), c.code);
        EXPECT_EQ(events[0].failure()->message, c.message);
    }
    // The content type is matched without regard to case, and a charset parameter after it is
    // accepted.
    EXPECT_EQ(describe(run({ .contentType = "Text/Event-Stream; charset=utf-8",
                  .chunks = { "data: " + envelope("job.progress") + "\n\n" } })),
        std::vector<std::string> { "progress:job.progress" });
}

TEST_F(JobEventStream, AHelperDyingMidStreamIsALostConnection)
{
    // The body holds one whole event and the beginning of a second, and then the connection closes
    // without the closing chunk.
    const auto events
        = run({ .chunks = { "data: " + envelope("job.progress") + "\n\ndata: {\"job" }, .dropConnection = true });
    // A chunked body that closes before its last chunk is no whole body: the half-written event is
    // never read as one.
    ASSERT_EQ(describe(events),
        (std::vector<std::string> { "progress:job.progress", "failed:local_helper_disconnect_during_generation" }));
    const EngineStructuredErrorPayload& failure = *events[1].failure();
    EXPECT_EQ(failure.message, u"Corvalune lost the local helper during generation."_s);
    EXPECT_FALSE(failure.details.at(u"underlying_error"_s).isEmpty());

    // Nothing listens on this port, so the connection fails before any event. The caller gets the
    // same code and message as for a helper lost midway, with the cause in the details.
    TypedEngineClient unreachable(cvl::test::closedLoopbackPort(), nullptr, nullptr);
    const auto refused = cvl::test::runTask(drain(unreachable.jobEvents(u"j1"_s)));
    ASSERT_EQ(describe(refused), std::vector<std::string> { "failed:local_helper_disconnect_during_generation" });
    EXPECT_EQ(refused[0].failure()->message, u"Corvalune lost the local helper during generation."_s);
    EXPECT_FALSE(refused[0].failure()->details.at(u"underlying_error"_s).isEmpty());
}

// Whatever the helper puts in an event may be shown or logged: a progress label, a failure's
// message and details, a completion's message and paths, a log line. A secret the app gave the
// helper survives in none of them, written as it is or escaped.
TEST_F(JobEventStream, NoKnownSecretSurvivesInAnyFieldOfAnyEvent)
{
    const std::string secret = "s3cr3t-access-token-of-ada";
    // "\u0073" reads as the secret's first letter.
    const std::string escaped = R"(\u0073)" + secret.substr(1);
    auto secrets = std::make_shared<KnownSecrets>();
    secrets->set({ QString::fromStdString(secret) });
    // The secrets are shared by the whole process, so the guard below clears them on every way
    // out, including an ASSERT that returns early; otherwise they would carry over into later
    // tests.
    KnownSecrets::setShared(secrets);
    const auto unshare = qScopeGuard([] { KnownSecrets::setShared(nullptr); });

    // One data object serves all four event types and puts the secret into many members: plain,
    // escaped, inside a path, and even as a key within the details.
    const std::string data = R"({"stream":"out )" + secret + R"(","service_type_id":")" + secret + R"(","plan_id":")"
        + escaped + R"(","project_name":"Set )" + secret + R"(","output_path":"/music/)" + secret + R"(/set.als","code":")"
        + secret + R"(","details":{"reason":")" + escaped + R"(",")" + secret + R"(":"key"},"traceback":"at )" + secret
        + R"("})";
    // The state starts with "running" and so is neither failed nor cancelled, which leaves the
    // type to decide the kind of event.
    const auto event = [&](const std::string& type, const std::string& message) {
        return std::string("data: ") + R"({"job_id":"j1","type":")" + type + R"(","message":")" + message + R"(","state":"running )"
            + secret + R"(","data":)" + data + "}\n\n";
    };
    // A failure and a completion each end the stream, so they need separate bodies, and the
    // failure comes last in its own.
    const std::vector<std::vector<std::string>> bodies {
        { event("job.progress", "Working with " + secret), event("job.log", "token " + escaped),
            event("job.failed", "Refused " + secret) },
        { event("job.completed", "Done with " + escaped) },
    };
    for (const auto& chunks : bodies) {
        const auto events = run({ .chunks = chunks });
        // A frame that gave no event would otherwise pass unnoticed, as the loop below looks just
        // at the events it received.
        ASSERT_EQ(events.size(), chunks.size());
        for (const EngineJobEvent& event : events) {
            QJsonObject shown;
            switch (event.kind()) {
            case EngineJobEvent::Kind::progress:
                shown = event.progressPayload()->toJson();
                // The event type, like the error description further down, is added by hand so
                // that the search covers it whatever toJson() writes.
                shown[u"eventType"_s] = event.progressPayload()->eventType;
                break;
            case EngineJobEvent::Kind::log:
                shown = event.logEntry()->toJson();
                break;
            case EngineJobEvent::Kind::completed:
                shown = event.completionPayload()->toJson();
                break;
            case EngineJobEvent::Kind::failed:
                shown = event.failure()->toJson();
                shown[u"description"_s] = event.failure()->errorDescription();
                break;
            }
            const QByteArray text = QJsonDocument(shown).toJson(QJsonDocument::Compact);
            EXPECT_FALSE(text.contains(QByteArray::fromStdString(secret))) << text.toStdString();
            // The marker has to be there too: an event that had merely lost its fields would pass
            // the check above.
            EXPECT_TRUE(text.contains("redacted-secret")) << text.toStdString();
        }
    }
}

TEST(JobEventStreamCancellation, TheServerSeesTheConsumerLeave)
{
    EngineTestServer server;
    // Set on a server thread and polled by the test thread, hence atomic.
    std::atomic<bool> disconnected = false;
    server.server().Get("/events/.*", [&](const httplib::Request&, httplib::Response& response) {
        // The provider is called again for as long as it returns true. The offset counts the body
        // bytes sent so far, so zero marks the first call, the one that sends the event.
        response.set_chunked_content_provider("text/event-stream", [&](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
                const std::string first = "data: " + envelope("job.progress") + "\n\n";
                return sink.write(first.data(), first.size());
            }
            // Keeps the stream open with comments until the reader is gone.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::string ping = ": ping\n";
            // Either sign shows that the reader has gone: the socket is no longer writable, or the
            // write itself fails. Comment lines make no events, so the pings do not disturb the
            // reader.
            if (!sink.is_writable() || !sink.write(ping.data(), ping.size())) {
                disconnected = true;
                return false;
            }
            return true;
        });
    });
    server.start();

    auto access = std::make_shared<cvl::test::FakeEngineAccess>();
    access->stored = cvl::test::FakeEngineAccess::session(u"tok"_s);
    auto client = std::make_unique<TypedEngineClient>(server.port(), access, server.peers());
    cvl::AsyncChannel<EngineJobEvent> channel = client->jobEvents(u"j1"_s);
    // The producer keeps what it needs: dropping the client does not end the stream.
    client.reset();
    // Receiving an event first proves that the stream is open, so the cancellation below acts on a
    // live connection.
    const auto first = cvl::test::runTask(channel.next());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->kind(), EngineJobEvent::Kind::progress);
    // The bearer comes from the session stored in the fake access object above.
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer tok");
    EXPECT_EQ(server.requests().back().header("accept"), "text/event-stream");

    channel.cancel();
    // The server notices the closed connection on its own thread some pings later, so the flag is
    // polled rather than read once.
    EXPECT_TRUE(cvl::test::spinUntil([&] { return disconnected.load(); }));
    // A cancelled channel yields an empty result instead of waiting for more.
    EXPECT_FALSE(cvl::test::runTask(channel.next()).has_value());
}

TEST(EngineEventStreamParserTest, BoundsWhatItHolds)
{
    EngineEventStreamParser parser;
    std::vector<EngineEventStreamParser::PendingEvent> dispatched;
    // Copies each event so that it can be examined after feed() has returned.
    const auto dispatch = [&](const EngineEventStreamParser::PendingEvent& event) {
        dispatched.push_back(event);
        return true;
    };
    // Many data lines that together pass the limit: the event is marked, its data dropped.
    const std::string line = "data: " + std::string(100 * 1024, 'a') + "\n";
    // Each line carries 102,400 bytes of data, far below 1 MiB, but twelve of them make 1,228,800,
    // which is above 1,048,576. It is the sum that trips the limit here, not the length of a line.
    for (int i = 0; i < 12; ++i) {
        parser.feed(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())), dispatch);
    }
    // The empty line closes the event; the twelve data lines before it dispatch nothing by
    // themselves.
    parser.feed("\n", dispatch);
    ASSERT_EQ(dispatched.size(), 1U);
    EXPECT_TRUE(dispatched[0].oversized);
    // One entry is left of the twelve lines fed, so what the parser holds does not grow with the
    // number of lines.
    EXPECT_EQ(dispatched[0].dataLines.size(), 1);
    EXPECT_TRUE(parser.anyEventDispatched());
    // The empty line has already closed the event, so nothing is pending and finish() returns
    // false.
    EXPECT_FALSE(parser.finish(dispatch));
}
