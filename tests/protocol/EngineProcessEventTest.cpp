/*
 * Covers the messages and events that report on the engine process. Helper lines are decoded into
 * a wire message with optional payloads, or a stream event is turned into such a message, its type
 * deciding which payload is filled. Health check results are built from a status and a response
 * time, and lifecycle and termination events are compared by kind and content. A fixed check time
 * and a sample status are shared, so expected times and summaries can be worked out by hand.
 */
#include "protocol/EngineProcessEvent.h"
#include "protocol/EngineJSONCoding.h"

#include "ProtocolTestSupport.h"
#include "common/TestSupport.h"

#include <limits>

using namespace Qt::Literals::StringLiterals;
using cvl::json::DecodingError;

namespace {

const QDateTime checkedAt(QDate(2024, 5, 5), QTime(9, 12), Qt::UTC);

// The four empty braces skip the optional runtime fields; the host and port at the end are the
// ones quoted in the health summaries.
EngineStatusResponse status()
{
    EngineStatusResponse status;
    status.state = u"idle"_s;
    status.engine = { u"CorvaluneEngine"_s, u"1.4.2"_s, {}, {}, {}, {}, 48211, u"127.0.0.1"_s, 8765 };
    return status;
}

} // namespace

TEST(EngineProcessWireMessage, DecodesRealisticHelperLines)
{
    // Trimming comes first because a final newline would make split return an extra empty line and
    // break the count.
    const QList<QByteArray> lines = cvl::test::readFixture(u"engine/helper_messages.jsonl"_s).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);

    const auto health = engineJSONDecoder.decode<EngineProcessWireMessage>(lines[0]);
    EXPECT_EQ(health.channel, u"engine.stdout"_s);
    // Decoding keeps fractions of a second: 09:12:00 minus 2 s plus 250 ms is 09:11:58.250.
    EXPECT_EQ(health.timestamp, checkedAt.addSecs(-2).addMSecs(250));
    ASSERT_TRUE(health.health.has_value());
    EXPECT_EQ(health.health->engine.port, 8765);

    const auto both = engineJSONDecoder.decode<EngineProcessWireMessage>(lines[1]);
    // The payloads are independent optionals, not alternatives, so a reader must not stop at the
    // first one found.
    ASSERT_TRUE(both.progress && both.completion) << "every payload present is kept";
    EXPECT_EQ(both.progress->totalSteps, 6);
    EXPECT_FALSE(both.channel.has_value());

    const auto failure = engineJSONDecoder.decode<EngineProcessWireMessage>(lines[2]);
    ASSERT_TRUE(failure.error.has_value());
    EXPECT_TRUE(failure.error->isStemsFolderProblem());
    EXPECT_FALSE(failure.health.has_value());
    EXPECT_EQ(cvl::test::roundTrip(failure), failure);
}

TEST(EngineProcessWireMessage, DecodingRules)
{
    // Only type is required, and its text is not checked against a list: even an empty one
    // decodes. Encoding back gives the single key, so absent fields do not turn into nulls.
    for (const char* json : { R"({"type":"status"})", R"({"type":""})" }) {
        const auto message = cvl::test::decodeText<EngineProcessWireMessage>(json);
        EXPECT_EQ(cvl::test::encodedKeys(message), QStringList { u"type"_s }) << json;
    }
    EXPECT_TRUE(cvl::test::decodeText<EngineProcessWireMessage>(R"({"type":"t","timestamp":"2024-05-01T10:00:00Z"})")
                    .timestamp.has_value());

    struct Case {
        const char* json;
        const char* path;
    };
    // An empty path stands for the root: a missing key is reported on the object that lacks it, so
    // "Type" fails there as type is matched by case. A value of the wrong form is reported at its
    // own key. The last row does hold an object for progress, yet the error is placed on progress
    // itself, not on one of its members.
    const Case cases[] = {
        { R"({"channel":"engine.stdout"})", "" },
        { R"({"Type":"status"})", "" },
        { R"({"type":5})", "type" },
        { R"({"type":"t","channel":3})", "channel" },
        { R"({"type":"t","progress":"50%"})", "progress" },
        { R"({"type":"t","timestamp":"2024-05-01 10:00"})", "timestamp" },
        { R"({"type":"t","timestamp":1714557600})", "timestamp" },
        { R"({"type":"t","progress":{"jobID":"j","eventType":"e","data":{}}})", "progress" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cvl::test::decodeFailure<EngineProcessWireMessage>(c.json).pathString(), QString::fromUtf8(c.path))
            << c.json;
    }
    EXPECT_THROW((void)cvl::test::decodeText<EngineProcessWireMessage>("[]"), DecodingError);
}

TEST(EngineProcessWireMessage, FromEventLine)
{
    // Builds envelopes that differ in type alone, so any difference in the payloads comes from it.
    // The joined QByteArray is a temporary that lives until the full expression ends, which keeps
    // constData() valid during the decode.
    const auto event = [](const char* type) {
        return cvl::test::decodeText<EngineStreamEventEnvelope>((QByteArray(R"({"sequence":3,"job_id":"j","type":")")
            + type + R"(","message":"m","data":{"output_path":"/out"},"timestamp":"2024-05-05T09:12:00Z"})")
                                                                    .constData());
    };
    // The type is matched without regard to case but stored as received, and output_path from the
    // event data becomes the completion's path.
    const auto completed = EngineProcessWireMessage::fromStreamEvent(event("Job.Completed"), u"engine.stdout"_s);
    EXPECT_EQ(completed.channel, u"engine.stdout"_s);
    EXPECT_EQ(completed.type, u"Job.Completed"_s);
    EXPECT_EQ(completed.timestamp, checkedAt);
    ASSERT_TRUE(completed.completion.has_value());
    EXPECT_EQ(completed.completion->outputPath, u"/out"_s);
    EXPECT_FALSE(completed.progress || completed.error || completed.health);

    // A cancelled job is delivered as an error whose code is the event type unchanged, so
    // isCancelled() has to ignore case too.
    const auto cancelled = EngineProcessWireMessage::fromStreamEvent(event("job.CANCELLED"), u"engine.stderr"_s);
    ASSERT_TRUE(cancelled.error.has_value());
    EXPECT_EQ(cancelled.error->code, u"job.CANCELLED"_s);
    EXPECT_TRUE(cancelled.error->isCancelled());

    // A type that is neither a completion nor a cancellation falls to progress here, with the
    // event message as label and the sequence carried over.
    const auto progress = EngineProcessWireMessage::fromStreamEvent(event("job.log"), u"engine.stdout"_s);
    ASSERT_TRUE(progress.progress.has_value());
    EXPECT_EQ(progress.progress->label, u"m"_s);
    EXPECT_EQ(progress.progress->sequence, 3);
    EXPECT_FALSE(progress.completion || progress.error);
}

TEST(EngineHealthCheckResult, StatesAndBuiltResults)
{
    EXPECT_EQ(engineHealthCheckStateFromRawValue(u"healthy"), EngineHealthCheckResult::State::healthy);
    // Raw states are matched exactly, with no trimming, case folding or synonyms.
    for (QStringView text : { u"Healthy", u" healthy", u"ok", u"" }) {
        EXPECT_EQ(engineHealthCheckStateFromRawValue(text), std::nullopt);
    }
    EXPECT_EQ(rawValue(EngineHealthCheckResult::State::unhealthy), u"unhealthy"_s);

    // The summary cuts the time instead of rounding it, so 12.9 reads as 12 ms, while the field
    // keeps the full value.
    const auto healthy = EngineHealthCheckResult::healthy(status(), checkedAt, 12.9);
    EXPECT_EQ(healthy.summary, u"Healthy on 127.0.0.1:8765 in 12 ms."_s);
    EXPECT_EQ(healthy.responseTimeMilliseconds, 12.9);
    EXPECT_EQ(healthy.statusPayload, status());
    // An out-of-range time must not make the conversion undefined.
    EXPECT_EQ(EngineHealthCheckResult::healthy(status(), checkedAt, std::numeric_limits<double>::infinity()).summary,
        u"Healthy on 127.0.0.1:8765 in inf ms."_s);

    const auto unhealthy = EngineHealthCheckResult::unhealthy(u"Connection refused"_s, checkedAt, 3.0);
    EXPECT_EQ(unhealthy.state, EngineHealthCheckResult::State::unhealthy);
    EXPECT_FALSE(unhealthy.statusPayload.has_value());
    auto withStatus = unhealthy;
    // The state and summary are the same in both, so the inequality must come from the status
    // payload.
    withStatus.statusPayload = status();
    EXPECT_NE(withStatus, unhealthy);
}

TEST(EngineProcessEvent, EqualityByCaseEpochAndPayload)
{
    const auto stopped = EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::stopped());
    EXPECT_EQ(stopped, EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::stopped()));
    // The same event under a different number is a different envelope.
    EXPECT_NE((EngineProcessEventEnvelope { 3, stopped }), (EngineProcessEventEnvelope { 4, stopped }));
    // No text and empty text are kept apart when starting events are compared.
    EXPECT_NE(EngineProcessLifecycleEvent::starting(std::nullopt), EngineProcessLifecycleEvent::starting(u""_s));
    EXPECT_EQ(EngineProcessLifecycleEvent::ready(std::nullopt), EngineProcessLifecycleEvent::ready(std::nullopt));
    EXPECT_NE(EngineProcessLifecycleEvent::ready(std::nullopt), EngineProcessLifecycleEvent::ready(status()));

    // No raw_error_code is given among the details, so the raw code is expected to equal the code
    // itself.
    const auto failed = EngineProcessLifecycleEvent::failed(
        EngineStructuredErrorPayload::make(u"engine_terminated"_s, u"Engine terminated unexpectedly."_s, {},
            { { u"termination_reason"_s, u"uncaught_signal"_s }, { u"termination_status"_s, u"9"_s } }));
    EXPECT_EQ(failed.kind(), EngineProcessLifecycleEvent::Kind::failed);
    EXPECT_EQ(failed.failure()->rawErrorCode(), u"engine_terminated"_s);

    const auto terminated = EngineProcessEvent::terminated({ 9, u"uncaught_signal"_s });
    EXPECT_EQ(terminated.kind(), EngineProcessEvent::Kind::terminated);
    EXPECT_EQ(terminated.terminationSummary()->status, 9);
    // An event of another kind is unequal whatever it carries.
    EXPECT_NE(terminated, stopped);
}
