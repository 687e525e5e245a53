// The generate screen in the real app window, driven through its controls: a hand-entered set of
// two songs, each with its stems found in a library on disk, started against
// the stand-in engine helper (a child process on a free port, signed in at the in-process stand-in
// sign-in service) and followed by the progress screen.

#include "AppWindowFixture.h"

#include "generation/GenerationViewModel.h"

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
        defaults().setBool(CorvaluneAppState::kOnboardingCompletedKey, true);
        defaults().setBool(CorvaluneAppState::kHasSeenOnboardingKey, true);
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
        ASSERT_TRUE(waitFor([&] { return state().engineLifecycle() == CorvaluneAppState::EngineLifecycleState::ready; }));
        type(u"emailField"_s, u"demo@corvalune.test"_s);
        type(u"passwordField"_s, u"corvalune-demo"_s);
        click(u"primaryButton"_s);
        ASSERT_TRUE(waitFor([&] { return state().currentScreen() == Screen::service(); }));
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
        ASSERT_TRUE(waitFor([&] { return state().currentScreen().kind() == Screen::Kind::progress; }))
            << "alert: " << app->generationViewModel()->transientAlertMessageText().toStdString();
        ASSERT_NE(control(u"progressScreen"_s), nullptr);
        ASSERT_TRUE(state().currentJob().has_value());
    }

    QTemporaryDir outputDir;
    QTemporaryDir libraryDir;
};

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
