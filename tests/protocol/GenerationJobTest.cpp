#include "protocol/GenerationJob.h"

#include "ProtocolTestSupport.h"

#include <QDebug>

using namespace Qt::Literals::StringLiterals;
using Status = GenerationJob::Status;
using Progress = GenerationJob::Progress;

namespace {

const QDateTime now(QDate(2024, 5, 5), QTime(9, 0), Qt::UTC);

GenerationJob newJob()
{
    EngineGenerationRequest request;
    request.token = u"ACCESS-SECRET"_s;
    request.serviceTypeID = u"1092843"_s;
    request.planID = u"71553021"_s;
    request.outputPathSandboxToken = u"SANDBOX-SECRET"_s;
    return GenerationJob::submitted(request, u"Sunday"_s);
}

EngineProgressPayload progress(const QString& label, std::optional<qint64> sequence = std::nullopt,
    std::optional<qint64> current = std::nullopt, std::optional<qint64> total = std::nullopt)
{
    return EngineProgressPayload { u"job"_s, u"job.progress"_s, {}, label, current, total, sequence, {}, std::nullopt };
}

EngineCompletionPayload completion(std::optional<qint64> sequence = std::nullopt)
{
    return EngineCompletionPayload { u"job"_s, u"Generation completed"_s, u"/out/Sunday.als"_s, {}, sequence, now };
}

EngineStructuredErrorPayload failure(std::optional<qint64> sequence = std::nullopt)
{
    return EngineStructuredErrorPayload::make(
        u"engine_terminated"_s, u"Engine terminated unexpectedly."_s, {}, {}, {}, {}, sequence, now);
}

} // namespace

TEST(GenerationJob, NewJobStartsQueuedWithTheInitialProgress)
{
    const GenerationJob job = newJob();
    EXPECT_EQ(job.status, Status::queued);
    EXPECT_EQ(job.progress, Progress::initial());
    EXPECT_EQ(Progress::initial().label, u"Waiting for engine updates\u2026"_s);
    EXPECT_EQ(Progress::initial().lastEventType, u"idle"_s);
    EXPECT_EQ(job.jobID, job.jobID.toLower());
    EXPECT_NE(QUuid::fromString(job.jobID), job.id);
    EXPECT_FALSE(job.lastSequence.has_value());
}

TEST(GenerationJob, SequenceGuard)
{
    GenerationJob job = newJob();
    job.lastSequence = 5;
    EXPECT_FALSE(job.applyProgress(progress(u"plans: fetched"_s, 5), now));
    EXPECT_EQ(job.status, Status::queued) << "a refused event changes nothing";
    EXPECT_TRUE(job.applyProgress(progress(u"plans: fetched"_s, 6), now));
    EXPECT_EQ(job.lastSequence, 6);
    EXPECT_TRUE(job.applyProgress(progress(u"no sequence"_s), now));
    EXPECT_EQ(job.lastSequence, 6);
    EXPECT_FALSE(job.applyCompletion(completion(4), now));
    EXPECT_FALSE(job.applyFailure(failure(6), now));
    EXPECT_EQ(job.status, Status::running);
}

TEST(GenerationJob, FinishedStatesAbsorbEveryLaterEvent)
{
    for (Status finished : { Status::completed, Status::failed, Status::cancelled }) {
        GenerationJob job = newJob();
        job.status = finished;
        job.lastSequence = 1;
        const GenerationJob before = job;
        EXPECT_FALSE(job.applyProgress(progress(u"x"_s, 99), now));
        EXPECT_FALSE(job.applyCompletion(completion(100), now));
        EXPECT_FALSE(job.applyFailure(failure(), now));
        EXPECT_EQ(job, before);
    }
}

TEST(GenerationJob, ApplyProgress)
{
    GenerationJob job = newJob();
    ASSERT_TRUE(job.applyProgress(progress(u"Checking system"_s, 1, 2, 9), now));
    EXPECT_EQ(job.status, Status::running);
    EXPECT_EQ(job.progress,
        (Progress { u"Checking system"_s, 2, 9, u"job.progress"_s, now, 0.12, Progress::Stage::stems }));

    job.progress.highWaterMarkFraction = 0.5;
    auto stamped = progress(u"stems matched"_s, 2);
    stamped.timestamp = now.addSecs(5);
    ASSERT_TRUE(job.applyProgress(stamped, now));
    EXPECT_EQ(job.progress,
        (Progress { u"stems matched"_s, std::nullopt, std::nullopt, u"job.progress"_s, now.addSecs(5), 0.5,
            Progress::Stage::stems }))
        << "the fraction never goes back, steps are cleared";
}

// The engine's labels are free text: one for a later song's template reads like the start, one no
// keyword knows reads like nothing. The stage shown only moves on.
TEST(GenerationJob, TheShownStageNeverStepsBack)
{
    using Stage = Progress::Stage;
    GenerationJob job = newJob();
    const struct {
        const char* label;
        Stage shown;
    } steps[] = {
        { "Hello", Stage::working },
        { "Preparing template", Stage::working },
        { "Loading pco plan songs", Stage::songs },
        { "Cloning template for song block 3", Stage::songs },
        { "Hello again", Stage::songs },
        { "Cue labels ready", Stage::guide },
        { "Saving wired tracks", Stage::writing },
        { "stems placed", Stage::writing },
    };
    qint64 sequence = 0;
    for (const auto& step : steps) {
        ASSERT_TRUE(job.applyProgress(progress(QString::fromUtf8(step.label), ++sequence), now));
        EXPECT_EQ(job.progress.shownStage(), step.shown) << step.label;
    }
    // A job read back from its record keeps the stage it reached.
    EXPECT_EQ(cvl::test::roundTrip(job.progress).reachedStage, Stage::writing);
    EXPECT_EQ(cvl::test::decodeText<Progress>(R"({"label":"stems","lastEventType":"t","reachedStage":"later"})")
                  .shownStage(),
        Stage::stems)
        << "a stage this version does not know is read as none";
}

TEST(GenerationJob, ApplyCompletion)
{
    GenerationJob job = newJob();
    job.progress.currentStep = 7;
    job.progress.totalSteps = 12;
    EngineBuildResult result;
    result.projectName = u"Sunday"_s;
    auto payload = completion(3);
    payload.result = result;
    job.structuredError = failure();
    ASSERT_TRUE(job.applyCompletion(payload, now));
    EXPECT_EQ(job.status, Status::completed);
    EXPECT_EQ(job.outputPath, u"/out/Sunday.als"_s);
    EXPECT_EQ(job.buildResult, result);
    EXPECT_FALSE(job.structuredError.has_value());
    EXPECT_EQ(job.progress, (Progress { u"Generation completed"_s, 12, 12, u"job.completed"_s, now, 1.0 }));

    GenerationJob noTotal = newJob();
    noTotal.progress.currentStep = 3;
    ASSERT_TRUE(noTotal.applyCompletion(completion(), now));
    EXPECT_EQ(noTotal.progress.currentStep, 3);
    EXPECT_FALSE(noTotal.progress.totalSteps.has_value());
}

TEST(GenerationJob, ApplyFailure)
{
    GenerationJob job = newJob();
    job.progress.currentStep = 2;
    job.progress.highWaterMarkFraction = 0.7;
    job.outputPath = u"/out"_s;
    auto error = failure();
    error.timestamp.reset();
    ASSERT_TRUE(job.applyFailure(error, now));
    EXPECT_EQ(job.status, Status::failed);
    EXPECT_EQ(job.structuredError, error);
    EXPECT_EQ(job.progress,
        (Progress { u"Engine terminated unexpectedly."_s, 2, std::nullopt, u"engine_terminated"_s, now, 0.7 }));
    EXPECT_EQ(job.outputPath, u"/out"_s);
}

TEST(GenerationJob, AppendLogKeepsTheNewest)
{
    GenerationJob job = newJob();
    auto entry = [](int n) {
        return EngineLogEntry { QUuid::createUuid(), now, u"job"_s, EngineLogSource::eventStream, EngineLogLevel::info,
            QString::number(n) };
    };
    for (int i = 0; i < 400; ++i) {
        job.appendLog(entry(i), 400);
    }
    job.appendLog(entry(400), 400);
    ASSERT_EQ(job.logs.size(), 400);
    EXPECT_EQ(job.logs.front().message, u"1"_s);
    EXPECT_EQ(job.logs.back().message, u"400"_s);
    job.appendLog(entry(401), 0);
    EXPECT_TRUE(job.logs.isEmpty());
}

TEST(GenerationJob, DisplayProjectName)
{
    struct Case {
        std::optional<QString> projectName;
        std::optional<QString> outputPath;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { u" Sunday \n"_s, std::nullopt, u"Sunday"_s },
        { u"   "_s, u"/Users/a/Music/Sunday Project"_s, u"Sunday"_s },
        { std::nullopt, u"/x/Sunday Project.ALS"_s, u"Sunday Project"_s },
        { std::nullopt, u"/x/My Project Files.zip"_s, u"My Files"_s },
        { std::nullopt, u"/x/Sunday Project/"_s, u"Sunday"_s },
        { std::nullopt, u""_s, std::nullopt },
        { u""_s, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        GenerationJob job = newJob();
        if (c.projectName) {
            EngineBuildResult result;
            result.projectName = c.projectName;
            job.buildResult = result;
        }
        job.outputPath = c.outputPath;
        EXPECT_EQ(job.displayProjectName(), c.expected) << c.outputPath.value_or(u"-"_s).toStdString();
    }
}

TEST(GenerationJob, RedactedDescriptionHidesTheRequestSecrets)
{
    GenerationJob job = newJob();
    job.applyFailure(failure(), now);
    QString debugText;
    QDebug(&debugText) << job;
    for (const QString& text : { job.redactedDescription(), debugText }) {
        EXPECT_FALSE(text.contains(u"SECRET"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(u"engine_terminated"_s));
        EXPECT_TRUE(text.contains(u"71553021"_s));
    }
}

TEST(GenerationJobProgress, Coding)
{
    const auto defaulted = cvl::test::decodeText<Progress>(R"({"label":"l","lastEventType":"t","extra":1})");
    EXPECT_EQ(defaulted, (Progress { u"l"_s, std::nullopt, std::nullopt, u"t"_s, std::nullopt, 0.05 }));
    EXPECT_EQ(cvl::test::encodedKeys(defaulted),
        (QStringList { u"highWaterMarkFraction"_s, u"label"_s, u"lastEventType"_s }));
    EXPECT_THROW((void)cvl::test::decodeText<Progress>(R"({"label":"l"})"), cvl::json::DecodingError);
    EXPECT_THROW((void)cvl::test::decodeText<Progress>(R"({"label":"l","lastEventType":"t","currentStep":"1"})"),
        cvl::json::DecodingError);
    const Progress full { u"l"_s, 1, 2, u"t"_s, now, 0.7 };
    EXPECT_EQ(cvl::test::roundTrip(full), full);

    EXPECT_EQ(cvl::json::decode<Status>(QByteArray(R"("cancelled")")), Status::cancelled);
    EXPECT_THROW((void)cvl::json::decode<Status>(QByteArray(R"("Cancelled")")), cvl::json::DecodingError);
}

TEST(GenerationJobProgress, EstimateAndStage)
{
    using Stage = Progress::Stage;
    struct Case {
        QString label;
        QString eventType;
        double estimate;
        Stage stage;
    };
    const Case cases[] = {
        { u"GENERATION COMPLETED"_s, u"job.progress"_s, 0.95, Stage::finalizing },
        { u"anything"_s, u"job.completed"_s, 0.95, Stage::finalizing },
        { u"   "_s, u"job.completed"_s, 0.95, Stage::working },
        { u"Saving wired tracks"_s, u"job.progress"_s, 0.9, Stage::writing },
        { u"stems placed"_s, u"job.progress"_s, 0.75, Stage::building },
        { u"Checking system"_s, u"job.progress"_s, 0.12, Stage::stems },
        { u"Loading pco plan songs"_s, u"job.progress"_s, 0.2, Stage::songs },
        { u"plans: fetched"_s, u"job.progress"_s, 0.1, Stage::planningCenter },
        { u"Cue labels ready"_s, u"job.progress"_s, 0.2, Stage::guide },
        { u"timing pass"_s, u"job.progress"_s, 0.05, Stage::guide },
        { u"Preparing template"_s, u"job.progress"_s, 0.05, Stage::startingUp },
        { u"Building section "_s, u"job.progress"_s, 0.2, Stage::startingUp },
        { u"Hello"_s, u"job.progress"_s, 0.05, Stage::working },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Progress::estimatedFraction(c.label, c.eventType), c.estimate) << c.label.toStdString();
        Progress progress = Progress::initial();
        progress.label = c.label;
        progress.lastEventType = c.eventType;
        EXPECT_EQ(progress.stage(), c.stage) << c.label.toStdString();
    }
}

// Listening to the guides is most of a build's work: the bar crosses most of its length song by
// song rather than waiting at one point, and counted steps move inside their stage's share.
TEST(GenerationJobProgress, CountedStepsMoveTheEstimateThroughTheirStage)
{
    const auto at = [](const QString& label) { return Progress::estimatedFraction(label, u"job.progress"_s); };
    EXPECT_DOUBLE_EQ(at(u"Matching stems: song 2 of 4"_s), 0.12 + 0.08 * 0.25);
    EXPECT_DOUBLE_EQ(at(u"Listening to the guide: song 1 of 8"_s), 0.2);
    EXPECT_DOUBLE_EQ(at(u"Listening to the guide: song 8 of 8"_s), 0.2 + 0.55 * 7 / 8);
    EXPECT_DOUBLE_EQ(at(u"Wiring the stems into the project folder: 21 of 21"_s), 0.75 + 0.13 * 20 / 21);
    double previous = 0;
    for (int song = 1; song <= 8; ++song) {
        const double now = at(u"Listening to the guide: song %1 of 8"_s.arg(song));
        EXPECT_GT(now, previous);
        previous = now;
    }
    EXPECT_LT(previous, at(u"Wiring 40 stems into 12 audio tracks"_s));
    EXPECT_LT(at(u"Wiring the stems into the project folder: 21 of 21"_s), at(u"Writing Sunday.als"_s));
    // A count that is no count leaves the stage's start.
    EXPECT_DOUBLE_EQ(at(u"Listening to the guide: song 0 of 0"_s), 0.2);
}

// The engine names its stage in every event: the app shows that, not what the label's words
// suggest (a song title in a label once steered it), and reads the label only where the engine
// names no stage or one it does not know.
TEST(GenerationJobProgress, TheEnginesStageIsReadBeforeTheLabel)
{
    using Stage = Progress::Stage;
    struct Case {
        std::optional<QString> engineStage;
        QString label;
        Stage stage;
    };
    const Case cases[] = {
        { u"fetching"_s, u"Fetching the plan from Planning Center"_s, Stage::planningCenter },
        { u"inspecting"_s, u"Timeline: tempo, meter and locators for each song"_s, Stage::stems },
        { u"listening"_s, u"Listening to the guide: song 1 of 3"_s, Stage::guide },
        { u"collecting"_s, u"Saving the stems"_s, Stage::building },
        { u"writing"_s, u"Writing Plans Fetched.als"_s, Stage::writing },
        { u"Queued"_s, u"Hello"_s, Stage::startingUp },
        { u"tuning"_s, u"Saving wired tracks"_s, Stage::writing },
        { std::nullopt, u"Saving wired tracks"_s, Stage::writing },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        GenerationJob job;
        EngineProgressPayload payload;
        payload.label = c.label;
        payload.eventType = u"job.progress"_s;
        payload.data.stage = c.engineStage;
        ASSERT_TRUE(job.applyProgress(payload, QDateTime::currentDateTimeUtc()));
        EXPECT_EQ(job.progress.stage(), c.stage);
        EXPECT_EQ(cvl::test::roundTrip(job.progress).engineStage, c.engineStage);
    }
}
