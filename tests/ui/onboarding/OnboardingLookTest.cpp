// The looks of the onboarding screens: every named state renders without a warning at the
// window's size and at a large one.

#include "../common/LookAcrossSizes.h"
#include "../common/UiTestSupport.h"
#include "common/TestSupport.h"
#include "platform/linux/LinuxBookmarkBackend.h"
#include "services/CorvaluneFolderRegistry.h"
#include "services/StemsPathManager.h"
#include "services/FakeKeychainBackend.h"
#include "services/KeychainStore.h"
#include "services/UserConfigStore.h"
#include "state/CorvaluneAppState.h"
#include "testing/doubles/RecordingAnalyticsClient.h"
#include "support/settings/UserDefaults.h"
#include "testing/ui/QmlHarness.h"
#include "testing/ui/QmlRenderer.h"
#include "ui/onboarding/OnboardingTourModel.h"

#include <QDir>
#include <QTemporaryDir>
#include <QPointF>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using cvl::test::ui::findItem;
using cvl::test::ui::joined;
using cvl::ui::testing::QmlHarness;
using cvl::ui::testing::QmlRenderer;
using cvl::ui::testing::QmlRenderRequest;
using namespace Qt::Literals::StringLiterals;

// The onboarding screens as a fresh installation shows them: no Planning Center key pair and no setup
// skipped. The wizard reads both where the app keeps them, the process's configuration file and
// defaults and the session's keyring, which other tests and other test programs share.
class OnboardingLook : public ::testing::Test {
protected:
    OnboardingLook()
    {
        UserConfigStore::save({ { UserConfigStore::pcoAppIdKey(), QString() }, { UserConfigStore::pcoSecretKey(), QString() } });
        for (const QString& key : { SetupProgress::kPCOSetupSkippedKey, SetupProgress::kPCOCredentialsRejectedKey }) {
            cvl::UserDefaults::standard().remove(key);
        }
    }

    KeychainStore::TestScope keychainScope { std::make_shared<cvl::test::FakeKeychainBackend>(),
        u"com.corvaluneapp.Corvalune"_s, u"test-service"_s };
};

TEST_F(OnboardingLook, EveryNamedStateRendersCleanlyAtBothSizes)
{
    const QList<std::pair<QString, QStringList>> documents = {
        { u"Connect.qml"_s, { QString(), u"typed"_s } },
        { u"ConnectBrowserPending.qml"_s, { QString(), u"typed"_s } },
        { u"ConnectCreateAccount.qml"_s, { QString(), u"failed"_s } },
        { u"PCOSetup.qml"_s, { QString(), u"filled"_s } },
        { u"SetupWorkspace.qml"_s, { QString() } },
        { u"ModePicker.qml"_s, { QString() } },
        { u"OnboardingPages.qml"_s, { QString(), u"setup"_s, u"ready"_s } },
        { u"SetupWizard.qml"_s, { QString(), u"planningCenter"_s, u"naming"_s, u"namingAcknowledged"_s, u"ready"_s } },
        { u"TourOverPlans.qml"_s, { QString(), u"connect"_s, u"service"_s } },
        { u"TourOverGenerate.qml"_s, { QString(), u"footer"_s } },
    };
    const QDir folder(cvl::test::fixturePath(u"ui/onboarding"_s));
    for (const auto& [document, states] : documents) {
        for (const QString& state : states) {
            for (const QSize size : { QSize(), QSize(1100, 900) }) {
                SCOPED_TRACE((document + u' ' + state + u' ' + QString::number(size.width())).toStdString());
                QmlRenderRequest request;
                request.source = QUrl::fromLocalFile(folder.absoluteFilePath(document));
                request.state = state;
                request.size = size;
                const auto result = QmlRenderer::render(request);
                EXPECT_FALSE(result.image.isNull());
                EXPECT_TRUE(result.problems.isEmpty()) << joined(result.problems).toStdString();
            }
        }
    }
}

// The sign-in form scrolls above its footer bar, never under it: a field, the service's message or
// the links below the fields were drawn beneath the bar's see-through ground at the window's first
// scroll position, the longest form at every size.
TEST_F(OnboardingLook, TheSignInFormEndsAboveItsFooterBar)
{
    const QDir folder(cvl::test::fixturePath(u"ui/onboarding"_s));
    QStringList overlaps;
    for (const QString& document : { u"ConnectCreateAccount.qml"_s, u"ConnectBrowserPending.qml"_s }) {
        overlaps += cvl::test::ui::acrossShownStates(QUrl::fromLocalFile(folder.absoluteFilePath(document)),
            { QSize(480, 600), QSize(520, 700), QSize(1100, 900) }, { u"en"_s, u"es"_s }, [](QmlHarness& harness) {
                QQuickItem* scroll = findItem(harness.rootObject(), u"connectScroll"_s);
                QQuickItem* footer = findItem(harness.rootObject(), u"connectFooter"_s);
                if (scroll == nullptr || footer == nullptr) {
                    return QStringList { u"no scrolling form or no footer bar"_s };
                }
                const QRectF form = scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height()));
                const QRectF bar = footer->mapRectToScene(QRectF(0, 0, footer->width(), footer->height()));
                return form.intersects(bar) ? QStringList { u"the form runs under the footer bar"_s } : QStringList();
            });
    }
    EXPECT_TRUE(overlaps.isEmpty()) << overlaps.join(u'\n').toStdString();
}

// The form and its button are one column: in a wide window the fields were at its left and the
// Sign In button at its far right. The column is centred, and the button lies within the span of
// the fields above it, at every size and in both languages.
TEST_F(OnboardingLook, TheSignInButtonStaysWithItsForm)
{
    const QDir folder(cvl::test::fixturePath(u"ui/onboarding"_s));
    QStringList problems;
    for (const QString& document : { u"Connect.qml"_s, u"ConnectCreateAccount.qml"_s }) {
        problems += cvl::test::ui::acrossShownStates(QUrl::fromLocalFile(folder.absoluteFilePath(document)),
            { QSize(480, 600), QSize(520, 700), QSize(1100, 900) }, { u"en"_s, u"es"_s }, [](QmlHarness& harness) {
                QQuickItem* field = findItem(harness.rootObject(), u"emailField"_s);
                QQuickItem* button = findItem(harness.rootObject(), u"primaryButton"_s);
                if (field == nullptr || button == nullptr) {
                    return QStringList { u"no e-mail field or no primary button"_s };
                }
                const QRectF fields = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
                const QRectF press = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
                const qreal windowWidth = harness.rootItem()->width();
                QStringList found;
                if (std::abs(fields.left() - (windowWidth - fields.right())) > 1.0) {
                    found << u"the fields run from %1 to %2 in a window %3 wide"_s.arg(fields.left())
                                 .arg(fields.right())
                                 .arg(windowWidth);
                }
                if (press.left() < fields.left() - 0.5 || press.right() > fields.right() + 0.5) {
                    found << u"the button runs from %1 to %2, the fields from %3 to %4"_s.arg(press.left())
                                 .arg(press.right())
                                 .arg(fields.left())
                                 .arg(fields.right());
                }
                return found;
            });
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

TEST_F(OnboardingLook, TheSignInButtonSaysWhatTheScreenWaitsFor)
{
    cvl::ui::testing::QmlHarness harness;
    ASSERT_TRUE(harness.load(QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/onboarding/ConnectBrowserPending.qml"_s))))
        << joined(harness.warnings()).toStdString();
    QQuickItem* title = cvl::test::ui::findItem(harness.rootObject(), u"primaryButtonTitle"_s);
    ASSERT_NE(title, nullptr);
    // A Google sign-in waits for the browser, not for a password check.
    EXPECT_EQ(title->property("text").toString(), u"Waiting for Browser…"_s);

    QObject* model = harness.rootObject()->property("model").value<QObject*>();
    ASSERT_NE(model, nullptr);
    model->setProperty("isWaitingForBrowser", false);
    harness.settle();
    EXPECT_EQ(title->property("text").toString(), u"Signing In…"_s);
}

// Scrolled to its end, the naming step's last lines (the acknowledgement and its checkbox) lie above
// the navigation block that floats over the step's bottom: at the size they were found under it and
// at the smallest window.
TEST_F(OnboardingLook, AStepsLastLinesScrollClearOfTheNavigation)
{
    for (const QSize size : { QSize(592, 732), QSize(480, 600) }) {
        SCOPED_TRACE(size.width());
        QmlHarness harness;
        ASSERT_TRUE(harness.load(QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/onboarding/SetupWizard.qml"_s)), {}, size))
            << joined(harness.warnings()).toStdString();
        QObject* root = harness.rootObject();
        root->setProperty("width", size.width());
        root->setProperty("height", size.height());
        root->setProperty("state", u"naming"_s);
        harness.settle();
        QQuickItem* checkbox = findItem(root, u"wizardAcknowledgeCheckbox"_s);
        ASSERT_NE(checkbox, nullptr);
        QQuickItem* area = checkbox->parentItem();
        while (area != nullptr && !area->inherits("QQuickFlickable")) {
            area = area->parentItem();
        }
        ASSERT_NE(area, nullptr);
        area->setProperty("contentY", std::max(0.0, area->property("contentHeight").toReal() - area->height()));
        harness.settle();
        QQuickItem* lastRow = checkbox->parentItem();
        const qreal lastLine = lastRow->mapToScene(QPointF(0, lastRow->height())).y();
        const qreal navigationTop = findItem(root, u"wizardStepIndicator"_s)->mapToScene(QPointF(0, 0)).y();
        EXPECT_LE(lastLine, navigationTop);
    }
}

// The tour's card goes beside what its step points at, never over it, nor over the buttons of the
// screen's fixed bars: every step, over the plans screen and over a plan's generate screen, at the
// smallest, the default and a large window, in both languages. The card holds all of the tour's
// controls, stays inside the window, and its title is level with its icon.
TEST_F(OnboardingLook, TheTourCardNeverCoversWhatItPointsAt)
{
    const QStringList barButtons { u"plans.refresh"_s, u"plans.history"_s, u"plans.settings"_s, u"generate.history"_s,
        u"generate.settings"_s, u"footer.back"_s, u"footer.primary"_s };
    const QStringList tourControls { u"tourCloseButton"_s, u"tourDots"_s, u"tourSkipButton"_s, u"tourNextButton"_s };
    const QDir folder(cvl::test::fixturePath(u"ui/onboarding"_s));
    QStringList problems;
    for (const QString& document : { u"TourOverPlans.qml"_s, u"TourOverGenerate.qml"_s }) {
        problems += cvl::test::ui::acrossShownStates(QUrl::fromLocalFile(folder.absoluteFilePath(document)),
            { QSize(480, 600), QSize(520, 700), QSize(1100, 900) }, { u"en"_s, u"es"_s }, [&](QmlHarness& harness) {
                QQuickItem* root = harness.rootItem();
                auto* tour = root->findChild<OnboardingTourModel*>();
                QQuickItem* card = findItem(root, u"tourCard"_s);
                if (tour == nullptr || card == nullptr) {
                    return QStringList { u"no tour"_s };
                }
                const auto frameOf = [root](QQuickItem* item) {
                    return item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
                };
                // Targets are measured after each drawn frame, and a step scrolls its target into
                // sight once its screen is laid out: the card settles on what that leaves.
                QRectF shown;
                QRectF target;
                for (int frame = 0; frame < 20; ++frame) {
                    (void)harness.grab();
                    harness.settle();
                    const QRectF nextShown = frameOf(card);
                    const QRectF nextTarget = tour->targetFrameValue();
                    if (frame > 0 && nextShown == shown && nextTarget == target) {
                        break;
                    }
                    shown = nextShown;
                    target = nextTarget;
                }
                QStringList found = harness.warnings();
                harness.clearWarnings();
                const QString step = u"step %1: "_s.arg(tour->currentStepID());
                if (!QRectF(0, 0, root->width(), root->height()).contains(shown)) {
                    found << step + u"the card leaves the window"_s;
                }
                for (const QString& name : tourControls) {
                    if (!shown.contains(frameOf(findItem(root, name)))) {
                        found << step + name + u" is off the card"_s;
                    }
                }
                const QRectF icon = frameOf(findItem(card, u"tourIcon"_s));
                const QRectF title = frameOf(findItem(card, u"tourTitle"_s));
                if (std::abs(icon.center().y() - title.center().y()) > 1) {
                    found << step + u"the title "_s + QDebug::toString(title) + u" is not level with its icon "_s
                            + QDebug::toString(icon);
                }
                if (tour->currentStepID() != 0) {
                    if (!tour->hasTarget() || target.isEmpty()) {
                        found << step + u"no target in sight"_s;
                    } else if (shown.intersects(frameOf(findItem(root, u"tourRing"_s)))) {
                        found << step + u"the card "_s + QDebug::toString(shown) + u" covers its target "_s
                                + QDebug::toString(target);
                    }
                }
                for (const QString& name : barButtons) {
                    for (QQuickItem* button : cvl::test::ui::findItems(root, name)) {
                        if (button->isVisible() && shown.intersects(frameOf(button))) {
                            found << step + u"the card "_s + QDebug::toString(shown) + u" covers "_s + name;
                        }
                    }
                }
                return found;
            });
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// The tour takes the keys while it is shown and gives them back to the control that had them when
// it goes, so a keyboard user goes on from there rather than from the window's first control.
// The chosen stems folder wrapped anywhere, cutting a folder's name in two ("Multitrac" / "ks"):
// it wraps between words and after a folder separator, at each size and in both languages.
TEST_F(OnboardingLook, TheStemsFolderWrapsBetweenNames)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A folder that is there, so the library's look-up, whenever it answers, finds it again (stopping
    // a look-up "before it answers" loses to one that already has).
    const QString folder = home.filePath(u"Música/MultitracksDeLaIglesia/BibliotecaDeStemsParaDomingos/"
                                         u"TemporadaDeAdvientoYNavidad2026/Grabaciones"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    cvl::LinuxBookmarkBackend bookmarks;
    auto registry
        = CorvaluneFolderRegistry::load(bookmarks, QUrl::fromLocalFile(home.filePath(u"folder-registry.json"_s)));
    registry->setPath(folder, FolderKey::stemsFolder);
    CancellingDialogService dialogs;
    cvl::RecordingAnalyticsClient analytics;
    const cvl::UserDefaults analyticsDefaults { QString() };
    StemsPathManager stems(*registry, AnalyticsRecorder(analytics, analyticsDefaults), dialogs);
    for (const QString& language : { u"en"_s, u"es"_s }) {
        const cvl::test::ui::InterfaceLanguage shown(language);
        for (const QSize size : { QSize(480, 640), QSize(520, 700), QSize(1100, 900) }) {
            SCOPED_TRACE(QStringLiteral("%1 %2x%3").arg(language).arg(size.width()).arg(size.height()).toStdString());
            QmlHarness harness;
            ASSERT_TRUE(harness.loadData("import QtQuick\nimport Corvalune.Onboarding\nSetupWorkspaceView {}",
                { { u"stemsPathManager"_s, QVariant::fromValue<QObject*>(&stems) } }, size))
                << joined(harness.warnings()).toStdString();
            (void)harness.grab();
            QQuickItem* path = findItem(harness.rootObject(), u"stemsFolderPath"_s);
            ASSERT_NE(path, nullptr);
            ASSERT_TRUE(path->property("text").toString().endsWith(u"/Grabaciones"_s));
            EXPECT_GT(path->property("lineCount").toInt(), 1) << "the path is long enough to wrap";
            const QStringList broken = cvl::test::ui::namesBrokenByLines(path);
            EXPECT_TRUE(broken.isEmpty()) << broken.join(u'\n').toStdString();
        }
    }
}

TEST_F(OnboardingLook, TheTourGivesTheKeysBackWhenItGoes)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Common
        import Corvalune.Onboarding
        import Corvalune.Previews
        Item {
            width: 520; height: 700
            property alias loader: loader
            property QtObject shownState: preview.appState
            PlansScreenPreview { id: preview; loadedOnce: true }
            AppButton { objectName: "opener"; text: "Plans" }
            Loader {
                id: loader
                anchors.fill: parent
                active: false
                sourceComponent: OnboardingTour { appState: preview.appState }
            }
        })"))
        << joined(harness.warnings()).toStdString();
    QQuickItem* opener = findItem(harness.rootObject(), u"opener"_s);
    ASSERT_NE(opener, nullptr);
    opener->forceActiveFocus(Qt::TabFocusReason);
    auto* appState = qobject_cast<CorvaluneAppState*>(harness.rootObject()->property("shownState").value<QObject*>());
    ASSERT_NE(appState, nullptr);
    appState->navigation().setShowingTour(true);
    harness.rootObject()->property("loader").value<QObject*>()->setProperty("active", true);
    harness.settle();
    QQuickItem* next = findItem(harness.rootObject(), u"tourNextButton"_s);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->hasActiveFocus());

    QTest::keyClick(harness.window(), Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(appState->navigation().isShowingTour());
    EXPECT_TRUE(opener->hasActiveFocus());
}
