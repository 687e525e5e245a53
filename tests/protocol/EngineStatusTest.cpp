/*
 * Tests decoding and encoding of the engine's status reply and of the helper's build manifest.
 * Fixtures give the realistic cases, while a small text builder supplies replies that are valid
 * except for the one member under test. The status reply is strict about its required members and
 * reports the kind and path of a failure; the manifest accepts missing members but not wrongly
 * typed ones.
 */
#include "protocol/EngineJSONCoding.h"
#include "protocol/EngineStatusResponse.h"
#include "protocol/HelperBuildManifest.h"

#include "ProtocolTestSupport.h"
#include "common/TestSupport.h"

#include <map>

using namespace Qt::Literals::StringLiterals;
using cvl::json::DecodingError;

namespace {

const QByteArray minimalEngine = R"("engine":{"name":"CorvaluneEngine","version":"1.4.2","pid":1,"host":"127.0.0.1",
    "port":8765})";

// Puts the extra members after the engine and closes the object, so a non-empty argument must
// begin with a comma. With an empty one the reply has no jobs key, which the first refusal case
// relies on.
QByteArray statusWith(const QByteArray& members)
{
    return "{\"state\":\"idle\"," + minimalEngine + members + "}";
}

} // namespace

TEST(EngineStatusResponse, DecodesARealisticReply)
{
    const auto status = engineJSONDecoder.decode<EngineStatusResponse>(cvl::test::readFixture(u"engine/status.json"_s));
    EXPECT_EQ(status.state, u"running"_s);
    EXPECT_EQ(status.engine.pid, 48211);
    EXPECT_EQ(status.engine.port, 8765);
    EXPECT_EQ(status.engine.lockID, u"lock-2024-05-01"_s);
    EXPECT_EQ(status.activeJobID, u"job_20240505_0912_7c3e"_s);
    ASSERT_EQ(status.jobs.size(), 2u);
    // Milliseconds survive decoding, here 1.114 s past 09:12, and are lost only on encoding.
    EXPECT_EQ(status.jobs[0].createdAt, QDateTime(QDate(2024, 5, 5), QTime(9, 12, 1, 114), Qt::UTC));
    ASSERT_TRUE(status.jobs[0].lastEvent.has_value());
    EXPECT_EQ(status.jobs[0].lastEvent->sequence, 14);
    EXPECT_FALSE(status.jobs[0].exitCode.has_value());
    // Exit codes are signed, and an absent one differs from zero.
    EXPECT_EQ(status.jobs[1].exitCode, -15);
    EXPECT_FALSE(status.jobs[1].lastEvent.has_value());

    // Dates come back in whole seconds, everything else unchanged.
    auto whole = status;
    // The expected value is a corrected copy: 09:12:01.114 becomes 09:12:01. Just these two times
    // need changing for the round trip to match.
    whole.jobs[0].createdAt = QDateTime(QDate(2024, 5, 5), QTime(9, 12, 1), Qt::UTC);
    whole.jobs[0].lastEvent->timestamp = QDateTime(QDate(2024, 5, 5), QTime(9, 12, 44), Qt::UTC);
    EXPECT_EQ(cvl::test::roundTrip(status), whole);
}

TEST(EngineStatusResponse, DecodingRules)
{
    // The camel-case activeJobID is not a key of the reply and is ignored, so its value must not
    // leak into the field; the snake-case key is read, and its null counts as absent.
    const auto minimal = cvl::test::decodeText<EngineStatusResponse>(
        statusWith(R"(,"jobs":[],"activeJobID":"ignored","active_job_id":null)").constData());
    EXPECT_FALSE(minimal.activeJobID || minimal.timestamp || minimal.engine.buildNumber || minimal.engine.architecture
        || minimal.engine.pythonVersion || minimal.engine.lockID);
    EXPECT_TRUE(minimal.jobs.empty());

    struct Case {
        QByteArray json;
        DecodingError::Kind kind;
        const char* path;
    };
    // The kinds separate three situations: a key that is missing, a required key holding null, and
    // a value of the wrong type. A missing key is located at its parent, hence "engine" for the
    // absent port and "jobs[0]" for a job without job_id or status. A timestamp that is a string
    // but not a full date and time is corrupted data, while a number is a type mismatch.
    const Case cases[] = {
        { statusWith(""), DecodingError::Kind::keyNotFound, "" },
        { statusWith(R"(,"jobs":null)"), DecodingError::Kind::valueNotFound, "jobs" },
        { R"({"state":"s","engine":{"name":"n","version":"v","pid":"1","host":"h","port":1},"jobs":[]})",
            DecodingError::Kind::typeMismatch, "engine.pid" },
        { R"({"state":"s","engine":{"name":"n","version":"v","pid":1,"host":"h"},"jobs":[]})",
            DecodingError::Kind::keyNotFound, "engine" },
        { statusWith(R"(,"jobs":[],"active_job_id":7)"), DecodingError::Kind::typeMismatch, "active_job_id" },
        { statusWith(R"(,"jobs":[{"jobID":"j","status":"running"}])"), DecodingError::Kind::keyNotFound, "jobs[0]" },
        { statusWith(R"(,"jobs":[{"job_id":"j"}])"), DecodingError::Kind::keyNotFound, "jobs[0]" },
        { statusWith(R"(,"jobs":[],"timestamp":"2024-05-05")"), DecodingError::Kind::dataCorrupted, "timestamp" },
        { statusWith(R"(,"jobs":[],"timestamp":1714900000)"), DecodingError::Kind::typeMismatch, "timestamp" },
    };
    for (const Case& c : cases) {
        const DecodingError error = cvl::test::decodeFailure<EngineStatusResponse>(c.json);
        EXPECT_EQ(error.kind(), c.kind) << c.json.constData();
        EXPECT_EQ(error.pathString(), QString::fromUtf8(c.path)) << c.json.constData();
    }
    // The message quotes the rejected text, so changing its wording breaks this check.
    EXPECT_EQ(cvl::test::decodeFailure<EngineStatusResponse>(statusWith(R"(,"jobs":[],"timestamp":"2024-05-05")"))
                  .debugDescription(),
        u"Unsupported engine timestamp: 2024-05-05"_s);
}

TEST(EngineStatusResponse, EncodesOnlyWhatIsPresent)
{
    // A pid of 0 is still written, because required numbers are not treated as unset; the four
    // empty optionals are left out.
    const EngineStatusResponse::Runtime runtime { u"CorvaluneEngine"_s, u"1"_s, {}, {}, {}, {}, 0, u"127.0.0.1"_s, 1 };
    EXPECT_EQ(
        cvl::test::encodedKeys(runtime), (QStringList { u"host"_s, u"name"_s, u"pid"_s, u"port"_s, u"version"_s }));
    // Only the first two members are given; the rest take their defaults and do not appear in the
    // JSON.
    const EngineJobSummary summary { u"j"_s, u"queued"_s };
    EXPECT_EQ(cvl::test::encodedKeys(summary), (QStringList { u"job_id"_s, u"status"_s }));

    EngineStatusResponse a { u"s"_s, runtime, {}, { summary, EngineJobSummary { u"k"_s, u"running"_s } }, {} };
    EngineStatusResponse b = a;
    std::swap(b.jobs[0], b.jobs[1]);
    EXPECT_NE(a, b) << "job order counts";
}

TEST(HelperBuildManifest, DecodesTheShippedFileAndIsLenientOnlyAboutAbsence)
{
    const auto manifest
        = engineJSONDecoder.decode<HelperBuildManifest>(cvl::test::readFixture(u"engine/helper_build_manifest.json"_s));
    EXPECT_EQ(manifest.manifestVersion, 2);
    EXPECT_EQ(manifest.pyInstallerVersion, u"6.6.0"_s);
    EXPECT_EQ(manifest.appRepoSHA, u"9f3c2e1d4b5a"_s);
    EXPECT_EQ(manifest.helperArch, u"x86_64"_s);
    EXPECT_EQ(cvl::test::roundTrip(manifest), manifest);

    // No manifest member is required, so an empty object equals a default manifest.
    EXPECT_EQ(cvl::test::decodeText<HelperBuildManifest>("{}"), HelperBuildManifest {});
    // An unknown spelling of the key is skipped without an error, and the field stays empty.
    EXPECT_FALSE(cvl::test::decodeText<HelperBuildManifest>(R"({"py_installer_version":"6"})").pyInstallerVersion);
    // Leniency ends once a key is present: a string where a number belongs throws.
    EXPECT_THROW((void)cvl::test::decodeText<HelperBuildManifest>(R"({"manifest_version":"2"})"), DecodingError);
}

