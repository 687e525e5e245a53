// The template and folder actions of the cards, and a plan's songs searched over a stems library
// written to disk with the real stem finder.

#include "GenerateTestSupport.h"
#include "../common/LookAcrossSizes.h"

#include "protocol/EngineJobEvent.h"
#include "protocol/templates/CTPreflightResponse.h"
#include "ui/generate/ProgressView.h"

#include <QScopeGuard>

namespace generate_test {
namespace {

class TemplateAndFolderTest : public GenerateFixture {
protected:
    QString templateFolder(const QString& name, const QStringList& sets)
    {
        const QString path = folder(name);
        for (const QString& set : sets) {
            QFile file(path + u'/' + set);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("als");
        }
        return path;
    }
};

// The check's outcome is kept with the selection; the words for a passed one are the app's own and
// follow the language shown, whichever it was in when the check passed.
TEST_F(TemplateAndFolderTest, APassedTemplateCheckIsWordedInTheLanguageShown)
{
    GenerateView& view = planView();
    m_dialogs.choose(templateFolder(u"One"_s, { u"Main.als"_s }));
    cvl::test::runTask(view.templateCard()->chooseCustomTemplate());
    m_templates->recordValidation(TemplateValidationState::pass, L10n::string(u"generate.template.validation_ready"_s));

    cvl::UserDefaults languageDefaults { QString() };
    LocalizationManager language(languageDefaults, [] { return QStringList(); }, LocalizationManager::bundledTables());
    LocalizationManager::setShared(&language);
    const auto restore = qScopeGuard([] { LocalizationManager::setShared(nullptr); });
    language.setSelectedLanguage(AppLanguage::spanish);
    language.applyLanguage();
    EXPECT_EQ(view.templateCard()->templateValidationSummary(), u"Plantilla revisada: lista para crear el proyecto."_s);

    // A warning is the check's own message, shown as it came.
    m_templates->recordValidation(TemplateValidationState::warn, u"Track 3 has no audio"_s);
    EXPECT_EQ(view.templateCard()->templateValidationSummary(), u"Track 3 has no audio"_s);
}

// A passed check says what the build will meet: the question it will ask first, in the language
// shown; "ready to build" only when it will ask nothing.
TEST_F(TemplateAndFolderTest, APassedCheckNamesTheQuestionsTheBuildWillAsk)
{
    GenerateView& view = planView();
    m_dialogs.choose(templateFolder(u"Midi"_s, { u"Keys.als"_s }));
    cvl::test::runTask(view.templateCard()->chooseCustomTemplate());
    m_templates->recordValidation(TemplateValidationState::pass, L10n::string(u"generate.template.validation_ready"_s));
    m_flow.questionsAhead = { u"Where should stems go in this template?"_s };
    EXPECT_EQ(view.templateCard()->templateValidationSummary(),
        u"Template checked. Before it builds, you\u2019ll be asked: \u201CWhere should stems go in this template?\u201D"_s);
    m_flow.questionsAhead.append(u"Pads"_s);
    {
        const cvl::test::ui::InterfaceLanguage shown(u"es"_s);
        EXPECT_EQ(view.templateCard()->templateValidationSummary(), u"Plantilla revisada. Antes de crear el proyecto te haremos 2 "
                                                    u"preguntas; la primera: \u00AB\u00BFD\u00F3nde deben ir los stems en "
                                                    u"esta plantilla?\u00BB"_s);
    }
    // A question about one track quotes the track's name as the engine wrote it.
    m_flow.questionsAhead = { u"What does \u201CAudio 7\u201D do in this template?"_s };
    {
        const cvl::test::ui::InterfaceLanguage shown(u"es"_s);
        EXPECT_EQ(view.templateCard()->templateValidationSummary(),
            u"Plantilla revisada. Antes de crear el proyecto te preguntaremos: "
            u"\u00AB\u00BFQu\u00E9 hace \u00ABAudio 7\u00BB en esta plantilla?\u00BB"_s);
    }
    m_flow.questionsAhead.clear();
    EXPECT_EQ(view.templateCard()->templateValidationSummary(), u"Template checked: ready to build."_s);
}

// ---- A template saved in a newer Live than the build's target --------------------------------

class TemplateLiveTest : public TemplateAndFolderTest {
protected:
    // A plan of two songs ready to build into the user's Live 12 template, checked, for Live 11.
    GenerateView& readyPlan()
    {
        fetchAnswer = { planSong(u"Holy"_s, u"G"_s), planSong(u"River"_s, u"D"_s) };
        setOutputFolder();
        setStemsFolder();
        m_app->setAbletonVersion(AbletonVersion::v11);
        GenerateView& view = planView();
        load(view);
        m_dialogs.choose(templateFolder(u"Sunday Template"_s, { u"Sunday Template.als"_s }));
        cvl::test::runTask(view.templateCard()->chooseCustomTemplate());
        m_templates->recordValidation(
            TemplateValidationState::pass, L10n::string(u"generate.template.validation_ready"_s));
        CTPreflightResponse check;
        check.templateLiveVersion = 12;
        m_flow.checkAhead = TemplateSetupGate::Ahead { check, {} };
        return view;
    }

    // The user's own choices for the plan's songs: a folder and a key for the first, the second skipped.
    void chooseForSongs(GenerateView& view)
    {
        GeneratePlanSongs& plan = *view.plan();
        const QString holy = folder(u"Stems/Holy"_s);
        plan.selectPlanSongStemFolder(PCOSongKey::make(plan.reviewSongs()[0], 0), holy, QUrl::fromLocalFile(holy));
        plan.setPlanSongKeyOverride(PCOSongKey::make(plan.reviewSongs()[0], 0), u"A"_s);
        plan.skipPlanSongStems(PCOSongKey::make(plan.reviewSongs()[1], 1));
        view.options()->setMarkerMode(GenerationMarkerMode::off);
        view.options()->setGuideLanguage(GuideLanguage::spanish);
    }

    void pressAndWaitForTheSubmission(GenerateView& view)
    {
        const std::size_t before = m_flow.submitted.size();
        view.performPrimaryAction();
        ASSERT_TRUE(cvl::test::spinUntil([&] { return m_flow.submitted.size() > before; }));
        settle();
    }
};

// The check names the Live that saved the template: for an older target the card says so before
// the build, in the words a failed build would use, and the button is the build for the template's
// Live, which a press makes. The words follow the target as the user changes it.
TEST_F(TemplateLiveTest, TheCardAndTheButtonSayBeforeTheBuildThatTheTargetCannotOpenTheTemplate)
{
    GenerateView& view = readyPlan();
    chooseForSongs(view);
    GenerateTemplateCard& card = *view.templateCard();
    const struct {
        const char* language;
        QString summary;
        QString button;
    } languages[] = {
        { "en",
            u"\u201CSunday Template.als\u201D is a Live 12 set, which Live 11 cannot open. Build for Live 12, or choose "
            u"a template saved in Live 11."_s,
            u"Build for Live 12"_s },
        { "es",
            u"\u00ABSunday Template.als\u00BB es un set de Live 12, que Live 11 no puede abrir. Crea el proyecto para "
            u"Live 12 o elige una plantilla guardada en Live 11."_s,
            u"Crear para Live 12"_s },
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.language);
        const cvl::test::ui::InterfaceLanguage shown { QString::fromUtf8(language.language) };
        EXPECT_EQ(card.templateValidationState(), u"warn"_s);
        EXPECT_EQ(card.templateValidationSummary(), language.summary);
        EXPECT_EQ(view.primaryButtonLabel(), language.button);
        EXPECT_FALSE(view.isPrimaryActionDisabled());
    }

    // The target changed elsewhere (Settings, the options card): the card and the button follow.
    QStringList announced;
    QObject::connect(&card, &GenerateTemplateCard::changed, [&] { announced.append(u"card"_s); });
    QObject::connect(&view, &GenerateView::primaryActionChanged, [&] { announced.append(u"button"_s); });
    m_app->setAbletonVersion(AbletonVersion::v12);
    EXPECT_TRUE(announced.contains(u"card"_s) && announced.contains(u"button"_s));
    EXPECT_EQ(card.templateValidationState(), u"pass"_s);
    EXPECT_EQ(card.templateValidationSummary(), u"Template checked: ready to build."_s);
    EXPECT_EQ(view.primaryButtonLabel(), u"Build Project"_s);
    m_app->setAbletonVersion(AbletonVersion::v10);
    EXPECT_EQ(card.templateValidationSummary(),
        u"\u201CSunday Template.als\u201D is a Live 12 set, which Live 10 cannot open. Build for Live 12, or choose a "
        u"template saved in Live 10."_s);
    // An engine that does not name the template's Live leaves the check as it was.
    m_flow.checkAhead->preflight.templateLiveVersion.reset();
    EXPECT_EQ(card.templateValidationState(), u"pass"_s);
    EXPECT_EQ(view.primaryButtonLabel(), u"Build Project"_s);
    m_flow.checkAhead->preflight.templateLiveVersion = 12;

    // The Set Builder's "Continue to Generate" leaves that build to the button, where the card says why.
    view.continueToBuild();
    settle();
    EXPECT_EQ(m_app->abletonVersion(), AbletonVersion::v10);
    EXPECT_EQ(m_flow.startsReceived(), 0);

    // One press: the target becomes Live 12 and the build goes, with the plan's choices.
    pressAndWaitForTheSubmission(view);
    EXPECT_EQ(m_app->abletonVersion(), AbletonVersion::v12);
    ASSERT_EQ(m_flow.submitted.size(), 1U);
    const EngineGenerationRequest& request = m_flow.submitted.back();
    EXPECT_EQ(request.abletonVersion, u"12"_s);
    EXPECT_EQ(request.targetAbletonVersion, u"live_12"_s);
    EXPECT_EQ(request.transposeSemitones, (std::map<QString, qint64> { { u"Holy"_s, 2 } }));
    EXPECT_EQ(request.locatorMode, u"off"_s);
    EXPECT_EQ(view.primaryButtonLabel(), u"Build Project"_s);

    // For a target that opens the template, Continue builds as the button does.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !view.isSubmittingGeneration(); }));
    view.continueToBuild();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return m_flow.submitted.size() == 2U; }));
}

// "Build for Live 12" on a failed build's card builds in that one press: the plan's screen comes
// back with every choice the user made, opens the folders afresh through its own start and sends
// the same build for Live 12. Back and another template only come back.
TEST_F(TemplateLiveTest, BuildForTheTemplatesLiveAfterAFailedBuildBuildsInOnePressWithTheUsersChoices)
{
    const Screen planScreen = Screen::generate(u"st-1"_s, u"plan-9"_s, u"Sunday AM"_s, u"March 2"_s);
    m_app->navigation().setCurrentScreen(planScreen);
    GenerateView& first = readyPlan();
    m_flow.checkAhead.reset(); // not checked yet: nothing to say before the build
    chooseForSongs(first);
    pressAndWaitForTheSubmission(first);
    const EngineGenerationRequest sent = m_flow.submitted.back();
    ASSERT_EQ(sent.abletonVersion, u"11"_s);
    first.disappear();
    m_view.reset();

    ProgressView progress;
    progress.setAppModel(m_app.get());
    const auto failForLive11 = [&](qint64 sequence) {
        m_app->beginJob(sent, u"Sunday AM"_s);
        m_app->navigation().showProgress(u"Sunday AM"_s);
        ASSERT_TRUE(m_app->assignEngineJobID(u"J"_s));
        ASSERT_TRUE(m_app->applyJobEvent(EngineJobEvent::failed(
            EngineStructuredErrorPayload::make(u"template_incompatible_live_version"_s, u"Live 11 cannot open it."_s,
                std::nullopt,
                { { u"template_file"_s, u"Sunday Template.als"_s }, { u"template_live_version"_s, u"12"_s },
                    { u"target_live_version"_s, u"11"_s } },
                std::nullopt, u"J"_s, sequence, std::nullopt))));
    };

    // Back and another template lead to the plan, which builds nothing by itself.
    qint64 sequence = 0;
    for (const QString& action : { u"back"_s, u"chooseAnotherTemplate"_s }) {
        SCOPED_TRACE(action.toStdString());
        failForLive11(++sequence);
        progress.trigger(action);
        ASSERT_EQ(m_app->navigation().currentScreen(), planScreen);
        GenerateView& back = planView();
        back.appear();
        ASSERT_TRUE(cvl::test::spinUntil([&] { return back.plan()->reviewSongs().size() == 2U; }));
        settle();
        EXPECT_EQ(m_flow.submitted.size(), 1U);
        back.disappear();
        m_view.reset();
    }

    failForLive11(++sequence);
    progress.trigger(u"buildForTemplateLive"_s);
    ASSERT_EQ(m_app->navigation().currentScreen(), planScreen);
    EXPECT_EQ(m_app->abletonVersion(), AbletonVersion::v12);
    GenerateView& again = planView();
    again.appear();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return m_flow.submitted.size() == 2U; }));
    settle();
    EXPECT_EQ(m_flow.startsReceived(), 2) << "the second start took the folders afresh";
    EngineGenerationRequest rebuilt = m_flow.submitted.back();
    EXPECT_EQ(rebuilt.abletonVersion, u"12"_s);
    EXPECT_EQ(rebuilt.targetAbletonVersion, u"live_12"_s);
    // Everything else is the build the user had made: songs, folders, key, options, project.
    rebuilt.abletonVersion = sent.abletonVersion;
    rebuilt.targetAbletonVersion = sent.targetAbletonVersion;
    EXPECT_EQ(rebuilt, sent);
    EXPECT_EQ(m_templates->selection().templateALSPath, folder(u"Sunday Template"_s) + u"/Sunday Template.als"_s);
    again.disappear();
}

TEST_F(TemplateAndFolderTest, ChoosingACustomTemplateFolder)
{
    GenerateView& view = planView();
    m_dialogs.choose(templateFolder(u"One"_s, { u"Main.als"_s }));
    cvl::test::runTask(view.templateCard()->chooseCustomTemplate());
    EXPECT_EQ(m_templates->selection().templateMode, TemplateMode::customCompatible);
    EXPECT_EQ(m_templates->selection().validationState, TemplateValidationState::pending);
    EXPECT_EQ(m_templates->selection().validationSummary, u"Checking your template…"_s);
    EXPECT_FALSE(view.isShowingAlert());

    const QString two = templateFolder(u"Two"_s, { u"A.als"_s, u"B.als"_s });
    m_dialogs.choose(two);
    cvl::test::runTask(view.templateCard()->chooseCustomTemplate());
    EXPECT_FALSE(view.isShowingAlert());
    ASSERT_TRUE(view.templateCard()->isShowingTemplateDisambiguation());
    EXPECT_EQ(QDir::cleanPath(view.templateCard()->templateDisambiguationProjectURL()->toLocalFile()), two);
    EXPECT_EQ(view.templateCard()->templateDisambiguationCandidates().size(), 2U);
    view.templateCard()->setShowingTemplateDisambiguation(false);
    EXPECT_FALSE(view.templateCard()->templateDisambiguationProjectURL());
    EXPECT_TRUE(view.templateCard()->templateDisambiguationCandidates().empty());

    // Choosing one of the offered sets stages it.
    m_dialogs.choose(two);
    cvl::test::runTask(view.templateCard()->chooseCustomTemplate());
    const QUrl chosen = view.templateCard()->templateDisambiguationCandidates()[1];
    view.templateCard()->chooseTemplateCandidate(chosen);
    EXPECT_FALSE(view.templateCard()->isShowingTemplateDisambiguation());
    ASSERT_TRUE(cvl::test::spinUntil([&] { return m_templates->selection().templateALSPath == chosen.toLocalFile(); }));

    const QString none = templateFolder(u"None"_s, {});
    m_dialogs.choose(none);
    cvl::test::runTask(view.templateCard()->chooseCustomTemplate());
    EXPECT_TRUE(view.isShowingAlert());
    EXPECT_EQ(view.alertMessage(),
        TemplateBookmarkManager::SelectionError::noAlsFound(QUrl::fromLocalFile(none)).localizedDescription());

    view.templateCard()->selectDefaultTemplate();
    EXPECT_EQ(m_templates->selection().templateMode, TemplateMode::defaultTemplate);
}

// The built-in template does not make the user's own one unreachable: the tile offers it back, and
// once it is chosen again the tile (or the card's link) picks another.
TEST_F(TemplateAndFolderTest, TheMyTemplateTileTakesTheStoredTemplateBackBeforeOfferingAnother)
{
    GenerateView& view = planView();
    const QString sunday = templateFolder(u"Sunday"_s, { u"Sunday.als"_s });
    m_dialogs.choose(sunday);
    cvl::test::runTask(view.templateCard()->chooseCustomTemplate());
    view.templateCard()->selectDefaultTemplate();
    EXPECT_EQ(view.templateCard()->storedTemplateName(), u"Sunday.als"_s);

    const qsizetype panels = m_dialogs.panels().size();
    cvl::test::runTask(view.templateCard()->chooseCustomTemplate());
    EXPECT_EQ(m_dialogs.panels().size(), panels) << "no folder panel: the kept template is chosen";
    EXPECT_EQ(m_templates->selection().templateALSPath, sunday + u"/Sunday.als"_s);
    EXPECT_EQ(m_templates->selection().validationState, TemplateValidationState::pending);

    const QString evening = templateFolder(u"Evening"_s, { u"Evening.als"_s });
    m_dialogs.choose(evening);
    cvl::test::runTask(view.templateCard()->chooseCustomTemplate());
    EXPECT_EQ(m_dialogs.panels().size(), panels + 1);
    EXPECT_EQ(m_templates->selection().templateALSPath, evening + u"/Evening.als"_s);
}

TEST_F(TemplateAndFolderTest, PickingAndClearingFolders)
{
    GenerateView& view = planView();
    const QString out = folder(u"Projects"_s);
    m_dialogs.choose(out);
    cvl::test::runTask(view.folders()->pickOutputFolder());
    settleFolderWork(m_registry.get());
    EXPECT_EQ(m_output->displayState().effectivePath, out);

    const QString stems = folder(u"Stems"_s);
    m_dialogs.choose(stems);
    cvl::test::runTask(view.folders()->pickStemsFolder());
    settleFolderWork(m_registry.get());
    EXPECT_FALSE(view.isStemsFolderMissing());
    view.folders()->clearStemsFolder();
    settle();
    EXPECT_TRUE(view.isStemsFolderMissing());
}

// ---- A stems library on disk -----------------------------------------------------------------

class PlanLibraryTest : public GenerateFixture { };

TEST_F(PlanLibraryTest, APlansSongsAreMatchedToTheFoldersOfAGeneratedLibrary)
{
    const QString library = setStemsFolder(u"Library"_s);
    const QStringList folders = { u"Worship/Holy Forever - Bb - 72bpm"_s, u"Worship/Way Maker [E]"_s,
        u"Christmas/O Come All Ye Faithful"_s, u"Archive/Way Maker (Live)"_s };
    for (const QString& relative : folders) {
        const QString path = folder(u"Library/"_s + relative);
        for (const QString& stem : { u"Click.wav"_s, u"Guide.wav"_s, u"Bass.aif"_s }) {
            QFile file(path + u'/' + stem);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    fetchAnswer = { planSong(u"Holy Forever"_s, u"C"_s), planSong(u"Way Maker"_s, u"E"_s),
        planSong(u"A Song Nobody Has"_s, u"D"_s) };
    GenerateViewEnvironment env = environment();
    env.makeStemFinder = nullptr;
    m_view = GenerateView::initForServicePlan(env, u"st-1"_s, u"plan-9"_s, u"Sunday"_s, QString());
    GenerateView& view = *m_view;
    load(view);

    const auto stateOf = [&](qint64 i) {
        return view.plan()->pcoStemStates().value(
            PCOSongKey::make(view.plan()->reviewSongs()[static_cast<size_t>(i)], i));
    };
    EXPECT_EQ(stateOf(0).selectedPath, library + u"/Worship/Holy Forever - Bb - 72bpm"_s);
    EXPECT_TRUE(stateOf(0).isAutoPopulated);
    EXPECT_TRUE(stateOf(1).selectedPath.has_value());
    EXPECT_GE(stateOf(1).candidates.size(), 2U);
    EXPECT_TRUE(stateOf(2).candidates.empty());
    EXPECT_FALSE(stateOf(2).selectedPath);
    EXPECT_FALSE(m_stems->inner()->accessedURL());

    // The plan start sends the two found folders and the key change of the first.
    setOutputFolder();
    startAndWait(view);
    ASSERT_EQ(m_flow.submitted.size(), 1U);
    const EngineGenerationRequest& request = m_flow.submitted[0];
    EXPECT_TRUE(request.options.includeStems);
    ASSERT_TRUE(request.songs);
    EXPECT_EQ(request.songs->size(), 2U);
    ASSERT_TRUE(request.transposeSemitones);
    EXPECT_EQ(request.transposeSemitones->at(u"Holy Forever"_s), 2);
}

} // namespace
} // namespace generate_test
