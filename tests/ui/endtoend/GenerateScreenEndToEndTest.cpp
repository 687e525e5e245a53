// The generate screen in the real app window, driven through its controls: a picked plan and a
// hand-entered set of two songs, each with its stems found in a library on disk, started against
// the stand-in engine helper (a child process on a free port, signed in at the in-process stand-in
// sign-in service) and followed by the progress screen.

#include "AppWindowFixture.h"

#include "generation/GenerationViewModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace Qt::StringLiterals;
using cvl::test::ui::findItem;
using Screen = CorvaluneAppState::Screen;

namespace {

// The app with its output folder and stems library already chosen and onboarding done.
class GenerateScreenWindow : public cvl::test::AppWindowFixture {
protected:
    void SetUp() override
    {
        AppWindowFixture::SetUp();
        ASSERT_TRUE(outputDir.isValid() && libraryDir.isValid());
        registry->setPath(outputDir.path(), FolderKey::outputFolder);
        registry->setPath(libraryDir.path(), FolderKey::stemsFolder);
        installHelper();
        defaults().setBool(SetupProgress::kOnboardingCompletedKey, true);
        defaults().setBool(SetupProgress::kHasSeenOnboardingKey, true);
    }

    // One folder of stems per song, named after it, as a band's library keeps them.
    void addToLibrary(const QStringList& songs)
    {
        for (const QString& song : songs) {
            const QString folder = QDir(libraryDir.path()).filePath(u"Worship/"_s + song);
            ASSERT_TRUE(QDir().mkpath(folder));
            for (const QString& stem : { u"Click.wav"_s, u"Guide.wav"_s, u"Keys.wav"_s }) {
                QFile file(QDir(folder).filePath(stem));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
        }
    }

    void launchSignedIn()
    {
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NE(control(u"connectScreen"_s), nullptr);
        ASSERT_TRUE(waitFor([&] { return state().engine().engineLifecycle() == EngineStatus::EngineLifecycleState::ready; }));
        type(u"emailField"_s, u"demo@corvalune.test"_s);
        type(u"passwordField"_s, u"corvalune-demo"_s);
        click(u"primaryButton"_s);
        ASSERT_TRUE(waitFor([&] { return state().navigation().currentScreen() == Screen::service(); }));
    }

    // The jobs the stand-in engine holds, as its status lists them; -1 when it does not answer.
    int engineJobCount()
    {
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(u"http://127.0.0.1:%1/status"_s.arg(enginePort))));
        waitFor([&] { return reply->isFinished(); }, 5000);
        const QJsonObject status = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return status.contains(u"jobs"_s) ? int(status.value(u"jobs"_s).toArray().size()) : -1;
    }

    [[nodiscard]] QString primaryLabel()
    {
        QQuickItem* label = findItem(harness->window()->contentItem(), u"footer.primaryLabel"_s);
        return label ? QQmlProperty::read(label, u"text"_s).toString() : QString();
    }

    // Presses the footer's primary button once it offers to build, then waits for the job the
    // engine accepted to be shown by the progress screen.
    void generateAndWaitForProgress()
    {
        ASSERT_TRUE(waitFor([&] { return primaryLabel() == u"Build Project"_s; }))
            << "primary: " << primaryLabel().toStdString();
        click(u"footer.primary"_s);
        ASSERT_TRUE(waitFor([&] { return state().navigation().currentScreen().kind() == Screen::Kind::progress; }))
            << "alert: " << app->generationViewModel()->transientAlertMessageText().toStdString();
        ASSERT_NE(control(u"progressScreen"_s), nullptr);
        ASSERT_TRUE(state().currentJob().has_value());
    }

    QTemporaryDir outputDir;
    QTemporaryDir libraryDir;
    // Secrets stay in this process: test binaries running side by side share the session's
    // keyring, and each one's set-up empties the Planning Center key pair stored there.
    cvl::test::PrivateSecrets secrets;
};

TEST_F(GenerateScreenWindow, APickedPlanIsStartedWithTheStemsFoundForItsSongs)
{
    UserConfigStore::save({ { UserConfigStore::pcoAppIdKey(), u"app-id-123"_s },
        { UserConfigStore::pcoSecretKey(), u"secret-456"_s } });
    addToLibrary({ u"Way Maker"_s, u"Goodness of God"_s, u"Cornerstone"_s });
    // The helper refuses the first bearer it sees: the plans screen's first load goes through a
    // session refresh and a retry, and the plan list still comes.
    QFile scenario(QDir(prefix.helpers()).filePath(u"engine-standin-scenario.json"_s));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    scenario.write(R"({"auth_fail_once": true})");
    scenario.close();
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());

    click(u"plans.row.plan-sun-next"_s);
    ASSERT_NE(control(u"generateScreen"_s), nullptr);
    // The plan's three songs arrive from the engine, each with its library folder taken.
    ASSERT_NE(control(u"planSongs.row.2"_s), nullptr);
    ASSERT_NO_FATAL_FAILURE(generateAndWaitForProgress());

    const GenerationJob job = *state().currentJob();
    EXPECT_EQ(job.requestPayload.serviceTypeID, u"st-sunday"_s);
    EXPECT_EQ(job.requestPayload.planID, u"plan-sun-next"_s);
    EXPECT_EQ(job.requestPayload.outputPath, outputDir.path());
    EXPECT_TRUE(job.requestPayload.options.includeStems);
    // A plan's stems reach the engine only through the per-song folders, never as a library path.
    EXPECT_FALSE(job.requestPayload.stemsPath.has_value());
    ASSERT_TRUE(job.requestPayload.songs.has_value());
    ASSERT_EQ(job.requestPayload.songs->size(), 3U);
    EXPECT_EQ(job.requestPayload.songs->at(0).stemOverride.value_or(QString()),
        QDir(libraryDir.path()).filePath(u"Worship/Way Maker"_s));
}

TEST_F(GenerateScreenWindow, ADoubleClickOnBuildStartsOneJob)
{
    addToLibrary({ u"Way Maker"_s, u"Goodness of God"_s, u"Cornerstone"_s });
    UserConfigStore::save({ { UserConfigStore::pcoAppIdKey(), u"app-id-123"_s },
        { UserConfigStore::pcoSecretKey(), u"secret-456"_s } });
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());
    click(u"plans.row.plan-sun-next"_s);
    ASSERT_NE(control(u"planSongs.row.2"_s), nullptr);
    ASSERT_TRUE(waitFor([&] { return primaryLabel() == u"Build Project"_s; }));

    // The second click lands while the first start still prepares its folder access.
    QQuickItem* primary = control(u"footer.primary"_s);
    ASSERT_NE(primary, nullptr);
    QTest::mouseDClick(harness->window(), Qt::LeftButton, Qt::NoModifier,
        primary->mapToScene(QPointF(primary->width() / 2, primary->height() / 2)).toPoint());
    ASSERT_TRUE(waitFor([&] { return state().navigation().currentScreen().kind() == Screen::Kind::progress; }))
        << "alert: " << app->generationViewModel()->transientAlertMessageText().toStdString();
    waitFor([] { return false; }, 1000);
    EXPECT_EQ(engineJobCount(), 1);
}

TEST_F(GenerateScreenWindow, ASecondBuildOfAPlanIsAProjectOfItsOwnBesideTheFirst)
{
    UserConfigStore::save({ { UserConfigStore::pcoAppIdKey(), u"app-id-123"_s },
        { UserConfigStore::pcoSecretKey(), u"secret-456"_s } });
    addToLibrary({ u"Way Maker"_s, u"Goodness of God"_s, u"Cornerstone"_s });
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());
    click(u"plans.row.plan-sun-next"_s);
    ASSERT_NE(control(u"planSongs.row.2"_s), nullptr);

    const auto buildToTheEnd = [&] {
        ASSERT_NO_FATAL_FAILURE(generateAndWaitForProgress());
        ASSERT_TRUE(waitFor([&] { return state().currentJob() && state().currentJob()->isFinished(); }, 20000));
        ASSERT_EQ(state().currentJob()->status, GenerationJob::Status::completed)
            << state().currentJob()->redactedDescription().toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(buildToTheEnd());
    const QString firstSet = state().currentJob()->outputPath.value_or(QString());
    // The team works on the first set before building the plan again.
    QFile edited(firstSet);
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edited.write("the team's own changes");
    edited.close();

    click(u"cardButton_generateAgain"_s);
    ASSERT_TRUE(waitFor([&] { return state().navigation().currentScreen().kind() == Screen::Kind::generate; }));
    ASSERT_NO_FATAL_FAILURE(buildToTheEnd());
    const QString secondSet = state().currentJob()->outputPath.value_or(QString());

    QFile first(firstSet);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), QByteArray("the team's own changes"));
    EXPECT_NE(secondSet, firstSet);
    EXPECT_TRUE(QFileInfo(secondSet).isFile());
    const QStringList projects = QDir(outputDir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(projects.size(), 2) << projects.join(u", "_s).toStdString();
    EXPECT_TRUE(projects.contains(QFileInfo(firstSet).dir().dirName()));
    EXPECT_TRUE(projects.contains(QFileInfo(secondSet).dir().dirName()));

    // The history lists each build with its own files, newest first (it also holds the builds of
    // the tests before, in other output folders).
    QList<HistoryRecord> builds;
    for (const HistoryRecord& record : state().history()) {
        if (record.outputALSPath.value_or(QString()).startsWith(outputDir.path() + u'/')) {
            builds.append(record);
        }
    }
    ASSERT_EQ(builds.size(), 2);
    EXPECT_EQ(builds[0].outputALSPath, secondSet);
    EXPECT_EQ(builds[1].outputALSPath, firstSet);
    EXPECT_EQ(builds[0].projectFolderPath, QFileInfo(secondSet).absolutePath());
    EXPECT_EQ(builds[1].projectFolderPath, QFileInfo(firstSet).absolutePath());
    EXPECT_EQ(builds[0].projectName + u" Project"_s, QFileInfo(secondSet).dir().dirName());
    EXPECT_EQ(builds[1].projectName + u" Project"_s, QFileInfo(firstSet).dir().dirName());
}

TEST_F(GenerateScreenWindow, AHandEnteredSetLeavesPlanningCenterToLoadAfterARestart)
{
    UserConfigStore::save({ { UserConfigStore::pcoAppIdKey(), u"app-id-123"_s },
        { UserConfigStore::pcoSecretKey(), u"secret-456"_s } });
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());
    ASSERT_TRUE(waitFor([&] { return !state().planningCenter().serviceTypes().isEmpty(); }));

    // One set typed in by hand...
    click(u"plans.back"_s);
    click(u"manualModeCard"_s);
    ASSERT_NE(control(u"manualSetGenerateScreen"_s), nullptr);

    // ...and after a restart the plans screen loads Planning Center as before.
    closeApp();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitFor([&] { return state().navigation().currentScreen() == Screen::service(); }));
    ASSERT_NE(control(u"serviceScreen"_s), nullptr);
    ASSERT_TRUE(waitFor([&] { return !state().planningCenter().serviceTypes().isEmpty(); }));
    EXPECT_NE(control(u"plans.row.plan-sun-next"_s), nullptr);
    EXPECT_TRUE(state().setup().property("isPCOConfigured").toBool());
    const QQuickItem* notConnectedCard = findItem(harness->window()->contentItem(), u"tourTarget.step1"_s);
    EXPECT_TRUE(notConnectedCard == nullptr || !notConnectedCard->isVisible());
}

TEST_F(GenerateScreenWindow, AHandEnteredSetOfTwoSongsIsStartedTheSameWay)
{
    addToLibrary({ u"Build My Life"_s, u"Gratitude"_s });
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());

    // Without Planning Center the plans screen leads back to the mode picker's own set list.
    click(u"plans.back"_s);
    click(u"manualModeCard"_s);
    ASSERT_NE(control(u"manualSetGenerateScreen"_s), nullptr);
    EXPECT_EQ(primaryLabel(), u"Name Your Project"_s);

    type(u"projectName.field"_s, u"Youth Night"_s);
    size_t added = 0;
    for (const QString& title : { u"Build My Life"_s, u"Gratitude"_s }) {
        click(u"setBuilder.add"_s);
        type(u"songFields.title"_s, title);
        click(u"songSheet.confirm"_s);
        ++added;
        ASSERT_TRUE(waitFor([&] { return state().manualSetDraft().songs.size() == added; })) << title.toStdString();
        // The song's own stems search takes its library folder.
        ASSERT_TRUE(waitFor([&] {
            return state().manualSetDraft().songs.back().stemDecision.kind() == SongStemDecision::Kind::matched;
        })) << title.toStdString();
    }
    ASSERT_EQ(state().manualSetDraft().songs.size(), 2U);
    EXPECT_EQ(state().manualSetDraft().name, u"Youth Night"_s);
    ASSERT_NO_FATAL_FAILURE(generateAndWaitForProgress());

    const GenerationJob job = *state().currentJob();
    EXPECT_EQ(job.requestPayload.serviceTypeID, u"manual"_s);
    EXPECT_EQ(job.requestPayload.outputPath, outputDir.path());
    EXPECT_EQ(job.requestPayload.projectName.value_or(QString()), u"Youth Night"_s);
    EXPECT_TRUE(job.requestPayload.options.includeStems);
}

} // namespace
