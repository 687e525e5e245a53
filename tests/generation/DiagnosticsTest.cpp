// Failure diagnostics: log tails, traceback tails, summaries, partial projects, project probes and
// the request-failure mapping.

#include "GenerationTestSupport.h"

#include "generation/RequestFailureMapping.h"

#include "engine/client/EngineTransportError.h"
#include "engine/client/EngineTransportFailure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace cvl::test;

namespace {

// Checks the functions that turn a failed run into evidence: they shorten logs and tracebacks,
// condense details into summary entries, look for a project on disk and refine or classify error
// codes. They are called directly with inputs built in the test, using temporary folders and a
// passed-in time, so no engine is involved. Several inputs are longer than what may be kept, to
// show which end is cut.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(GenerationDiagnostics, LogTailKeepsTheLastLinesOfTheLastBytesAndSurvivesACutCharacter)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"engine-stderr.log"_s);
    QByteArray text;
    for (int i = 0; i < 60; ++i) {
        text += "line " + QByteArray::number(i) + "\r\n";
    }
    write(path, text);
    const QString tail = GenerationDiagnostics::readHelperLogTail(path, 65536, 40);
    const QStringList lines = tail.split(u'\n');
    ASSERT_EQ(lines.size(), 40);
    EXPECT_EQ(lines.first(), u"line 21"_s);
    EXPECT_EQ(lines.last(), QString()) << "the final line break leaves an empty last line";

    // "é" is two bytes; a limit of 5 cuts "xé\nab" after its first byte.
    write(path, QByteArray("x\xc3\xa9\nab"));
    // The file has six bytes. The last four are \xa9, the line break, a and b; the stray half of
    // the character is dropped and the rest kept.
    EXPECT_EQ(GenerationDiagnostics::readHelperLogTail(path, 4, 40), u"\nab"_s);
    // Neither leading byte can occur in UTF-8. The result is an empty string, the same as for a
    // missing file.
    write(path, QByteArray("\xff\xfe broken"));
    EXPECT_EQ(GenerationDiagnostics::readHelperLogTail(path, 65536, 40), QString());
    EXPECT_EQ(GenerationDiagnostics::readHelperLogTail(dir.filePath(u"missing.log"_s), 65536, 40), QString());
}

TEST(GenerationDiagnostics, TracebackTailStartsAtTheLastTracebackOrKeepsErrorLines)
{
    QStringList lines { u"Traceback (most recent call last):"_s, u"old"_s, u"Traceback (most recent call last):"_s };
    for (int i = 0; i < 50; ++i) {
        lines.append(u"frame %1"_s.arg(i));
    }
    // The last traceback has 51 lines, its heading and 50 frames, so the cut to 30 leaves frame 20
    // to frame 49 and loses the heading.
    const QStringList tail = GenerationDiagnostics::tracebackTail(lines.join(u'\n')).split(u'\n');
    EXPECT_EQ(tail.size(), 30);
    EXPECT_EQ(tail.last(), u"frame 49"_s);

    QStringList errors;
    for (int i = 0; i < 25; ++i) {
        errors.append(u"ERROR number %1"_s.arg(i));
        errors.append(u"noise"_s);
    }
    // Without a traceback heading only the error lines are kept, at most 20: of numbers 0 to 24,
    // the first five go.
    const QStringList kept = GenerationDiagnostics::tracebackTail(errors.join(u"\r\n"_s)).split(u'\n');
    EXPECT_EQ(kept.size(), 20);
    EXPECT_EQ(kept.first(), u"ERROR number 5"_s);
}

TEST(GenerationDiagnostics, SummariesJoinTheKnownKeysAndPrefixTheTails)
{
    // The entries exist even without input, the first empty and the second with just its prefix.
    auto details = GenerationDiagnostics::addDiagnosticSummaries({});
    EXPECT_EQ(details.at(u"diagnostic_1"_s), QString());
    EXPECT_EQ(details.at(u"diagnostic_2"_s), u"python_traceback_tail="_s);
    details = GenerationDiagnostics::addDiagnosticSummaries({ { u"port"_s, u"8765"_s }, { u"failure_kind"_s, u"x"_s },
        { u"arch"_s, QString() }, { u"helper_stdout_tail"_s, u"a\nb"_s }, { u"last_health_status"_s, u"u:\nv"_s } });
    // The blank arch is left out and the line break in the health status becomes a space, while
    // the tail below keeps its own break.
    EXPECT_EQ(details.at(u"diagnostic_1"_s), u"failure_kind=x last_health_status=u: v port=8765"_s);
    EXPECT_EQ(details.at(u"diagnostic_3"_s), u"helper_stdout_tail=a\nb"_s);
}

TEST(GenerationDiagnostics, PartialProjectIsFoundByNameOrARecentMatchingEntry)
{
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_FALSE(GenerationDiagnostics::detectPartialProject(u"  "_s, u"Sunday"_s, now));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"Sunday Project"_s));
    // An exact "Sunday Project" counts whatever its age; ten days on, it is still found.
    EXPECT_TRUE(GenerationDiagnostics::detectPartialProject(dir.path(), u"Sunday"_s, now.addDays(10)));
    EXPECT_TRUE(GenerationDiagnostics::detectPartialProject(dir.path(), u"sunday"_s, now.addSecs(5)))
        << "a folder containing the name in other case, modified within the margin";
    // The same folder is too old at 60 seconds, while 5 seconds passed: only an inexact match
    // depends on the time.
    EXPECT_FALSE(GenerationDiagnostics::detectPartialProject(dir.path(), u"sunday"_s, now.addSecs(60)));
    EXPECT_FALSE(GenerationDiagnostics::detectPartialProject(dir.filePath(u"nowhere"_s), std::nullopt, now));
}

TEST(GenerationDiagnostics, TheProjectProbeFindsTheLiveSetInANamedFolder)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(u"Easter Sunday Project"_s));
    // The upper-case extension shows that the search ignores its case.
    write(root.filePath(u"Easter Sunday Project/Easter Sunday.ALS"_s), "x");
    EXPECT_EQ(GenerationDiagnostics::findProjectALS(dir.path(), u"Easter Sunday"_s),
        root.filePath(u"Easter Sunday Project/Easter Sunday.ALS"_s));
    EXPECT_EQ(GenerationDiagnostics::findProjectALS(dir.path(), u"sunday"_s),
        root.filePath(u"Easter Sunday Project/Easter Sunday.ALS"_s))
        << "a folder whose name contains the project's";
    EXPECT_FALSE(GenerationDiagnostics::findProjectALS(dir.path(), u"Christmas"_s));

    EngineJobSummary summary;
    summary.projectName = u"  "_s;
    GenerationJob job;
    job.requestPayload.projectName = u"Easter Sunday"_s;
    EXPECT_FALSE(GenerationDiagnostics::projectNameForLookup(summary, job)) << "a blank summary name is not replaced";
    // Only an absent summary name falls back to the name in the job's request.
    summary.projectName.reset();
    EXPECT_EQ(GenerationDiagnostics::projectNameForLookup(summary, job), u"Easter Sunday"_s);
}

struct FailureCodeCase {
    QString fallback;
    int urlCode;
    QString code;
    QString message;
};

TEST(GenerationDiagnostics, RequestFailuresAreRefinedByTheirUrlErrorCode)
{
    const QString timedOut
        = u"Generation is taking longer than expected. The local engine may still be working on this project."_s;
    const QString lost = u"The local engine connection was interrupted while Corvalune was generating this project."_s;
    // A code is refined only when the fallback and the URL error both qualify: the first two rows
    // change, an unreachable host or engine_client_error changes nothing, and the capital G shows
    // that case counts.
    const std::vector<FailureCodeCase> cases {
        { u"generate_request_failed"_s, EngineTransportError::timedOut, u"generation_request_timed_out"_s, timedOut },
        { u"manual_generate_request_failed"_s, EngineTransportError::networkConnectionLost,
            u"manual_generation_connection_lost"_s, lost },
        { u"generate_request_failed"_s, EngineTransportError::cannotConnectToHost, u"generate_request_failed"_s,
            u"no host"_s },
        { u"engine_client_error"_s, EngineTransportError::timedOut, u"engine_client_error"_s, u"no host"_s },
        { u"Generate_request_failed"_s, EngineTransportError::timedOut, u"Generate_request_failed"_s, u"no host"_s },
    };
    for (const auto& c : cases) {
        const auto error = std::make_exception_ptr(
            EngineTransportError(EngineTransportError::Domain::urlLoading, c.urlCode, u"no host"_s));
        const QString code = cvl::generation::requestFailureCode(error, c.fallback);
        EXPECT_EQ(code, c.code) << c.fallback.toStdString();
        // "no host" is the transport error's own text; it marks rows whose message is not checked.
        if (c.message != u"no host"_s) {
            EXPECT_EQ(cvl::generation::requestFailureMessage(error, code), c.message);
        }
    }
    EXPECT_FALSE(cvl::generation::urlErrorCode(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_FALSE(cvl::generation::isSoftRequestFailureCode(u"Generate_request_failed"_s));
    EXPECT_TRUE(cvl::generation::isSoftRequestFailureCode(u"manual_generation_connection_lost"_s));
}

TEST(GenerationDiagnostics, AccessProblemsAreRecognisedByCodeOrKind)
{
    EXPECT_TRUE(cvl::generation::isFileAccessFailure(EngineStructuredErrorPayload::make(u"STEMS_ROOT_MISSING"_s, u"m"_s)));
    EXPECT_TRUE(cvl::generation::isFileAccessFailure(EngineStructuredErrorPayload::make(u"output_permission_denied"_s, u"m"_s)));
    // A kind of only spaces counts as none, while "bookmark" is enough by itself under an
    // unrelated code.
    EXPECT_FALSE(cvl::generation::isFileAccessFailure(EngineStructuredErrorPayload::make(
        u"unrelated"_s, u"m"_s, std::nullopt, { { u"access_failure_kind"_s, u"   "_s } })));
    EXPECT_TRUE(cvl::generation::isFileAccessFailure(EngineStructuredErrorPayload::make(
        u"unrelated"_s, u"m"_s, std::nullopt, { { u"access_failure_kind"_s, u"bookmark"_s } })));
}

} // namespace
