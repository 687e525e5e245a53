/*
 * Tests the screen shown when the engine cannot start, from the rule that decides when it appears
 * to the way it looks. The model reads engine failures from the app state and blocks on a few
 * error codes, as long as the engine has not been ready in this run. Its static helpers turn a
 * diagnostics snapshot into text rows. The view tests load the QML with a fixture or with literal
 * properties, so they need no app state, and check wrapping, button states, emitted requests and
 * clean rendering.
 */
#include "ui/common/LookAcrossSizes.h"
#include "ui/common/UiTestSupport.h"

#include "app/StartupFailureModel.h"

#include "services/L10n.h"
#include "services/LocalizationManager.h"
#include "state/CorvaluneAppState.h"
#include "testing/doubles/VirtualClock.h"
#include "support/settings/UserDefaults.h"
#include "common/TestSupport.h"
#include "testing/ui/QmlHarness.h"
#include "testing/ui/QmlRenderer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Lifecycle = EngineStatus::EngineLifecycleState;

namespace {

// Builds an engine error whose raw code sits in the details under "raw_error_code". The entry is
// left out for an empty rawCode, but a blank one such as "  " is still stored, which lets the
// table below tell the two apart.
EngineStructuredErrorPayload failure(const QString& code, const QString& rawCode = {})
{
    EngineStructuredErrorPayload error;
    error.code = code;
    error.message = u"The engine helper is not there."_s;
    if (!rawCode.isEmpty()) {
        error.details[u"raw_error_code"_s] = rawCode;
    }
    return error;
}

// Holds a model over a real app state with its own defaults and a virtual clock. Member order
// matters: the state is given pointers to defaults and clock, so they are declared before it and
// destroyed after it, and the model, which watches the state, goes first.
class StartupFailureTest : public ::testing::Test {
protected:
    StartupFailureTest()
    {
        // The localization manager is shared by the whole process and the tests compare English
        // text, so the language is fixed here whatever an earlier test chose.
        LocalizationManager::shared().setSelectedLanguage(AppLanguage::english);
        LocalizationManager::shared().applyLanguage();
        CorvaluneAppStateEnvironment environment;
        environment.defaults = &defaults;
        environment.clock = &clock;
        state = std::make_unique<CorvaluneAppState>(8765, false, std::nullopt, false, std::move(environment));
        model.setAppState(state.get());
    }

    cvl::UserDefaults defaults { QString() };
    cvl::VirtualClock clock;
    std::unique_ptr<CorvaluneAppState> state;
    StartupFailureModel model;
};

// The diagnostics and the log wrapped anywhere, cutting a path's folder and program names in two
// ("CorvaluneEng" / "ine"): they wrap between words and after a folder separator.
TEST(StartupFailureView, TheDiagnosticsAndTheLogWrapPathsBetweenNames)
{
    const QUrl document = QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/app/StartupFailure.qml"_s));
    const QList<QSize> sizes { QSize(480, 640), QSize(520, 700), QSize(1100, 900) };
    for (const QString& name : { u"diagnosticRow"_s, u"logRow"_s }) {
        SCOPED_TRACE(name.toStdString());
        const QStringList broken = cvl::test::ui::namesBrokenAcross({ document }, name, sizes);
        EXPECT_TRUE(broken.isEmpty()) << broken.join(u'\n').toStdString();
    }
    // The busiest state's path rows and log lines need more than one line at the narrowest size.
    const QStringList unwrapped = cvl::test::ui::acrossShownStates(document, { QSize(480, 640) }, { u"en"_s },
        [](cvl::ui::testing::QmlHarness& harness) {
            // Other states may have text short enough for one line, so they report nothing.
            if (harness.rootObject()->property("state").toString() != u"busiest"_s) {
                return QStringList();
            }
            QStringList found;
            for (const QString& name : { u"diagnosticRow"_s, u"logRow"_s }) {
                const QList<QQuickItem*> items = cvl::test::ui::findItems(harness.window()->contentItem(), name);
                // One wrapped item per name is enough. An empty list also satisfies none_of, so a
                // renamed or missing row is reported too. Without this check the test above could
                // pass merely because nothing wrapped.
                if (std::none_of(items.begin(), items.end(), [](QQuickItem* item) { return item->property("lineCount").toInt() > 1; })) {
                    found << name + u" never wraps"_s;
                }
            }
            return found;
        });
    EXPECT_TRUE(unwrapped.isEmpty()) << unwrapped.join(u'\n').toStdString();
}

} // namespace

// The raw code in the details wins over the outer code. A general startup failure with a raw
// signature error blocks, while "engine_helper_missing" with a raw "engine_startup_failed" does
// not. Upper case makes no difference, and a blank raw code does not make a failure block.
TEST(StartupFailureModel, OnlyAMissingHelperOrABrokenSealBlocksByTheRawCodeInAnyCase)
{
    struct Row {
        std::optional<EngineStructuredErrorPayload> error;
        bool blocks;
    };
    const Row rows[] = {
        { std::nullopt, false },
        { failure(u"engine_helper_missing"_s), true },
        { failure(u"ENGINE_HELPER_MISSING"_s), true },
        { failure(u"engine_helper_signature_invalid"_s), true },
        { failure(u"engine_startup_failed"_s, u"engine_helper_signature_invalid"_s), true },
        { failure(u"engine_helper_missing"_s, u"engine_startup_failed"_s), false },
        { failure(u"engine_startup_failed"_s), false },
        { failure(u"engine_restart_failed"_s, u"  "_s), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error ? row.error->code.toStdString() : "none");
        EXPECT_EQ(StartupFailureModel::isStartupBlockingError(row.error), row.blocks);
    }
}

// Walks one app state through four situations in order: idle, an ordinary failure, a blocking
// failure and retry, then a blocking failure after the engine was ready. The order matters,
// because being ready once has a lasting effect on the model.
TEST_F(StartupFailureTest, ShownOnlyForABlockingFailureBeforeTheEngineWasEverReady)
{
    QSignalSpy changes(&model, &StartupFailureModel::changed);
    EXPECT_FALSE(model.shouldShowStartupFailure()) << "idle";

    state->engine().markEngineStarting(std::nullopt);
    state->engine().markEngineFailed(failure(u"engine_startup_failed"_s));
    EXPECT_FALSE(model.shouldShowStartupFailure()) << "not a blocking code";

    state->engine().markEngineStarting(std::nullopt);
    state->engine().markEngineFailed(failure(u"ENGINE_HELPER_MISSING"_s));
    EXPECT_TRUE(model.shouldShowStartupFailure());
    // Only asks for some notification, since the number of signals per engine transition is not
    // part of the contract.
    EXPECT_GT(changes.count(), 0);
    EXPECT_EQ(model.message(), u"Corvalune's engine is missing. Reinstall Corvalune."_s);

    // A retry moves to starting: the root view shows while the start runs.
    state->engine().markEngineStarting(std::nullopt);
    EXPECT_FALSE(model.shouldShowStartupFailure());

    // Once ready in this run, a blocking failure never brings the screen back.
    state->engine().markEngineReady(std::nullopt, std::nullopt);
    state->engine().markEngineFailed(failure(u"engine_helper_missing"_s));
    // Confirms that the failure was really recorded, so the hidden screen below comes from the
    // earlier ready state and not from a failure that was ignored.
    EXPECT_EQ(state->engine().engineLifecycle(), Lifecycle::failed);
    EXPECT_FALSE(model.shouldShowStartupFailure());
}

// Rows are checked by index because their order is what the user sees. Fields left unset in the
// snapshot still get a row, with "Unknown" or "Not found" as the value, so the count stays at 11.
TEST_F(StartupFailureTest, DiagnosticsHaveElevenRowsOrTwelveWithALatestFailure)
{
    DiagnosticsSnapshot d;
    d.appVersion = u"1.4.0"_s;
    d.hostArchitecture = u"x86_64"_s;
    d.appArchitecture = u"x86_64"_s;
    d.isRunningTranslated = true;
    d.helperArchitecture = u"arm64"_s;
    d.healthCheckResult = u"Not checked yet"_s;
    const QStringList rows = StartupFailureModel::diagnosticRows(d, u"Not checked yet"_s);
    ASSERT_EQ(rows.size(), 11);
    EXPECT_EQ(rows.at(0), u"App version: 1.4.0"_s);
    EXPECT_EQ(rows.at(3), u"Running translated: Yes"_s);
    EXPECT_EQ(rows.at(4), u"Engine version: Unknown"_s);
    EXPECT_EQ(rows.at(6), u"Engine architecture: arm64"_s);
    EXPECT_EQ(rows.at(9), u"Engine program: Not found"_s);
    EXPECT_EQ(rows.at(10), u"Health check: Not checked yet"_s);

    // The failure row is added at the end, so the rows before it keep their indexes: the
    // translation row is still 3 and the new one is 11.
    d.latestFailureReason = u"Helper missing"_s;
    d.isRunningTranslated = false;
    const QStringList withFailure = StartupFailureModel::diagnosticRows(d, u"Not checked yet"_s);
    ASSERT_EQ(withFailure.size(), 12);
    EXPECT_EQ(withFailure.at(3), u"Running translated: No"_s);
    EXPECT_EQ(withFailure.at(11), u"Latest failure: Helper missing"_s);
}

TEST_F(StartupFailureTest, TheLogListShowsTheLastTwentyOldestFirst)
{
    DiagnosticsSnapshot d;
    EXPECT_TRUE(StartupFailureModel::logRows(d).isEmpty());
    for (int i = 1; i <= 25; ++i) {
        EngineLogEntry entry;
        entry.id = QUuid::createUuid();
        entry.source = i % 2 ? EngineLogSource::engineStderr : EngineLogSource::http;
        entry.message = u"line %1"_s.arg(i);
        d.latestLogs.append(entry);
    }
    const QStringList rows = StartupFailureModel::logRows(d);
    ASSERT_EQ(rows.size(), 20);
    EXPECT_EQ(rows.first(), u"[http] line 6"_s);
    EXPECT_EQ(rows.last(), u"[engine.stderr] line 25"_s);
    EXPECT_EQ(rows.at(1), u"[engine.stderr] line 7"_s);
}

// The handlers append each request to the asked list, so the test sees which signals were emitted
// and in what order. The path starts as spaces and a line break, which must count as blank
// although the text is not empty.
TEST(StartupFailureView, SaveNeedsAPathAndEachButtonAsksForItsAction)
{
    cvl::ui::testing::QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.App
        StartupFailureView {
            width: 520; height: 700
            property var asked: []
            message: "Missing"
            diagnosticRows: ["a", "b"]
            logRows: ["[system] one"]
            enginePath: "  \n "
            onRetryRequested: asked = asked.concat(["retry"])
            onSaveAndRetryRequested: asked = asked.concat(["save"])
            onCheckForUpdatesRequested: asked = asked.concat(["updates"])
        })"))
        << cvl::test::ui::joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    auto* save = cvl::test::ui::findItem(root, u"saveAndRetryButton"_s);
    auto* retry = cvl::test::ui::findItem(root, u"retryButton"_s);
    auto* updates = cvl::test::ui::findItem(root, u"checkUpdatesButton"_s);
    // Stops here if a button is missing, because the lines below use all three pointers.
    ASSERT_TRUE(save && retry && updates);
    EXPECT_FALSE(save->isEnabled()) << "a blank path cannot be saved";
    EXPECT_FALSE(updates->isEnabled()) << "update checks are not possible";
    // Spaces around a real path do not keep the button off, and the enabled state has to follow
    // the property as it changes.
    root->setProperty("enginePath", u" /opt/engine/main.py "_s);
    EXPECT_TRUE(save->isEnabled());
    cvl::test::ui::click(retry);
    cvl::test::ui::click(save);
    // The updates button is disabled and never clicked, so just the two requests appear, in click
    // order.
    EXPECT_EQ(root->property("asked").toStringList(), (QStringList { u"retry"_s, u"save"_s }));
    EXPECT_TRUE(harness.isClean()) << cvl::test::ui::joined(harness.warnings()).toStdString();
}

TEST(StartupFailureView, EveryFixtureStateRendersCleanly)
{
    const QUrl source = QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/app/StartupFailure.qml"_s));
    QStringList problems;
    // stateNames gives the named states; the entry put in front of them renders the fixture
    // without asking for a named one.
    const QStringList states = QStringList { QString() } + cvl::ui::testing::QmlRenderer::stateNames(source, &problems);
    EXPECT_TRUE(problems.isEmpty());
    for (const QString& stateName : states) {
        cvl::ui::testing::QmlRenderRequest request;
        request.source = source;
        request.state = stateName;
        const auto result = cvl::ui::testing::QmlRenderer::render(request);
        // A picture can come out even though QML reported problems, so the image and the problem
        // list are checked separately. Both checks let the loop go on, and one run shows every
        // state that fails.
        EXPECT_FALSE(result.image.isNull()) << stateName.toStdString();
        EXPECT_TRUE(result.problems.isEmpty()) << cvl::test::ui::joined(result.problems).toStdString();
    }
}
