// Structured helper messages are published as redacted copies.

#include "engine/host/EngineProcessManager.h"

#include "protocol/EngineJSONCoding.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Sends one helper message through redactedWireMessage and compares the copy field by field.
// Values that programs read, such as the channel, type, job ID, codes and counters, have to come
// out unchanged, while paths, an e-mail address and a token planted in the text fields must be
// replaced by markers. The second test takes a message without payloads and expects an equal one
// back.
TEST(StructuredMessageRedaction, ScrubsFreeTextAndKeepsIdentifiers)
{
    // The keys use the wire spelling, so the checks below also rely on the decoder mapping
    // exit_code to exitCode and output_als to outputALS.
    const QByteArray json = R"({
      "channel": "engine.stdout", "type": "job.progress", "message": "Reading /home/ana/set.als",
      "progress": {"jobID": "job-1", "eventType": "stage", "state": "copying ~/Music", "label": "for ana@example.com",
        "currentStep": 2, "totalSteps": 5,
        "data": {"code": "E42", "exit_code": 3, "project_name": "/srv/songs/Sunday", "details": {"path": "/Users/ana/x"},
          "result": {"output_als": "/tmp/out.als", "song_count": 4, "cues_summary": {"note": "/opt/a/b", "n": 1, "ok": true},
            "manifest_fields": {"failure_code": "x"}}}},
      "completion": {"jobID": "job-1", "message": "Saved to /var/out", "outputPath": "/var/out/p.als"},
      "error": {"code": "engine_failed", "message": "Token eyJab.cd.ef leaked", "failureReason": "at /mnt/disk/x",
        "details": {"traceback": "File /usr/lib/x.py"}, "exitCode": 9}
    })";
    const auto original = engineJSONDecoder.decode<EngineProcessWireMessage>(json);
    const auto copy = EngineProcessManager::redactedWireMessage(original);

    EXPECT_EQ(copy.channel, u"engine.stdout"_s);
    EXPECT_EQ(copy.type, u"job.progress"_s);
    EXPECT_EQ(copy.message, u"Reading <redacted-path>"_s);
    ASSERT_TRUE(copy.progress);
    EXPECT_EQ(copy.progress->jobID, u"job-1"_s);
    EXPECT_EQ(copy.progress->eventType, u"stage"_s);
    // Only the matching part of a text is replaced: "copying ~/Music" keeps its first word and
    // loses the home-relative path.
    EXPECT_EQ(copy.progress->state, u"copying <redacted-path>"_s);
    EXPECT_EQ(copy.progress->label, u"for <redacted-email>"_s);
    EXPECT_EQ(copy.progress->currentStep, 2);
    EXPECT_EQ(copy.progress->totalSteps, 5);
    const EngineEventData& data = copy.progress->data;
    EXPECT_EQ(data.code, u"E42"_s);
    EXPECT_EQ(data.exitCode, 3);
    EXPECT_EQ(data.projectName, u"<redacted-path>"_s);
    EXPECT_EQ(data.details->at(u"path"_s), u"<redacted-path>"_s);
    ASSERT_TRUE(data.result);
    EXPECT_EQ(data.result->outputALS, u"<redacted-path>"_s);
    EXPECT_EQ(data.result->songCount, 4);
    EXPECT_FALSE(data.result->manifestFields) << "manifest fields are never carried";
    // cuesSummary is a free-form JSON object: redaction has to reach the string inside it without
    // turning the number or the boolean into text.
    const auto* cues = data.result->cuesSummary->objectValue();
    EXPECT_EQ(cues->at(u"note"_s).stringValue(), u"<redacted-path>"_s);
    EXPECT_EQ(cues->at(u"n"_s).numberValue(), 1.0);
    EXPECT_EQ(cues->at(u"ok"_s).boolValue(), true);
    ASSERT_TRUE(copy.completion);
    EXPECT_EQ(copy.completion->message, u"Saved to <redacted-path>"_s);
    EXPECT_EQ(copy.completion->outputPath, u"<redacted-path>"_s);
    ASSERT_TRUE(copy.error);
    EXPECT_EQ(copy.error->code, u"engine_failed"_s);
    EXPECT_EQ(copy.error->message, u"Token <redacted-token> leaked"_s);
    EXPECT_EQ(copy.error->failureReason, u"at <redacted-path>"_s);
    EXPECT_EQ(copy.error->details.at(u"traceback"_s), u"File <redacted-path>"_s);
    // The input's details hold only a traceback; raw_error_code is added along the way from the
    // error's own code.
    EXPECT_EQ(copy.error->details.at(u"raw_error_code"_s), u"engine_failed"_s) << "details are normalised";
    EXPECT_EQ(copy.error->exitCode, 9);
}

TEST(StructuredMessageRedaction, AbsentPayloadsStayAbsent)
{
    // progress, completion and error are left unset, so comparing whole messages would also catch
    // a copy that fills one with an empty payload.
    EngineProcessWireMessage message;
    message.type = u"note"_s;
    message.message = u"nothing secret"_s;
    const auto copy = EngineProcessManager::redactedWireMessage(message);
    EXPECT_EQ(copy, message);
}
