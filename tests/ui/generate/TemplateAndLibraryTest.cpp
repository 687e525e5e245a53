// The template and folder actions of the cards, and a plan's songs searched over a stems library
// written to disk with the real stem finder.

#include "GenerateTestSupport.h"
#include "../common/LookAcrossSizes.h"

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
                                                    u"preguntas; la primera: \u00ABWhere should stems go in this "
                                                    u"template?\u00BB"_s);
    }
    m_flow.questionsAhead.clear();
    EXPECT_EQ(view.templateCard()->templateValidationSummary(), u"Template checked: ready to build."_s);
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
