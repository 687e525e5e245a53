#include "protocol/EngineJSONCoding.h"
#include "protocol/EngineJobEvent.h"

#include "ProtocolTestSupport.h"
#include "common/TestSupport.h"

using namespace Qt::Literals::StringLiterals;
using cvl::json::DecodingError;

namespace {

EngineStreamEventEnvelope fixtureEvent(const QString& name)
{
    return engineJSONDecoder.decode<EngineStreamEventEnvelope>(cvl::test::readFixture(u"engine/"_s + name));
}

EngineStreamEventEnvelope envelope(const char* dataJson, const char* extra = "")
{
    return cvl::test::decodeText<EngineStreamEventEnvelope>(
        (QByteArray(R"({"job_id":"j","type":"job.failed","message":"m","data":)") + dataJson + extra + '}')
            .constData());
}

} // namespace

TEST(EngineStreamEventEnvelope, DecodesRealisticEvents)
{
    const auto progress = fixtureEvent(u"job_event_progress.json"_s);
    EXPECT_EQ(progress.sequence, 14);
    EXPECT_EQ(progress.state, u"running"_s);
    EXPECT_EQ(progress.data.pid, 48211);
    ASSERT_TRUE(progress.data.matchResult.has_value());
    EXPECT_EQ(progress.data.matchResult->matches.at(0).targetTrackName, u"BASS"_s);
    EXPECT_EQ(progress.timestamp, QDateTime(QDate(2024, 5, 5), QTime(9, 12, 44, 318), Qt::UTC));

    const auto asProgress = EngineProgressPayload::fromStreamEvent(progress);
    EXPECT_EQ(asProgress.label, u"stems placed: 3/4 songs matched"_s);
    EXPECT_EQ(asProgress.eventType, u"job.progress"_s);
    EXPECT_FALSE(asProgress.currentStep.has_value());

    const auto completion = EngineCompletionPayload::fromStreamEvent(fixtureEvent(u"job_event_completed.json"_s));
    EXPECT_EQ(completion.outputPath, u"/home/dana/Music/Corvalune/Sunday 2024-05-05 Project/Sunday 2024-05-05.als"_s);
    EXPECT_EQ(completion.result->tracksWired(), 23);
    EXPECT_EQ(completion.sequence, 31);

    const auto failedEvent = fixtureEvent(u"job_event_failed.json"_s);
    const auto failure = EngineStructuredErrorPayload::fromStreamEvent(failedEvent, failedEvent.type);
    EXPECT_EQ(failure.code, u"ct_song_structure_answers_required"_s);
    EXPECT_EQ(failure.failureReason, u"failed"_s);
    EXPECT_EQ(failure.errorDescription(), u"Answer the song-structure questions to continue."_s);
    EXPECT_EQ(failure.details.at(u"traceback"_s).left(9), u"Traceback"_s);
    EXPECT_EQ(failure.details.at(u"stream"_s), u"stderr"_s);
    EXPECT_EQ(failure.details.at(u"raw_error_code"_s), u"ct_song_structure_answers_required"_s);
    EXPECT_EQ(failure.exitCode, 3);
    EXPECT_EQ(failure.jobID, u"job_20240505_1004_a91d"_s);
    ASSERT_TRUE(failure.heldSongStructureQuestions.has_value());
    EXPECT_EQ(failure.heldSongStructureQuestions->at(0).id, u"song:1:intro"_s);
    EXPECT_EQ(failure.heldSongStructureQuestionSetFingerprint,
        CTJSONValue::object({ { u"sha"_s, u"9e2b"_s }, { u"count"_s, CTJSONValue::integer(1) } }));
    EXPECT_EQ(failure.timestamp, QDateTime(QDate(2024, 5, 5), QTime(8, 4, 51, 2), Qt::UTC));
}

TEST(EngineStreamEventEnvelope, DecodingRules)
{
    const auto emptyData = envelope("{}");
    EXPECT_EQ(emptyData.data, EngineEventData {});
    EXPECT_FALSE(emptyData.sequence.has_value());
    EXPECT_FALSE(envelope("{}", R"(,"sequence":null)").sequence.has_value());
    EXPECT_TRUE(cvl::test::decodeText<EngineStreamEventEnvelope>(R"({"job_id":"","type":"","message":"","data":{}})")
                    .jobID.isEmpty());

    struct Case {
        const char* json;
        DecodingError::Kind kind;
        const char* path;
    };
    const Case cases[] = {
        { R"({"job_id":"j","type":"t","message":"m"})", DecodingError::Kind::keyNotFound, "" },
        { R"({"job_id":"j","type":"t","message":"m","data":null})", DecodingError::Kind::valueNotFound, "data" },
        { R"({"type":"t","message":"m","data":{}})", DecodingError::Kind::keyNotFound, "" },
        { R"({"job_id":"j","type":"t","message":"m","data":{"details":{"a":1}}})", DecodingError::Kind::typeMismatch,
            "data.details.a" },
        { R"({"job_id":"j","type":"t","message":"m","data":{},"timestamp":"2024-05-01 10:00:00"})",
            DecodingError::Kind::dataCorrupted, "timestamp" },
    };
    for (const Case& c : cases) {
        const DecodingError error = cvl::test::decodeFailure<EngineStreamEventEnvelope>(c.json);
        EXPECT_EQ(error.kind(), c.kind) << c.json;
        EXPECT_EQ(error.pathString(), QString::fromUtf8(c.path)) << c.json;
    }

    EXPECT_EQ(cvl::test::decodeFailure<EngineProgressPayload>(R"({"job_id":"j","eventType":"t","label":"l","data":{}})")
                  .kind(),
        DecodingError::Kind::keyNotFound);
    EXPECT_EQ(cvl::test::decodeFailure<EngineCompletionPayload>(R"({"jobID":"j","message":"m"})").kind(),
        DecodingError::Kind::keyNotFound);
}

TEST(EngineCompletionPayload, OutputPathByPresence)
{
    struct Case {
        const char* data;
        QString expected;
    };
    const Case cases[] = {
        { R"({"result":{"output_als":""},"output_path":"/out"})", u""_s },
        { "{}", u""_s },
        { R"({"result":{"project_folder":"/folder"},"output_path":"/out"})", u"/out"_s },
        { R"({"result":{"project_folder":"/folder"}})", u"/folder"_s },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EngineCompletionPayload::fromStreamEvent(envelope(c.data)).outputPath, c.expected) << c.data;
    }
}

TEST(EngineStructuredErrorPayload, FromStreamEvent)
{
    EXPECT_EQ(EngineStructuredErrorPayload::fromStreamEvent(envelope(R"({"code":""})"), u"fallback"_s).code, u""_s);
    EXPECT_EQ(EngineStructuredErrorPayload::fromStreamEvent(envelope("{}"), u"fallback"_s).code, u"fallback"_s);
    EXPECT_EQ(EngineStructuredErrorPayload::fromStreamEvent(envelope("{}"), std::nullopt).code, u"job.failed"_s);

    const auto emptyTraceback = EngineStructuredErrorPayload::fromStreamEvent(
        envelope(R"({"traceback":"","details":{"traceback":"kept"}})"), std::nullopt);
    EXPECT_EQ(emptyTraceback.details.at(u"traceback"_s), u"kept"_s);
    EXPECT_FALSE(emptyTraceback.failureReason.has_value());
    EXPECT_FALSE(emptyTraceback.timestamp.has_value()) << "an event without a timestamp gives none";

    const auto fingerprintOnly = EngineStructuredErrorPayload::fromStreamEvent(
        envelope(R"({"result":{"manifest_fields":{"ct_song_structure_setup_questions":[],
                   "ct_song_structure_question_set_fingerprint":"fp"}}})"),
        std::nullopt);
    EXPECT_FALSE(fingerprintOnly.heldSongStructureQuestions.has_value());
    EXPECT_EQ(fingerprintOnly.heldSongStructureQuestionSetFingerprint, CTJSONValue(u"fp"_s));
}

TEST(EngineJobEvent, JobIDAndSequence)
{
    EngineProgressPayload progress { u"job-1"_s, u"job.progress"_s, {}, u"label"_s, {}, {}, 5, {}, {} };
    const EngineLogEntry entry { QUuid::createUuid(), QDateTime::currentDateTimeUtc(), std::nullopt,
        EngineLogSource::eventStream, EngineLogLevel::info, u"line"_s };
    const auto failure = EngineStructuredErrorPayload::make(u"c"_s, u"m"_s, {}, {}, {}, std::nullopt, 7, std::nullopt);

    EXPECT_EQ(EngineJobEvent::progress(progress).sequence(), 5);
    EXPECT_EQ(EngineJobEvent::log(entry).sequence(), std::nullopt);
    EXPECT_EQ(EngineJobEvent::failed(failure).sequence(), 7);
    EXPECT_EQ(EngineJobEvent::log(entry).jobID(), std::nullopt);

    // Never relabels an event that names a job.
    EXPECT_EQ(EngineJobEvent::progress(progress).withJobID(u"other"_s), EngineJobEvent::progress(progress));
    auto unnamed = progress;
    unnamed.jobID.clear();
    EXPECT_EQ(EngineJobEvent::progress(unnamed).withJobID(u"job-9"_s).jobID(), u"job-9"_s);
    EXPECT_EQ(EngineJobEvent::log(entry).withJobID(u"job-9"_s).logEntry()->jobID, u"job-9"_s);
    auto emptyJobEntry = entry;
    emptyJobEntry.jobID = u""_s;
    EXPECT_EQ(EngineJobEvent::log(emptyJobEntry).withJobID(u"job-9"_s), EngineJobEvent::log(emptyJobEntry));

    const auto relabelled = EngineJobEvent::failed(failure).withJobID(u"job-9"_s);
    EXPECT_EQ(relabelled.failure()->jobID, u"job-9"_s);
    EXPECT_EQ(relabelled.failure()->details.at(u"raw_error_code"_s), u"c"_s);
    EXPECT_EQ(relabelled.failure()->sequence, 7);
    auto emptyJobFailure = failure;
    emptyJobFailure.jobID = u""_s;
    EXPECT_EQ(EngineJobEvent::failed(emptyJobFailure).withJobID(u"job-9"_s), EngineJobEvent::failed(emptyJobFailure));
}

TEST(EngineJobEvent, EqualityByCaseAndPayload)
{
    const EngineProgressPayload progress { u"j"_s, u"t"_s, {}, u"m"_s, {}, {}, 1, {}, {} };
    const EngineCompletionPayload completion { u"j"_s, u"m"_s, u""_s, {}, 1, {} };
    EXPECT_NE(EngineJobEvent::progress(progress), EngineJobEvent::completed(completion));
    auto later = progress;
    later.timestamp = QDateTime::currentDateTimeUtc();
    EXPECT_NE(EngineJobEvent::progress(progress), EngineJobEvent::progress(later));
}
