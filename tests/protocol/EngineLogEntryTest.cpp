/*
 * Pins the text forms of an engine log entry: how a level is guessed from a line's source and
 * wording, which raw strings map to which enum value, and how an entry passes through JSON. The
 * coding test decodes one entry and then alters copies of it step by step, so its later
 * comparisons depend on the earlier edits.
 */
#include "protocol/EngineLogEntry.h"

#include "ProtocolTestSupport.h"

using namespace Qt::Literals::StringLiterals;

TEST(EngineLogLevel, InferFromSourceAndText)
{
    struct Case {
        EngineLogSource source;
        QString text;
        EngineLogLevel expected;
    };
    // For stderr the source alone decides, even with empty text. Elsewhere error wording beats
    // warning wording, and words are matched as fragments in any case: "Forewarned" is a warning,
    // and "0 errors, 2 warnings" is an error because the count is not read.
    const Case cases[] = {
        { EngineLogSource::engineStderr, u""_s, EngineLogLevel::error },
        { EngineLogSource::engineStderr, u"all good"_s, EngineLogLevel::error },
        { EngineLogSource::engineStdout, u"Warning: low disk"_s, EngineLogLevel::warning },
        { EngineLogSource::engineStdout, u"FAILED"_s, EngineLogLevel::error },
        { EngineLogSource::engineStdout, u"warn then error"_s, EngineLogLevel::error },
        { EngineLogSource::engineStdout, u"0 errors, 2 warnings"_s, EngineLogLevel::error },
        { EngineLogSource::engineStdout, u"Forewarned"_s, EngineLogLevel::warning },
        { EngineLogSource::engineStdout, u"progress 50%"_s, EngineLogLevel::info },
        { EngineLogSource::eventStream, u"Warning"_s, EngineLogLevel::warning },
        { EngineLogSource::system, u"failed"_s, EngineLogLevel::error },
        { EngineLogSource::http, u""_s, EngineLogLevel::info },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inferEngineLogLevel(c.source, c.text), c.expected) << c.text.toStdString();
    }
}

TEST(EngineLogEntry, RawValuesAreExact)
{
    EXPECT_EQ(rawValue(EngineLogSource::engineStdout), u"engine.stdout"_s);
    EXPECT_EQ(rawValue(EngineLogSource::eventStream), u"event_stream"_s);
    EXPECT_EQ(engineLogSourceFromRawValue(u"engine.stderr"), EngineLogSource::engineStderr);
    // The enumerator's own spelling is not a raw value; the dotted form is needed.
    EXPECT_EQ(engineLogSourceFromRawValue(u"engineStderr"), std::nullopt);
    EXPECT_EQ(engineLogLevelFromRawValue(u"warning"), EngineLogLevel::warning);
    EXPECT_EQ(engineLogLevelFromRawValue(u"WARNING"), std::nullopt);
}

TEST(EngineLogEntry, Coding)
{
    const auto entry = cvl::test::decodeText<EngineLogEntry>(
        R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","timestamp":"2024-05-01T10:00:00.5Z","jobID":null,
            "source":"engine.stdout","level":"info","message":"hello"})");
    EXPECT_FALSE(entry.jobID.has_value());
    EXPECT_EQ(entry.source, EngineLogSource::engineStdout);
    const QJsonObject json = cvl::json::encode(entry).toObject();
    // The id arrives in lower case and must leave in upper case.
    EXPECT_EQ(json.value(u"id"_s).toString(), u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s);
    EXPECT_EQ(json.value(u"timestamp"_s).toString(), u"2024-05-01T10:00:00Z"_s);
    // A null jobID decodes to nullopt, and an empty optional is then left out rather than written
    // as null.
    EXPECT_FALSE(json.contains(u"jobID"_s));

    auto withJob = entry;
    withJob.jobID = u"job-1"_s;
    // Encoding drops the half second of the decoded timestamp, so the round trip can only compare
    // equal with a whole-second time.
    withJob.timestamp = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    EXPECT_EQ(cvl::test::roundTrip(withJob), withJob);

    auto otherID = withJob;
    otherID.id = QUuid::createUuid();
    EXPECT_NE(otherID, withJob);

    // Decoding is stricter than inference: a level must match its raw value exactly, case
    // included.
    for (const char* level : { "WARNING", "warn" }) {
        const QByteArray json = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":"2024-05-01T10:00:00Z",
            "source":"system","level":")"
            + QByteArray(level) + R"(","message":"m"})";
        const auto error = cvl::test::decodeFailure<EngineLogEntry>(json);
        EXPECT_EQ(error.kind(), cvl::json::DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.pathString(), u"level"_s);
    }
}
