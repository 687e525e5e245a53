// Outcome analytics and the history record; the stem-folder covering rule, read tokens and the
// manual start's checks.

#include "FakeEngineClient.h"
#include "services/LocalizationManager.h"
#include "FakeProcessManager.h"
#include "GenerationTestSupport.h"

#include "analytics/AnalyticsClient.h"
#include "generation/UnusedProjectName.h"
#include "services/FolderAccessTokens.h"
#include "services/OutputPathAccessing.h"
#include "support/settings/UserDefaults.h"

#include "common/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace cvl::test;

namespace {

class RecordingAnalytics final : public AnalyticsClient {
public:
    void setup(const Configuration&) override { }
    void capture(const QString& event, const QVariantMap& properties) override { events.append({ event, properties }); }
    void identify(const QString&, const QVariantMap&) override { }
    void reset() override { }
    QStringList names() const
    {
        QStringList out;
        for (const auto& event : events) {
            out.append(event.first);
        }
        return out;
    }
    QList<std::pair<QString, QVariantMap>> events;
};

// A folder manager over a fixed path.
class FixedFolder final : public OutputPathAccessing {
public:
    std::optional<QString> path;
    bool grantsTokens = true;
    int ends = 0;
    std::optional<QString> effectivePath() const override { return path; }
    std::optional<QString> beginAccess() override { return path; }
    std::optional<QString> readSandboxToken(FolderAccessTokens& folderTokens) override { return token(folderTokens); }
    std::optional<QString> readWriteSandboxToken(FolderAccessTokens& folderTokens) override
    {
        return token(folderTokens);
    }
    void endAccess() override { ++ends; }

private:
    std::optional<QString> token(FolderAccessTokens& folderTokens)
    {
        if (!path || !grantsTokens) {
            return std::nullopt;
        }
        folderTokens.recordToken(*path, u"token-"_s + *path);
        return u"token-"_s + *path;
    }
};

class Outcome : public FakeEngineFixture {
protected:
    void SetUp() override
    {
        // The process-wide language manager keeps the store it was made with: made under this
        // override, it would keep this test's store after the test has ended.
        (void)LocalizationManager::shared();
        GenerationFixture::SetUp();
        useFakeEngine([this](GenerationViewModelEnvironment& environment) {
            environment.analytics = AnalyticsRecorder(analytics, analyticsDefaults);
            environment.outputPathManager = &output;
            environment.stemsPathManager = &stems;
            environment.homeDirectory = u"/home/anna"_s;
            environment.accessTokenProvider = [] { return std::optional<QString>(u"access"_s); };
        });
        acceptJob();
    }
    void TearDown() override
    {
        model.reset();
    }

    cvl::UserDefaults analyticsDefaults { QString() };
    RecordingAnalytics analytics;
    FixedFolder output;
    FixedFolder stems;
};

TEST_F(Outcome, ACompletionIsReportedAndEntersTheHistory)
{
    EngineCompletionPayload completion;
    completion.jobID = u"J"_s;
    completion.message = u"Done"_s;
    completion.outputPath = u"/home/anna/Desktop/Sunday/Sunday.als"_s;
    completion.sequence = 1;
    completion.timestamp = wallTime.addSecs(-60); // before the job started
    handle(EngineJobEvent::completed(completion));
    ASSERT_EQ(analytics.names(), QStringList { u"generation_completed"_s });
    const QVariantMap properties = analytics.events[0].second;
    EXPECT_EQ(properties.value(u"duration_ms"_s).toLongLong(), 0);
    EXPECT_EQ(properties.value(u"output_location_type"_s).toString(), u"desktop"_s);
    EXPECT_EQ(properties.value(u"generation_id"_s).toString(), u"J"_s);
    EXPECT_FALSE(properties.contains(u"song_count"_s)) << "no build result";
    ASSERT_FALSE(state->history().isEmpty());
    EXPECT_EQ(state->history().first().outputALSPath, u"/home/anna/Desktop/Sunday/Sunday.als"_s);
    EXPECT_FALSE(model->jobFollower().activeJob());
}

TEST_F(Outcome, FailuresAreReportedUnderTheirEvents)
{
    const std::vector<std::pair<QString, QString>> cases {
        { u"STEM_MATCH_MISSING"_s, u"stem_match_missing"_s },
        { u"Output_Permission_Error"_s, u"preflight_failed"_s },
        { u"engine_terminated"_s, u"generation_failed"_s },
    };
    for (const auto& [code, event] : cases) {
        analytics.events.clear();
        model->outcome().reportFailureAnalytics(
            EngineStructuredErrorPayload::make(code, u"m"_s, QString(), {}, 9, u"J"_s, std::nullopt, std::nullopt));
        ASSERT_EQ(analytics.names(), QStringList { event }) << code.toStdString();
        const QVariantMap properties = analytics.events[0].second;
        EXPECT_EQ(properties.value(u"error_code"_s).toString(), code);
        EXPECT_FALSE(properties.contains(u"failure_phase"_s)) << "an empty reason is left out";
        EXPECT_EQ(properties.value(u"helper_exit_code"_s).toLongLong(), 9);
    }
    analytics.events.clear();
    handle(failedEvent(u"J"_s, 1, u"cancelled"_s));
    EXPECT_EQ(analytics.names().size(), 1);
}

TEST(StemRootCover, ARootCoversItselfAndWhatLiesBelowIt)
{
    EXPECT_TRUE(GenerationFolderAccess::stemRootCoversPath(u"/"_s, u"/anything/at/all"_s));
    EXPECT_TRUE(GenerationFolderAccess::stemRootCoversPath(u"/Music/Stems/"_s, u"/Music/Stems"_s));
    EXPECT_TRUE(GenerationFolderAccess::stemRootCoversPath(u"/Music/Stems/"_s, u"/Music/Stems/Song A"_s));
    EXPECT_FALSE(GenerationFolderAccess::stemRootCoversPath(u"/Music/Stems/"_s, u"/Music/StemsOld/Song A"_s));
    EXPECT_TRUE(GenerationFolderAccess::stemRootCoversPath(u"/Music/./Stems"_s, u"/Music/Stems/x/../Song"_s));
}

TEST_F(Outcome, AStemFolderGetsItsOwnTokenOrACoveringRootsOrFailsWithTheMarker)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(u"Library/Song A"_s));
    FolderAccessTokens folderTokens;
    EXPECT_TRUE(model->folderAccess().issueStemOverrideReadToken(
        root.filePath(u"Library/Song A"_s), u"manual_song_override"_s, folderTokens, {}));
    // A folder that does not exist itself, under a root that does.
    const QString missing = root.filePath(u"Library/Song B"_s);
    const auto token = model->folderAccess().issueStemOverrideReadToken(
        missing, u"manual_song_override"_s, folderTokens, { root.filePath(u"Other"_s), root.filePath(u"Library"_s) });
    ASSERT_TRUE(token);
    EXPECT_EQ(folderTokens.issuedTokens().value(root.filePath(u"Library"_s)), *token);
    try {
        (void)model->folderAccess().issueStemOverrideReadToken(missing, u"pco_song_override"_s, folderTokens, {});
        FAIL() << "no token anywhere";
    } catch (const StemOverrideAccessError& error) {
        EXPECT_EQ(error.failureReason(), u"STEM_TOKEN_FATAL_2026_06_22 pco_song_override path_label=Song B"_s);
    }
}

TEST_F(Outcome, TheSongAudioPromptReadsTheSameEitherWayAndClearsTheAlert)
{
    const FileAccessPromptState expected { u"Choose Folder"_s,
        u"Choose a folder or drive to search for song audio, or continue without stems. No files will be changed."_s,
        u"Choose Folder or Drive"_s, u"Continue Without Stems"_s };
    for (const bool restoreAccess : { false, true }) {
        model->setTransientAlertMessage(u"Only one generation can run at a time."_s);
        model->presentSongAudioAccessPrompt(restoreAccess);
        EXPECT_EQ(model->fileAccessPrompt(), expected);
        EXPECT_FALSE(model->transientAlertMessage());
    }
}

TEST_F(Outcome, TheManualStartChecksThenBuildsTheRequest)
{
    runTask(model->startManualGeneration(u"Set"_s, {}, std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt));
    EXPECT_EQ(model->transientAlertMessage(), u"Only one generation can run at a time."_s);
    EXPECT_EQ(releases, 0);

    state->clearCurrentJob();
    model->jobFollower().forgetJob();
    runTask(model->startManualGeneration(u"Set"_s, {}, std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt));
    EXPECT_EQ(model->transientAlertMessage(), u"Please select an output folder."_s);
    EXPECT_EQ(releases, 1);

    output.path = u"/Projects"_s;
    stems.path = u"/Stems"_s;
    ManualSong song;
    song.title = u"Song"_s;
    song.stemOverride = u"/nowhere/Song"_s;
    runTask(model->startManualGeneration(u"  Easter: 9AM "_s, { song }, u"/Stems"_s, { u"/Stems"_s }, std::nullopt,
        std::nullopt, std::map<QString, qint64> {}, std::nullopt, std::nullopt));
    ASSERT_EQ(client->generatedManual.size(), 1u);
    const EngineManualGenerationRequest& request = client->generatedManual[0];
    EXPECT_EQ(request.projectName, u"Easter 9AM"_s);
    EXPECT_EQ(request.token, u"access"_s);
    EXPECT_EQ(request.outputDirSandboxToken, u"token-/Projects"_s);
    EXPECT_EQ(request.stemsDirSandboxToken, u"token-/Stems"_s);
    EXPECT_EQ(request.stemsRootsSandboxTokens, (std::map<QString, QString> { { u"/Stems"_s, u"token-/Stems"_s } }));
    EXPECT_FALSE(request.transposeSemitones) << "an empty map is left out";
    ASSERT_EQ(request.songs.size(), 1u);
    EXPECT_EQ(request.songs[0].sourcePath, u"/nowhere/Song"_s);
    EXPECT_FALSE(request.songs[0].stemOverrideSandboxToken) << "sent without a token";
    EXPECT_EQ(request.templateStrategy, u"bundled_default"_s);
    EXPECT_EQ(request.targetAbletonVersion, u"live_"_s + rawValue(state->abletonVersion()));
}

// A plan's start the output folder refused says so in its failure, for the screen to offer another
// folder: none chosen, or one that takes no writes (gone here).
TEST_F(Outcome, APlanStartRefusedByTheOutputFolderSaysItIsTheOutputFolder)
{
    const auto faultOf = [](const std::function<void()>& start) -> std::optional<GenerationStartError::Fault> {
        try {
            start();
        } catch (const GenerationStartError& error) {
            return error.fault();
        }
        return std::nullopt;
    };
    output.path = std::nullopt;
    EXPECT_EQ(faultOf([&] { (void)runTask(model->folderAccess().preparePathAccess(false, false)); }),
        GenerationStartError::Fault::outputFolder);

    output.path = u"/nowhere/Projects"_s;
    output.grantsTokens = false;
    const auto access = runTask(model->folderAccess().preparePathAccess(false, false));
    EXPECT_EQ(faultOf([&] {
        (void)runTask(
            model->folderAccess().prepareSandboxTokens(std::make_shared<FolderAccessTokens>(), access, std::nullopt));
    }),
        GenerationStartError::Fault::outputFolder);
}

TEST_F(Outcome, TheManualStartStopsWithTheMessageOfTheAccessItCouldNotGet)
{
    state->clearCurrentJob();
    model->jobFollower().forgetJob();
    // A folder that is there and writable: a refused token is then told in the general sentence; a
    // folder that is gone is told as gone, by its name.
    QTemporaryDir projects;
    ASSERT_TRUE(projects.isValid());
    stems.path = u"/Stems"_s;
    struct Case {
        const char* name;
        QString outputPath;
        bool outputTokens;
        bool stemsTokens;
        std::vector<QString> stemsRoots;
        QString message;
        bool offersOutputFolder;
    };
    const std::vector<Case> cases {
        { "output token refused", projects.path(), false, true, { u"/Stems"_s },
            u"Corvalune could not get write access to your output folder. Re-select the output folder and try again."_s,
            true },
        { "output folder gone", u"/nowhere/Projects"_s, false, true, { u"/Stems"_s },
            u"Your output folder \u201cProjects\u201d is gone\n\nIt was moved, renamed, or is on a drive that isn\u2019t connected. Choose the folder where your projects should be saved."_s,
            true },
        { "stems token refused", projects.path(), true, false, { u"/Stems"_s },
            u"Corvalune could not get read access to your stems library. Re-select the stems library and try again."_s,
            false },
        { "additional libraries without their manager", projects.path(), true, true, { u"/Stems"_s, u"/More Stems"_s },
            u"Corvalune could not get read access to one of your additional stems libraries. Re-select that library and try again."_s,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        output.path = c.outputPath;
        output.grantsTokens = c.outputTokens;
        stems.grantsTokens = c.stemsTokens;
        releases = 0;
        runTask(model->startManualGeneration(u"Set"_s, {}, u"/Stems"_s, c.stemsRoots, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt));
        EXPECT_EQ(model->transientAlertMessage(), c.message);
        // Choosing another output folder mends the first two, which the screen then offers.
        EXPECT_EQ(model->transientAlertOffersOutputFolder(), c.offersOutputFolder);
        EXPECT_EQ(releases, 1);
        EXPECT_TRUE(client->generatedManual.empty());
    }

    // A plan's partial-stems question still open stops the start silently, taking nothing.
    output.grantsTokens = stems.grantsTokens = true;
    client->refuse = std::make_exception_ptr(TypedEngineClientError::structuredFailure(409,
        EngineStructuredErrorPayload::make(u"partial_stems_confirmation_required"_s, u"Some songs have no stems."_s)));
    runTask(model->submitGeneration(EngineGenerationRequest {}, u"Sunday"_s));
    ASSERT_TRUE(model->isPlanWaitingForPartialStems());
    model->setPartialStemsConfirmation(std::nullopt); // the sheet closed; its answer is still owed
    model->setTransientAlertMessage(std::nullopt);
    releases = 0;
    runTask(model->startManualGeneration(u"Set"_s, {}, std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt));
    EXPECT_FALSE(model->transientAlertMessage());
    EXPECT_EQ(releases, 0);
    EXPECT_TRUE(client->generatedManual.empty());
}

TEST(ProjectName, IsComposedAndMadeSafeForAFolder)
{
    EXPECT_EQ(GenerationViewModel::composeProjectName(u"Sunday"_s, u"sunday"_s), u"sunday"_s);
    EXPECT_EQ(GenerationViewModel::composeProjectName(u"  Easter "_s, u"Service: 9AM"_s), u"Easter Service 9AM"_s);
    EXPECT_EQ(GenerationViewModel::composeProjectName(u"..."_s, QString()), QString());
    EXPECT_FALSE(GenerationViewModel::composeProjectName(u"  "_s, u"\n"_s));
    EXPECT_EQ(GenerationViewModel::composeProjectName(u"A\u200Bb"_s, QString()), u"Ab"_s);
    const QString longName = GenerationViewModel::composeProjectName(QString(119, u'x') + u" yz"_s + QString(28, u'q'),
        QString())
                                 .value();
    EXPECT_EQ(longName, QString(119, u'x'));
}

// The engine names the project's folder and Live set after the project name, and the project is
// opened on macOS or Windows: every name must be one those systems take and show as it reads. A
// time keeps its look with a full stop in place of the colon those systems refuse (the app's own
// font has no RATIO to show it with), and the name ends in no full stop, ".als" following it, but a one-letter abbreviation's ("a. m.").
TEST(ProjectName, PlanTitlesAndDatesBecomeNamesEverySystemTakes)
{
    const struct {
        QString title;
        QString dates;
        QString name;
    } cases[] = {
        // As the plans screen writes a date with a time: ICU puts NARROW NO-BREAK SPACE before "AM".
        { u"Sunday Service"_s, u"Sunday, December 14 \u2022 9:00\u202FAM"_s,
            u"Sunday Service Sunday, December 14 \u2022 9.00 AM"_s },
        { u"Domingo"_s, u"domingo, 14 de diciembre \u2022 9:00"_s, u"Domingo domingo, 14 de diciembre \u2022 9.00"_s },
        // As the Spanish header writes the time, its last full stop kept: the name is always followed
        // by " Project" or ".als".
        { u"Domingo"_s, u"domingo, 14 de diciembre \u2022 9:00\u202Fa.\u00A0m."_s,
            u"Domingo domingo, 14 de diciembre \u2022 9.00 a. m."_s },
        { u"Night: 1/2"_s, QString(), u"Night 1-2"_s },
        { u"Easter: Sunrise"_s, u"4/20"_s, u"Easter Sunrise 4-20"_s },
        { u"Youth <Night> | \"Live\""_s, u"Friday?*"_s, u"Youth Night Live Friday"_s },
        { u"Back\\Slash/Forward"_s, QString(), u"BackSlashForward"_s },
        { u"Tab\tand\nnew line\x07" u"bell"_s, QString(), u"Tab and new line bell"_s },
        { u"No\u00A0break\u2009thin\u3000wide"_s, QString(), u"No break thin wide"_s },
        { u"Zero\u200Bwidth\u200D\uFEFFjoined"_s, QString(), u"Zerowidthjoined"_s },
        { u"Trailing dots..."_s, u" "_s, u"Trailing dots"_s },
        { u"...Leading dots"_s, QString(), u"Leading dots"_s },
        { u".hidden"_s, QString(), u"hidden"_s },
        { u"Ends with dot ."_s, QString(), u"Ends with dot"_s },
        { u"Sunday Service."_s, u"10:30 a.m."_s, u"Sunday Service. 10.30 a.m."_s },
        { u"Evening Service."_s, QString(), u"Evening Service"_s },
        { u"CON"_s, QString(), u"CON_"_s },
        { u"nul.backup"_s, QString(), u"nul_.backup"_s },
        { u"com1"_s, QString(), u"com1_"_s },
        { u"Console"_s, QString(), u"Console"_s },
        { u"LPT9 "_s, QString(), u"LPT9_"_s },
        // Decomposed accents as some file systems hand them over are stored composed.
        { u"Cancio\u0301n"_s, QString(), u"Canci\u00F3n"_s },
        { u"Alabanza"_s, u"ALABANZA"_s, u"ALABANZA"_s },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GenerationViewModel::composeProjectName(c.title, c.dates).value_or(u"<none>"_s), c.name)
            << c.title.toStdString() << " / " << c.dates.toStdString();
    }
    // A word longer than the whole name is cut between two user-perceived characters; a full stop
    // the cut leaves at the end goes.
    const QString cut = GenerationViewModel::composeProjectName(QString(119, u'x') + u".y"_s, QString()).value();
    EXPECT_EQ(cut, QString(119, u'x'));
    const QString flags
        = GenerationViewModel::composeProjectName(QString(119, u'a') + u"\U0001F1EA\U0001F1F8bc"_s, QString()).value();
    EXPECT_EQ(flags, QString(119, u'a') + u"\U0001F1EA\U0001F1F8"_s);
}

// A long name is cut after its last whole word within 120 characters, never inside a word.
TEST(ProjectName, ALongNameIsCutAtAWord)
{
    QStringList words;
    while (words.join(u' ').size() < 285) {
        words.append(u"Alleluia"_s);
    }
    const QString title = words.join(u' ');
    const auto first = [&](int count) { return QStringList(words.mid(0, count)).join(u' '); };
    // Thirteen words are 116 characters; the fourteenth would end at 125.
    EXPECT_EQ(GenerationViewModel::composeProjectName(title, QString()), first(13));
    // Numbered for a taken name, it is cut within the room the number leaves, at a word too.
    EXPECT_EQ(cvl::generation::projectNameForFiles(title, 110), first(12));
}

} // namespace
