// The generate screen's look: every named state renders without a warning at two sizes, every
// piece loads on its own, and the screen reaches its controller as a user would use it: songs
// reordered by dragging their handles, the dialogs' answers, a song added through its sheet.

#include "../common/LookAcrossSizes.h"
#include "../common/UiTestSupport.h"
#include "GenerateTestSupport.h"
#include "testing/ui/QmlHarness.h"
#include "testing/ui/QmlRenderer.h"

#include <QDir>
#include <QQuickWindow>
#include <QScopeGuard>

#include <string>
#include <vector>

using cvl::test::ui::click;
using cvl::test::ui::findItem;
using cvl::test::ui::joined;
using cvl::ui::testing::QmlHarness;
using cvl::ui::testing::QmlRenderer;
using cvl::ui::testing::QmlRenderRequest;

namespace generate_test {
namespace {

// The screen's fixtures, one test each: drawn one after another in a single test they took up to
// two minutes on a loaded machine, past the time a test is given.
std::vector<std::string> fixtureDocuments()
{
    std::vector<std::string> documents;
    const QDir folder(cvl::test::fixturePath(u"ui/generate"_s));
    for (const QString& document : folder.entryList({ u"*.qml"_s }, QDir::Files, QDir::Name)) {
        documents.push_back(document.toStdString());
    }
    return documents;
}

class GenerateDocument : public ::testing::TestWithParam<std::string> {
protected:
    [[nodiscard]] static QUrl document()
    {
        return QUrl::fromLocalFile(
            QDir(cvl::test::fixturePath(u"ui/generate"_s)).absoluteFilePath(QString::fromStdString(GetParam())));
    }
};

TEST(GenerateLook, EveryNamedStateHasAFixture)
{
    EXPECT_GE(fixtureDocuments().size(), 15U);
}

TEST_P(GenerateDocument, EveryNamedStateRendersCleanlyAtBothSizes)
{
    for (const QSize size : { QSize(), QSize(1100, 900) }) {
        SCOPED_TRACE(size.width());
        QmlRenderRequest request;
        request.source = document();
        request.size = size;
        const auto result = QmlRenderer::render(request);
        EXPECT_FALSE(result.image.isNull());
        EXPECT_TRUE(result.problems.isEmpty()) << joined(result.problems).toStdString();
    }
}

TEST_P(GenerateDocument, EveryNamedStateFitsItsCardsAtTheDefaultAndSmallestWindow)
{
    const QStringList problems = cvl::test::ui::lookProblemsAcross(document(), { QSize(520, 700), QSize(480, 600) });
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(GenerateLook, GenerateDocument, ::testing::ValuesIn(fixtureDocuments()),
    [](const ::testing::TestParamInfo<std::string>& info) {
        return info.param.substr(0, info.param.rfind('.'));
    });

// The stem panel's status (a count of possible folders, a hint) is never cut to make room for its
// actions: they go on a line of their own. Only a matched folder's name may be cut, in its middle.
TEST(GenerateLook, TheStemPanelsStatusIsNeverCutForItsActions)
{
    const QDir folder(cvl::test::fixturePath(u"ui/generate"_s));
    QList<QUrl> documents;
    for (const QString& document : { u"PlanSongs.qml"_s, u"PlanLongNames.qml"_s, u"ManualFiveSongs.qml"_s }) {
        documents.append(QUrl::fromLocalFile(folder.absoluteFilePath(document)));
    }
    const auto notMatched = [](QQuickItem* text) {
        for (QQuickItem* panel = text; panel != nullptr; panel = panel->parentItem()) {
            if (const QVariant state = panel->property("stemState"); state.isValid()) {
                return state.toString() != u"matched"_s;
            }
        }
        return true;
    };
    const QStringList cut = cvl::test::ui::cutTextsAcross(
        documents, u"stemPanel.status"_s, { QSize(520, 700), QSize(480, 600) }, notMatched);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

// The plan's title and dates, in the header and over the songs, and each song's title are shown
// whole at every size, wrapped when they must: "Living Wat…" and "9:00 a. …" told nothing.
TEST(GenerateLook, ThePlansTitleDatesAndSongTitlesAreNeverCut)
{
    const QDir folder(cvl::test::fixturePath(u"ui/generate"_s));
    QList<QUrl> documents;
    for (const QString& document : { u"PlanSongs.qml"_s, u"PlanLongNames.qml"_s }) {
        documents.append(QUrl::fromLocalFile(folder.absoluteFilePath(document)));
    }
    QStringList cut;
    for (const QString& name : { u"generate.subtitle"_s, u"generate.dates"_s, u"planSongs.planTitle"_s,
             u"planSongs.planDates"_s, u"songRow.titleText"_s }) {
        cut += cvl::test::ui::cutTextsAcross(documents, name, { QSize(480, 640), QSize(520, 700), QSize(1100, 900) });
    }
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

// The options' pickers show their choice whole, the markers' longest ("Secciones de AbleSet",
// "Localizadores de AbleSet") included, from the smallest window to a large one.
TEST(GenerateLook, TheOptionsPickersShowTheirChoiceWhole)
{
    const QDir folder(cvl::test::fixturePath(u"ui/generate"_s));
    const QStringList cut = cvl::test::ui::cutTextsAcross({ QUrl::fromLocalFile(folder.absoluteFilePath(u"PlanOptions.qml"_s)) },
        u"menuPicker.text"_s, { QSize(480, 600), QSize(520, 700), QSize(1100, 900) });
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

TEST(GenerateLook, EveryPieceLoadsWithoutWarnings)
{
    const QList<std::pair<QString, QString>> documents = {
        { u"SongReviewRow"_s, u"SongReviewRow { width: 460; position: 7; title: \"Way Maker\"; songKey: \"D#\"; bpm: 68; "
                              "timeSignature: \"6/8\"; sectionCount: 3; isKeyOverridden: true; stemState: \"matched\"; "
                              "stemPath: \"/S/Way Maker\"; stemIsAuto: true; isShowingCandidates: true; "
                              "candidates: [{ id: \"a\", path: \"/S/Way Maker\", folderName: \"Way Maker\", percent: \"97%\", "
                              "isStrong: true, isSelected: true }] }"_s },
        { u"FolderCard"_s, u"FolderCard { width: 460; kind: \"stems\"; effectivePath: \"/Volumes/Show/\" }"_s },
        { u"GenerateFooterControls"_s, u"GenerateFooterControls { width: 520; isManualMode: true; "
                                       "isSubmittingGeneration: true; primaryButtonIcon: \"waveform\"; "
                                       "primaryButtonLabel: \"Generate\"; isPrimaryActionDisabled: false }"_s },
        { u"GenerationOptionsCard"_s, u"GenerationOptionsCard { width: 460; includeStems: true; isManualMode: false; "
                                      "useWhisperLabels: true; markerMode: \"off\"; guideLanguage: \"pt\" }"_s },
        { u"SetupRequiredBlock"_s, u"SetupRequiredBlock { width: 520; height: 700; message: \"m\"; "
                                   "buttonSymbol: \"link.badge.plus\"; buttonText: \"Connect\"; backText: \"Back\" }"_s },
    };
    for (const auto& [name, body] : documents) {
        SCOPED_TRACE(name.toStdString());
        QmlHarness harness;
        EXPECT_TRUE(harness.loadData((u"import QtQuick\nimport Corvalune.Generate\n"_s + body).toUtf8()))
            << joined(harness.warnings()).toStdString();
    }
}

// The selection names the built-in template until the user chooses one of theirs; the tile for one of
// theirs never shows that name as if it were theirs.
TEST(GenerateLook, TheOwnTemplateTileNamesOnlyATemplateOfTheUsers)
{
    const struct {
        const char* mode;
        const char* shownName;
        bool showsName;
    } cases[] = { { "default", "Corvalune Default Template", false }, { "customCompatible", "Sunday Rig.als", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        QmlHarness harness;
        ASSERT_TRUE(harness.loadData(QStringLiteral("import QtQuick\nimport Corvalune.Generate\n"
                                                    "TemplatePickerCard { width: 460; templateMode: \"%1\"; "
                                                    "templateDisplayName: \"%2\" }")
                                         .arg(QString::fromUtf8(c.mode), QString::fromUtf8(c.shownName))
                                         .toUtf8()))
            << joined(harness.warnings()).toStdString();
        QQuickItem* tile = findItem(harness.rootItem(), u"template.customTile"_s);
        ASSERT_NE(tile, nullptr);
        const QString subtitle = tile->property("subtitle").toString();
        EXPECT_FALSE(subtitle.isEmpty());
        EXPECT_EQ(subtitle == QString::fromUtf8(c.shownName), c.showsName) << subtitle.toStdString();
    }
}

// The screen over a controller of the fixture, in a window tall enough to show every card.
class GenerateLookTest : public GenerateFixture {
protected:
    void TearDown() override
    {
        m_harness.reset();
        GenerateFixture::TearDown();
    }

    QObject* show(GenerateView& view, QSize size = QSize(560, 1600))
    {
        m_harness = std::make_unique<QmlHarness>();
        const QVariantMap properties { { u"appState"_s, QVariant::fromValue<QObject*>(m_app.get()) },
            { u"controller"_s, QVariant::fromValue<QObject*>(&view) } };
        EXPECT_TRUE(m_harness->loadData(
            "import QtQuick\nimport Corvalune.Generate\nGenerateScreen { loadsOnAppear: false }", properties, size))
            << joined(m_harness->warnings()).toStdString();
        return m_harness->rootObject();
    }

    // An item of the window, popups included.
    QQuickItem* item(const QString& name) const
    {
        QQuickItem* found = findItem(m_harness->rootObject(), name);
        return found != nullptr ? found : findItem(m_harness->window()->contentItem(), name);
    }

    QPointF centre(QQuickItem* item) const { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); }

    // Presses at `from`, moves in small steps to `to` and releases there. The screen is laid out
    // between two moves, as a frame drawn between two moves of a real pointer does.
    void drag(QPointF from, QPointF to)
    {
        QQuickWindow* window = m_harness->window();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        constexpr int steps = 24;
        for (int step = 1; step <= steps; ++step) {
            QTest::mouseMove(window, (from + (to - from) * step / steps).toPoint());
            m_harness->settle();
        }
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to.toPoint());
        m_harness->settle();
    }

    QStringList titles() const
    {
        QStringList list;
        for (const ManualSong& song : m_app->manualSetDraft().songs) {
            list.append(song.title);
        }
        return list;
    }

    QQuickItem* slot(const QString& title) const
    {
        for (const ManualSong& song : m_app->manualSetDraft().songs) {
            if (song.title == title) {
                return item(u"slot."_s + song.id.toString(QUuid::WithoutBraces));
            }
        }
        return nullptr;
    }

    // Presses the button at `index` of the dialog named `name`, as a click on it does.
    void press(const QString& name, int index)
    {
        QQuickItem* dialog = item(name);
        QObject* popup = dialog != nullptr ? static_cast<QObject*>(dialog) : m_harness->rootObject()->findChild<QObject*>(name);
        ASSERT_NE(popup, nullptr) << name.toStdString();
        ASSERT_TRUE(popup->property("opened").toBool()) << name.toStdString();
        QMetaObject::invokeMethod(popup, "press", Q_ARG(int, index));
        m_harness->settle();
    }

    std::unique_ptr<QmlHarness> m_harness;
};

TEST_F(GenerateLookTest, DraggingAHandleReordersTheSetLive)
{
    setStemsFolder();
    GenerateView& view = manualView();
    setDraft({ manualSong(u"A"_s), manualSong(u"B"_s), manualSong(u"C"_s), manualSong(u"D"_s) });
    show(view);
    QQuickItem* slotA = slot(u"A"_s);
    ASSERT_NE(slotA, nullptr);

    // A down onto C's row passes B: one place per row entered, and A keeps its row.
    const QPointF cRow = centre(slot(u"C"_s));
    drag(centre(findItem(slotA, u"slot.handle"_s)), cRow);
    EXPECT_EQ(titles(), (QStringList { u"B"_s, u"C"_s, u"A"_s, u"D"_s }));
    EXPECT_EQ(slot(u"A"_s), slotA);
    // Released on a row: the drag is over and the highlight gone.
    EXPECT_FALSE(view.manual()->draggingSongID());
    EXPECT_FALSE(findItem(slotA, u"slot.highlight"_s)->isVisible());

    // D up onto the first row.
    drag(centre(findItem(slot(u"D"_s), u"slot.handle"_s)), centre(slot(u"B"_s)));
    EXPECT_EQ(titles(), (QStringList { u"D"_s, u"B"_s, u"C"_s, u"A"_s }));

    // Released outside every row: the order the drag passed through stays, and the drag ends there
    // with its highlight.
    QQuickItem* handleC = findItem(slot(u"C"_s), u"slot.handle"_s);
    const QPointF start = centre(handleC);
    drag(start, QPointF(start.x(), 4));
    EXPECT_FALSE(view.manual()->draggingSongID());
    EXPECT_EQ(titles().first(), u"C"_s);
    EXPECT_FALSE(findItem(slot(u"C"_s), u"slot.highlight"_s)->isVisible());
    EXPECT_FALSE(view.manual()->validateSongDrop()) << "a later drag from elsewhere moves nothing";
}

// The keyboard reorders the set as the pointer does: Tab reaches a song's handle, the arrows move
// the song a place at a time and the handle keeps the keys, so the song can go on moving.
TEST_F(GenerateLookTest, AHandleReachedByTabMovesItsSongWithTheArrows)
{
    setStemsFolder();
    GenerateView& view = manualView();
    setDraft({ manualSong(u"A"_s), manualSong(u"B"_s), manualSong(u"C"_s) });
    show(view);
    QQuickItem* handleA = findItem(slot(u"A"_s), u"slot.handle"_s);
    ASSERT_NE(handleA, nullptr);
    EXPECT_TRUE(handleA->activeFocusOnTab());
    handleA->forceActiveFocus(Qt::TabFocusReason);
    const auto key = [&](Qt::Key pressed) {
        QTest::keyClick(m_harness->window(), pressed);
        m_harness->settle();
    };
    key(Qt::Key_Down);
    EXPECT_EQ(titles(), (QStringList { u"B"_s, u"A"_s, u"C"_s }));
    ASSERT_TRUE(handleA->hasActiveFocus());
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(titles(), (QStringList { u"B"_s, u"C"_s, u"A"_s })) << "nothing past the end";
    key(Qt::Key_Up);
    EXPECT_EQ(titles(), (QStringList { u"B"_s, u"A"_s, u"C"_s }));
    Q_UNUSED(view);
}

// A song's delete button pressed from the keyboard hands the keys on with its ring: to the delete
// button of the song now in its place, else the one before, else Add Song, so songs can be deleted
// one after another. Pressed by a click, the next one takes them without a ring.
TEST_F(GenerateLookTest, DeletingASongByKeyboardHandsTheKeysOnToTheNextSongsDelete)
{
    setStemsFolder();
    GenerateView& view = manualView();
    setDraft({ manualSong(u"A"_s), manualSong(u"B"_s), manualSong(u"C"_s), manualSong(u"D"_s) });
    show(view);
    QQuickWindow* window = m_harness->window();
    const auto deleteOf = [&](const QString& title) { return findItem(slot(title), u"slot.delete"_s); };

    const struct {
        QString deleted;
        QStringList left;
        QString focusedDeleteOf; // empty: Add Song
    } cases[] = {
        { u"B"_s, { u"A"_s, u"C"_s, u"D"_s }, u"C"_s },
        { u"D"_s, { u"A"_s, u"C"_s }, u"C"_s },
        { u"C"_s, { u"A"_s }, u"A"_s },
        { u"A"_s, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deleted.toStdString());
        deleteOf(c.deleted)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        m_harness->settle();
        ASSERT_EQ(titles(), c.left);
        QQuickItem* expected = c.focusedDeleteOf.isEmpty() ? item(u"setBuilder.add"_s) : deleteOf(c.focusedDeleteOf);
        EXPECT_EQ(window->activeFocusItem(), expected);
        EXPECT_TRUE(expected->property("visualFocus").toBool());
    }

    setDraft({ manualSong(u"A"_s), manualSong(u"B"_s) });
    m_harness->settle();
    QQuickItem* clicked = deleteOf(u"A"_s);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre(clicked).toPoint());
    m_harness->settle();
    ASSERT_EQ(titles(), QStringList { u"B"_s });
    EXPECT_EQ(window->activeFocusItem(), deleteOf(u"B"_s));
    EXPECT_FALSE(deleteOf(u"B"_s)->property("visualFocus").toBool());
    Q_UNUSED(view);
}

// The setup block's button opens the stems chooser; a folder chosen there takes the block away with
// that button, so the keys cannot go back to it. They go to the first control of the screen that
// was under the block, with its ring, whether the folder arrives before or after the app's window
// is active again, and whether the button was pressed from the keyboard or clicked.
TEST_F(GenerateLookTest, TheKeysGoOnToTheScreenWhenTheSetupBlocksChooserTakesTheBlockAway)
{
    const struct {
        const char* name;
        bool byKeyboard;
        bool chosenWhileChooserOpen;
    } cases[] = {
        { "keyboard, folder after the chooser", true, false },
        { "keyboard, folder while the chooser is up", true, true },
        { "click", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_harness.reset();
        m_registry->setPath(std::nullopt, FolderKey::stemsFolder);
        m_stems->inner()->startDisplayRefresh();
        settleFolderWork(m_registry.get());
        GenerateView& view = manualView();
        show(view);
        QQuickWindow* window = m_harness->window();
        QQuickItem* opener = item(u"setupBlock.primary"_s);
        ASSERT_NE(opener, nullptr);
        ASSERT_TRUE(opener->isVisible());
        if (c.byKeyboard) {
            opener->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(window, Qt::Key_Return);
        } else {
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre(opener).toPoint());
        }
        m_harness->settle();
        {
            QWindow chooser;
            chooser.resize(100, 100);
            chooser.show();
            chooser.requestActivate();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser));
            if (c.chosenWhileChooserOpen) {
                setStemsFolder();
                m_harness->settle();
            }
        }
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        if (!c.chosenWhileChooserOpen) {
            setStemsFolder();
        }
        m_harness->settle();
        ASSERT_FALSE(opener->isVisible());

        QQuickItem* first = item(u"projectName.field"_s);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(window->activeFocusItem(), first);
        EXPECT_TRUE(findItem(first, u"textField.focusRing"_s)->isVisible());
        EXPECT_TRUE(m_harness->isClean()) << joined(m_harness->warnings()).toStdString();
    }
}

// "A Little Setup First" has the keys as it shows: Return takes its one action at once, with no
// Tab to reach the button first.
TEST_F(GenerateLookTest, TheSetupBlocksActionHasTheKeysAsTheBlockShows)
{
    m_registry->setPath(std::nullopt, FolderKey::stemsFolder);
    m_stems->inner()->startDisplayRefresh();
    settleFolderWork(m_registry.get());
    GenerateView& view = manualView();
    show(view);
    QQuickWindow* window = m_harness->window();
    QQuickItem* opener = item(u"setupBlock.primary"_s);
    ASSERT_NE(opener, nullptr);
    ASSERT_TRUE(opener->isVisible());
    EXPECT_EQ(window->activeFocusItem(), opener);
    const qsizetype panels = m_dialogs.panels().size();
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return m_dialogs.panels().size() == panels + 1; }));
}

// An alert a press of Build raised gives the keys back to Build as it closes, with its ring, so
// Return presses it again with no Tab first: the press holds the button while the build starts,
// and the keys it lost then were left with nothing when the alert went.
TEST_F(GenerateLookTest, TheKeysGoBackToBuildWhenItsAlertCloses)
{
    const struct {
        const char* name;
        bool folderGone;
    } cases[] = { { "a song's folder gone since it matched", true }, { "the start refused", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_harness.reset();
        m_flow.reset();
        setStemsFolder();
        setOutputFolder();
        const QString holy = folder(u"Stems/Holy - G"_s);
        folder(u"Stems/River - D"_s);
        fetchAnswer = { planSong(u"Holy"_s, u"G"_s) };
        GenerateView& view = planView();
        cvl::test::runTask(view.plan()->loadPlanSongs(false));
        view.plan()->selectPlanSongStemFolder(
            PCOSongKey::make(view.plan()->reviewSongs()[0], 0), holy, QUrl::fromLocalFile(holy));
        if (c.folderGone) {
            ASSERT_TRUE(QDir(holy).removeRecursively());
        } else {
            m_flow.pathAccessError = std::make_exception_ptr(GenerationStartError(u"No access"_s));
        }
        show(view);
        QQuickWindow* window = m_harness->window();
        QQuickItem* build = item(u"footer.primary"_s);
        ASSERT_NE(build, nullptr);
        ASSERT_TRUE(build->isEnabled());
        auto* alert = m_harness->rootObject()->findChild<QObject*>(u"generate.failureAlert"_s);
        ASSERT_NE(alert, nullptr);

        // The window's animations run on the harness's clock: each look moves it on.
        const auto until = [&](const std::function<bool()>& done) {
            return cvl::test::spinUntil([&] {
                m_harness->settle();
                return done();
            });
        };
        build->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(until([&] { return alert->property("opened").toBool(); }));
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(until([&] { return !alert->property("visible").toBool(); }));
        m_harness->settle();
        EXPECT_FALSE(view.isShowingAlert());
        EXPECT_EQ(window->activeFocusItem(), build);
        EXPECT_TRUE(build->property("visualFocus").toBool());

        // Return reaches Build: the song with no folder now is named in an alert of its own, a
        // refused start is tried again.
        const qint64 starts = m_flow.startsReceived();
        QTest::keyClick(window, Qt::Key_Return);
        EXPECT_TRUE(until([&] { return c.folderGone ? view.isShowingAlert() : m_flow.startsReceived() > starts; }));
        EXPECT_TRUE(m_harness->isClean()) << joined(m_harness->warnings()).toStdString();
    }
}

// Shown, the screen's Build has the keys with their ring: Return builds at once, where the screen
// that came before (a failed build's, Try Again pressed) took the keys away and Return did nothing
// until Tab.
TEST_F(GenerateLookTest, BuildHasTheKeysAsTheScreenShows)
{
    setStemsFolder();
    setOutputFolder();
    const QString holy = folder(u"Stems/Holy - G"_s);
    folder(u"Stems/River - D"_s);
    fetchAnswer = { planSong(u"Holy"_s, u"G"_s) };
    GenerateView& view = planView();
    cvl::test::runTask(view.plan()->loadPlanSongs(false));
    view.plan()->selectPlanSongStemFolder(
        PCOSongKey::make(view.plan()->reviewSongs()[0], 0), holy, QUrl::fromLocalFile(holy));
    show(view);
    QQuickWindow* window = m_harness->window();
    QQuickItem* build = item(u"footer.primary"_s);
    ASSERT_NE(build, nullptr);
    ASSERT_TRUE(build->isEnabled());
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        m_harness->settle();
        return window->activeFocusItem() == build;
    }));
    EXPECT_TRUE(build->property("visualFocus").toBool());
    const qint64 starts = m_flow.startsReceived();
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(cvl::test::spinUntil([&] { return m_flow.startsReceived() > starts; }));
    EXPECT_TRUE(m_harness->isClean()) << joined(m_harness->warnings()).toStdString();
}

// A start the output folder refused (none chosen, gone, read-only) is mended from its alert: the
// alert offers the output-folder chooser, and Return opens it. Any other refusal has OK alone.
TEST_F(GenerateLookTest, AnOutputFolderRefusalOffersTheFolderChooserInItsAlert)
{
    const struct {
        const char* name;
        GenerationStartError::Fault fault;
        int buttons;
    } cases[] = { { "a read-only output folder", GenerationStartError::Fault::outputFolder, 2 },
        { "another refusal", GenerationStartError::Fault::other, 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_harness.reset();
        m_flow.reset();
        setStemsFolder();
        setOutputFolder();
        const QString holy = folder(u"Stems/Holy - G"_s);
        folder(u"Stems/River - D"_s);
        fetchAnswer = { planSong(u"Holy"_s, u"G"_s) };
        GenerateView& view = planView();
        cvl::test::runTask(view.plan()->loadPlanSongs(false));
        view.plan()->selectPlanSongStemFolder(
            PCOSongKey::make(view.plan()->reviewSongs()[0], 0), holy, QUrl::fromLocalFile(holy));
        m_flow.tokensError = std::make_exception_ptr(GenerationStartError(u"The folder is read-only"_s, c.fault));
        show(view);
        auto* alert = m_harness->rootObject()->findChild<QObject*>(u"generate.failureAlert"_s);
        ASSERT_NE(alert, nullptr);
        QQuickItem* build = item(u"footer.primary"_s);
        ASSERT_NE(build, nullptr);
        build->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_harness->window(), Qt::Key_Return);
        ASSERT_TRUE(cvl::test::spinUntil([&] {
            m_harness->settle();
            return alert->property("opened").toBool();
        }));
        EXPECT_EQ(view.alertMessage(), u"The folder is read-only"_s);
        const QVariantList buttons = alert->property("buttons").toList();
        ASSERT_EQ(buttons.size(), c.buttons);
        if (c.buttons < 2) {
            continue;
        }
        EXPECT_EQ(buttons[0].toMap().value(u"text"_s).toString(), u"Choose Output Folder"_s);
        const qsizetype panels = m_dialogs.panels().size();
        QTest::keyClick(m_harness->window(), Qt::Key_Return);
        // The alert answers as it closes, on the harness's clock.
        ASSERT_TRUE(cvl::test::spinUntil([&] {
            m_harness->settle();
            return m_dialogs.panels().size() == panels + 1;
        }));
        EXPECT_EQ(m_dialogs.panels().last().message, L10n::string(u"folder_picker.output.title"_s));
        EXPECT_TRUE(m_harness->isClean()) << joined(m_harness->warnings()).toStdString();
    }

    // A hand-entered set's start refused by its output folder, told through the view model's alert.
    m_harness.reset();
    m_flow.reset();
    setOutputFolder();
    GenerateView& manual = manualView();
    show(manual);
    auto* alert = m_harness->rootObject()->findChild<QObject*>(u"generate.failureAlert"_s);
    ASSERT_NE(alert, nullptr);
    m_flow.alertOffersOutputFolder = true;
    m_flow.setTransientAlertMessage(u"The folder is read-only"_s);
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        m_harness->settle();
        return alert->property("opened").toBool();
    }));
    const QVariantList buttons = alert->property("buttons").toList();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0].toMap().value(u"text"_s).toString(), u"Choose Output Folder"_s);
}

TEST_F(GenerateLookTest, TheDialogsAnswerBeforeTheyClose)
{
    setStemsFolder();
    setOutputFolder();
    GenerateView& view = manualView();
    setDraft({ manualSong(u"A"_s) });
    show(view);

    // Continue anyway resubmits the waiting set; the dialog closing afterwards cancels nothing.
    m_flow.pendingManual = ManualSubmission { EngineManualGenerationRequest {}, u"Sunday"_s };
    m_flow.confirmation = PartialStemsConfirmationState { u"No stems for 1 song"_s, u"A"_s, { u"A"_s } };
    Q_EMIT m_flow.stateChanged();
    m_harness->settle();
    press(u"generate.partialStems"_s, 0);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return m_flow.manualSubmitted.size() == 1; }));
    EXPECT_EQ(m_flow.manualSubmitted[0].allowPartialStems, true);
    EXPECT_FALSE(m_flow.calls.contains(u"cancelPartial"_s)) << joined(m_flow.calls).toStdString();

    // A Live set chosen in the template dialog is the one staged.
    const QString project = folder(u"Rig"_s);
    for (const QString& set : { u"A.als"_s, u"B.als"_s }) {
        QFile file(project + u'/' + set);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("als");
    }
    m_dialogs.choose(project);
    cvl::test::runTask(view.templateCard()->chooseCustomTemplate());
    m_harness->settle();
    ASSERT_TRUE(view.templateCard()->isShowingTemplateDisambiguation());
    const QUrl chosen = view.templateCard()->templateDisambiguationCandidates()[1];
    press(u"generate.templatePick"_s, 1);
    EXPECT_FALSE(view.templateCard()->isShowingTemplateDisambiguation());
    EXPECT_TRUE(cvl::test::spinUntil([&] { return m_templates->selection().templateALSPath == chosen.toLocalFile(); }));

    // The failure alert shows each message the view model raises.
    m_flow.setTransientAlertMessage(u"Only one generation can run at a time."_s);
    m_harness->settle();
    auto* alert = m_harness->rootObject()->findChild<QObject*>(u"generate.failureAlert"_s);
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->property("opened").toBool());
    EXPECT_EQ(alert->property("message").toString(), u"Only one generation can run at a time."_s);
    press(u"generate.failureAlert"_s, 0);
    EXPECT_FALSE(view.isShowingAlert());
}

// A plan whose stems library holds nothing for its songs says so on every song, in the app's
// language, and offers another library right under the songs; the songs are searched in the new
// one at once.
TEST_F(GenerateLookTest, APlanWhoseLibraryHoldsNothingSaysSoAndOffersAnotherUnderItsSongs)
{
    const struct {
        QString language;
        QString emptyStatus;
        QString changeTitle;
    } languages[] = {
        { u"en"_s, u"No stems found in “Empty Library”"_s, u"Change Folder"_s },
        { u"es"_s, u"No se encontraron stems en “Empty Library”"_s, u"Cambiar carpeta"_s },
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.language.toStdString());
        const cvl::test::ui::InterfaceLanguage shown(language.language);
        setStemsFolder(u"Empty Library"_s);
        fetchAnswer = { planSong(u"Holy"_s, u"G"_s), planSong(u"River"_s, u"D"_s) };
        m_finder->answers.clear();
        GenerateViewEnvironment connected = environment();
        connected.isPCOConfigured = [] { return true; };
        m_view = GenerateView::initForServicePlan(connected, u"st-1"_s, u"plan-9"_s, u"Sunday AM"_s, u"March 2"_s);
        GenerateView& view = *m_view;
        load(view);
        show(view);
        const auto statuses = [&] {
            QStringList texts;
            for (QQuickItem* text : cvl::test::ui::findItems(m_harness->window()->contentItem(), u"stemPanel.status"_s)) {
                texts.append(text->property("text").toString());
            }
            return texts;
        };
        EXPECT_EQ(statuses(), QStringList({ language.emptyStatus, language.emptyStatus }));

        QQuickItem* card = item(u"generate.planStemsFolderCard"_s);
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->isVisible());
        QQuickItem* songs = item(u"generate.planSongsCard"_s);
        EXPECT_GE(card->mapToScene(QPointF()).y(), songs->mapToScene(QPointF(0, songs->height())).y())
            << "under the songs";
        EXPECT_EQ(findItem(card, u"folderCard.name"_s)->property("text").toString(), u"Empty Library"_s);
        QQuickItem* change = findItem(card, u"folderCard.pick"_s);
        EXPECT_EQ(change->property("text").toString(), language.changeTitle);

        const QString library = folder(u"Worship Stems"_s);
        folder(u"Worship Stems/River"_s);
        m_finder->answers[u"River"_s] = { candidate(library + u"/River"_s, 0.95) };
        m_dialogs.choose(library);
        click(change);
        ASSERT_TRUE(cvl::test::spinUntil([&] {
            return view.plan()->pcoStemStates().value(PCOSongKey::make(view.plan()->reviewSongs()[1], 1)).selectedPath.has_value();
        }));
        m_harness->settle();
        EXPECT_EQ(view.folders()->stemsEffectivePath(), library);
        EXPECT_EQ(statuses().value(1), u"River"_s) << "matched in the new library";
        EXPECT_TRUE(statuses().value(0).contains(u"Worship Stems"_s)) << statuses().value(0).toStdString();
        m_harness.reset();
        m_view.reset();
    }
}

TEST_F(GenerateLookTest, ATempoOfZeroOrBelowTypedIntoARowKeepsTheOneBefore)
{
    setStemsFolder();
    GenerateView& view = manualView();
    setDraft({ manualSong(u"A"_s) });
    show(view);
    const struct {
        QString typed;
        double kept;
    } cases[] = { { u"0"_s, 120 }, { u"-4"_s, 120 }, { u"abc"_s, 120 }, { u"96"_s, 96 }, { u"-0.5"_s, 96 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto* field = qobject_cast<QQuickItem*>(item(u"songRow.bpm"_s));
        ASSERT_NE(field, nullptr);
        field->forceActiveFocus();
        QMetaObject::invokeMethod(field, "selectAll");
        for (const QChar character : c.typed) {
            QTest::keyClick(m_harness->window(), character.toLatin1());
        }
        QTest::keyClick(m_harness->window(), Qt::Key_Return);
        m_harness->settle();
        EXPECT_EQ(m_app->manualSetDraft().songs[0].bpm, c.kept);
        EXPECT_EQ(field->property("text").toString(), QString::number(c.kept)) << "the field shows the tempo in effect";
    }

    // A plan song's row keeps its tempo the same way.
    m_harness.reset();
    fetchAnswer = { planSong(u"Holy"_s, u"G"_s, 72) };
    GenerateView& plan = planView();
    load(plan);
    plan.plan()->setPlanSongValue(0, u"bpm"_s, 0.0);
    plan.plan()->setPlanSongValue(0, u"bpm"_s, -12.0);
    EXPECT_TRUE(plan.plan()->pcoFieldOverrides().isEmpty());
    plan.plan()->setPlanSongValue(0, u"bpm"_s, 80.0);
    EXPECT_EQ(plan.plan()->pcoFieldOverrides().value(PCOSongKey::make(plan.plan()->reviewSongs()[0], 0)).bpm, 80.0);
}

TEST_F(GenerateLookTest, ASongTypedIntoTheAddSheetJoinsTheSet)
{
    setStemsFolder();
    GenerateView& view = manualView();
    setDraft({}, u"Youth Night"_s);
    show(view);
    EXPECT_TRUE(findItem(m_harness->rootObject(), u"setBuilder.empty"_s)->isVisible());

    click(item(u"setBuilder.add"_s));
    m_harness->settle();
    ASSERT_TRUE(view.manual()->isAddingSong());
    QQuickItem* confirm = item(u"songSheet.confirm"_s);
    ASSERT_NE(confirm, nullptr);
    EXPECT_FALSE(confirm->isEnabled());

    QQuickItem* title = item(u"songFields.title"_s);
    title->forceActiveFocus();
    for (const QChar c : u"Lord I Need You"_s) {
        QTest::keyClick(m_harness->window(), c.toLatin1());
    }
    click(findItem(item(u"songFields.stepper"_s), u"stepper.up"_s));
    m_harness->settle();
    ASSERT_TRUE(confirm->isEnabled());
    click(confirm);
    m_harness->settle();

    ASSERT_EQ(m_app->manualSetDraft().songs.size(), 1U);
    EXPECT_EQ(m_app->manualSetDraft().songs[0].title, u"Lord I Need You"_s);
    EXPECT_EQ(m_app->manualSetDraft().songs[0].bpm, 120.5);
    EXPECT_FALSE(view.manual()->isAddingSong());
    EXPECT_FALSE(findItem(m_harness->rootObject(), u"setBuilder.empty"_s)->isVisible());
    EXPECT_EQ(item(u"setBuilder.count"_s)->isVisible(), true);
}

TEST_F(GenerateLookTest, TheAddSheetWorksFromTheKeyboardAlone)
{
    setStemsFolder();
    GenerateView& view = manualView();
    setDraft({}, u"Youth Night"_s);
    show(view);
    QQuickWindow* window = m_harness->window();
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window, key, modifiers);
        m_harness->settle();
    };

    // Return on the focused add button opens the sheet with its title field focused.
    item(u"setBuilder.add"_s)->forceActiveFocus();
    press(Qt::Key_Return);
    ASSERT_TRUE(view.manual()->isAddingSong());
    EXPECT_EQ(window->activeFocusItem(), item(u"songFields.title"_s));
    cvl::test::ui::typeText(window, u"Lord I Need You"_s);

    // Tab to the key picker: Down opens it on "C", Down and Return pick "C#" (the sheet stays).
    press(Qt::Key_Tab);
    ASSERT_EQ(window->activeFocusItem(), item(u"songFields.key"_s));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(view.manual()->isAddingSong());
    EXPECT_EQ(view.manual()->editingSongKey(), u"C#"_s);

    // Tab to the tempo, type over it, and Return adds the song with what was typed.
    press(Qt::Key_Tab);
    ASSERT_EQ(window->activeFocusItem(), item(u"songFields.bpm"_s));
    press(Qt::Key_A, Qt::ControlModifier);
    cvl::test::ui::typeText(window, u"132"_s);
    press(Qt::Key_Return);

    EXPECT_FALSE(view.manual()->isAddingSong());
    ASSERT_EQ(m_app->manualSetDraft().songs.size(), 1U);
    const ManualSong& song = m_app->manualSetDraft().songs[0];
    EXPECT_EQ(song.title, u"Lord I Need You"_s);
    EXPECT_EQ(song.key, u"C#"_s);
    EXPECT_EQ(song.bpm, 132);
}

// The options card is right on the screen's first layout whatever the window's width and
// language: each control is drawn inside the card, on a row of its own below the one before, level
// with its row's icon, and nothing else on the card is laid over it.
TEST_F(GenerateLookTest, TheOptionRowsAreRightOnTheFirstLayoutAtEverySize)
{
    fetchAnswer = { planSong(u"Holy"_s, u"G"_s, 72), planSong(u"River"_s, u"D"_s, 68), planSong(u"Grace"_s, u"A"_s) };
    const QStringList controls { u"options.includeStems"_s, u"options.labelPicker"_s, u"options.markerPicker"_s,
        u"options.livePicker"_s, u"options.languagePicker"_s };
    for (const QString& language : { u"en"_s, u"es"_s }) {
        const cvl::test::ui::InterfaceLanguage shown(language);
        for (const QSize size : { QSize(1100, 900), QSize(520, 700), QSize(480, 600), QSize(760, 800), QSize(1440, 900) }) {
            SCOPED_TRACE((language + u' ' + QString::number(size.width())).toStdString());
            m_harness.reset();
            GenerateView& view = planView();
            load(view);
            // The screen comes up at this size: its first layout is the one judged.
            show(view, size);
            QQuickItem* card = item(u"tourTarget.step3"_s);
            ASSERT_NE(card, nullptr);
            const QRectF bounds(0, 0, card->width(), card->height());
            const QList<QQuickItem*> icons = cvl::test::ui::findItems(card, u"optionRow.icon"_s);
            ASSERT_EQ(icons.size(), controls.size());
            qreal below = 0;
            for (qsizetype row = 0; row < controls.size(); ++row) {
                SCOPED_TRACE(controls[row].toStdString());
                QQuickItem* control = findItem(card, controls[row]);
                ASSERT_NE(control, nullptr);
                ASSERT_TRUE(control->isVisible());
                const QRectF frame = control->mapRectToItem(card, QRectF(0, 0, control->width(), control->height()));
                const QRectF icon = icons[row]->mapRectToItem(card, QRectF(0, 0, icons[row]->width(), icons[row]->height()));
                EXPECT_FALSE(frame.isEmpty());
                EXPECT_TRUE(bounds.contains(frame)) << QDebug::toString(frame).toStdString() << " outside "
                                                    << QDebug::toString(bounds).toStdString();
                EXPECT_TRUE(icons[row]->isVisible() && bounds.contains(icon)) << QDebug::toString(icon).toStdString();
                EXPECT_GE(frame.top(), below) << "over the row before";
                EXPECT_NEAR(frame.center().y(), icon.center().y(), 1.0) << "beside its row's icon";
                below = frame.bottom();
            }
            // Nothing of the card covers another, seen where the card is in sight.
            auto* scroll = item(u"generate.scroll"_s);
            scroll->setProperty("contentY", card->mapToItem(scroll->property("contentItem").value<QQuickItem*>(), QPointF()).y());
            EXPECT_EQ(cvl::ui::testing::layoutProblems(card), QStringList());
        }
    }
}

// What each picker of the options card shows is the option the build sends, in both languages and
// after every switch between them (a switch gives the pickers options in the new language), and
// the plan's date is worded in the language shown, on the screen and in the project's name.
TEST_F(GenerateLookTest, ThePickersShowWhatIsSentAcrossALanguageSwitch)
{
    cvl::UserDefaults languageDefaults { QString() };
    LocalizationManager language(languageDefaults, [] { return QStringList(); }, LocalizationManager::bundledTables());
    LocalizationManager::setShared(&language);
    const auto restore = qScopeGuard([] { LocalizationManager::setShared(nullptr); });
    language.setSelectedLanguage(AppLanguage::spanish);
    language.applyLanguage();

    // Set up, so the screen takes the keys.
    setStemsFolder();
    GenerateViewEnvironment environment = this->environment();
    environment.isPCOConfigured = [] { return true; };
    fetchAnswer = { planSong(u"Holy"_s, u"G"_s, 72) };
    m_view = GenerateView::initForServicePlan(environment, u"st-1"_s, u"plan-9"_s, u"Easter"_s,
        u"domingo, 20 de abril de 2025, 9:00"_s, QDateTime(QDate(2025, 4, 20), QTime(9, 0), Qt::UTC));
    GenerateView& view = *m_view;
    load(view);
    view.options()->setUseWhisperLabels(true);
    view.options()->setMarkerModeText(u"off"_s);
    view.options()->setGuideLanguageText(u"pt"_s);
    show(view, QSize(520, 700));

    const auto shown = [&](const QString& name) { return item(name)->property("displayText").toString(); };
    const struct {
        AppLanguage language;
        QString weekday;
        QString month;
        QString labels;
        QString markers;
    } switches[] = {
        { AppLanguage::english, u"Sunday"_s, u"April"_s, u"Guide Track"_s, u"Off"_s },
        { AppLanguage::spanish, u"domingo"_s, u"abril"_s, u"Pista guía"_s, u"Sin marcadores"_s },
        { AppLanguage::english, u"Sunday"_s, u"April"_s, u"Guide Track"_s, u"Off"_s },
    };
    for (const auto& to : switches) {
        SCOPED_TRACE(to.weekday.toStdString());
        language.setSelectedLanguage(to.language);
        language.applyLanguage();
        m_harness->settle();

        m_flow.submitted.clear();
        startAndWait(view);
        ASSERT_EQ(m_flow.submitted.size(), 1U);
        const EngineGenerationRequest& sent = m_flow.submitted.back();
        EXPECT_EQ(sent.projectLabelSource, u"whisper"_s);
        EXPECT_EQ(shown(u"options.labelPicker"_s), to.labels);
        EXPECT_EQ(sent.locatorMode, u"off"_s);
        EXPECT_EQ(shown(u"options.markerPicker"_s), to.markers);
        EXPECT_EQ(sent.guideLanguage, u"pt"_s);
        EXPECT_EQ(shown(u"options.languagePicker"_s), u"Português"_s);

        for (const QString& name : { u"generate.dates"_s, u"planSongs.planDates"_s }) {
            const QString dates = item(name)->property("text").toString();
            EXPECT_TRUE(dates.contains(to.weekday, Qt::CaseInsensitive) && dates.contains(to.month, Qt::CaseInsensitive))
                << name.toStdString() << ": " << dates.toStdString();
        }
        const QString projectName = sent.projectName.value_or(QString());
        EXPECT_TRUE(projectName.contains(to.month, Qt::CaseInsensitive)) << projectName.toStdString();
    }

    // A pick after a switch shows and sends the option picked.
    QQuickItem* labels = item(u"options.labelPicker"_s);
    labels->forceActiveFocus();
    for (const Qt::Key key : { Qt::Key_Down, Qt::Key_Up, Qt::Key_Return }) {
        QTest::keyClick(m_harness->window(), key);
        m_harness->settle();
    }
    EXPECT_FALSE(view.options()->useWhisperLabels());
    language.setSelectedLanguage(AppLanguage::spanish);
    language.applyLanguage();
    m_harness->settle();
    m_flow.submitted.clear();
    startAndWait(view);
    ASSERT_EQ(m_flow.submitted.size(), 1U);
    EXPECT_EQ(m_flow.submitted.back().projectLabelSource, u"pco"_s);
    EXPECT_EQ(shown(u"options.labelPicker"_s), u"Planning Center"_s);
}

} // namespace
} // namespace generate_test
