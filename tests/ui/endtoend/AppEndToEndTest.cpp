// The real app window, its QML and its composition root, driven through its controls as a user
// would: the stand-in sign-in service answers in-process, the stand-in engine helper runs as a
// child process on a free loopback port. Everything the app stores goes to the test's own home.

#include "AppWindowFixture.h"
#include "StandinServer.h"

#include "common/TestSupport.h"
#include "services/FakeKeychainBackend.h"
#include "ui/common/UiTestSupport.h"

#include "app/AppShell.h"
#include "app/CorvaluneApp.h"
#include "app/IncomingURLRouter.h"
#include "platform/linux/SecretServiceKeychainBackend.h"
#include "services/CorvaluneFolderRegistry.h"
#include "services/UserConfigStore.h"
#include "state/AuthClientAccountService.h"
#include "state/CorvaluneAppState.h"
#include "support/settings/BundleInfo.h"
#include "support/settings/UserDefaults.h"
#include "testing/ui/QmlHarness.h"

#include <QDir>
#include <QFile>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using cvl::test::ui::findItem;
using cvl::ui::testing::QmlHarness;

namespace {

// The real keyring where scripts/test unlocks one, under service names of this process alone: test
// programs running side by side share that keyring, and each end-to-end set-up empties the
// Planning Center key pair under the app's own names.
std::shared_ptr<cvl::KeychainBackend> keychainForTest()
{
    if (qEnvironmentVariableIsEmpty("CORVALUNE_TEST_KEYRING")) {
        return std::make_shared<cvl::test::FakeKeychainBackend>();
    }
    return std::make_shared<cvl::SecretServiceKeychainBackend>();
}

class AppEndToEnd : public cvl::test::AppWindowFixture {
protected:
    cvl::test::PrivateSecrets secrets { keychainForTest(),
        u".test-"_s + QString::number(QCoreApplication::applicationPid()) };
};

TEST_F(AppEndToEnd, FirstLaunchWelcomesSignsInConnectsPlanningCenterAndReachesTheModePicker)
{
    if (qEnvironmentVariableIsEmpty("CORVALUNE_TEST_KEYRING")) {
        GTEST_SKIP() << "the Planning Center secret needs the keyring that scripts/test unlocks";
    }
    installHelper();
    launch();
    // The screens the tour was shown over, in order.
    QList<CorvaluneAppState::Screen::Kind> tourShownOver;
    QObject::connect(&state().navigation(), &AppNavigation::isShowingTourChanged, &state(), [&] {
        if (state().navigation().isShowingTour()) {
            tourShownOver.append(state().navigation().currentScreen().kind());
        }
    });

    // The welcome pages come first. The tour does not follow them over the sign-in screen, which
    // has no steps of its own: it waits for the plans list.
    ASSERT_NE(control(u"onboardingScreen"_s), nullptr);
    click(u"onboardingPrimaryButton"_s);
    click(u"onboardingPrimaryButton"_s);
    EXPECT_FALSE(findItem(harness->window()->contentItem(), u"onboardingSkipButton"_s)->isVisible())
        << "no Skip on the last page";
    click(u"onboardingPrimaryButton"_s);
    EXPECT_FALSE(state().navigation().isShowingOnboarding());

    // The sign-in screen, with the helper started behind it.
    ASSERT_NE(control(u"connectScreen"_s), nullptr);
    ASSERT_TRUE(waitFor([&] { return state().engine().engineLifecycle() == EngineStatus::EngineLifecycleState::ready; }));

    type(u"emailField"_s, u"  Demo@Corvalune.test"_s);
    type(u"passwordField"_s, u"corvalune-demo"_s);
    click(u"primaryButton"_s);
    ASSERT_TRUE(waitFor([&] { return state().navigation().currentScreen() == CorvaluneAppState::Screen::service(); }))
        << QQmlProperty::read(control(u"connectMessage"_s, 0), u"text"_s).toString().toStdString();
    EXPECT_EQ(state().account().signedInEmail().value_or(QString()), u"demo@corvalune.test"_s);

    // The plans list starts the tour from its welcome; skipping it ends it for good.
    ASSERT_TRUE(waitFor([&] { return state().navigation().isShowingTour(); }, 5000));
    EXPECT_EQ(tourShownOver, QList { CorvaluneAppState::Screen::Kind::service });
    ASSERT_NE(control(u"tourCard"_s), nullptr);
    click(u"tourSkipButton"_s);
    ASSERT_TRUE(waitFor([&] { return !state().navigation().isShowingTour(); }));

    // The plans screen offers the Planning Center connection; its sheet takes the key pair.
    ASSERT_NE(control(u"serviceScreen"_s), nullptr);
    click(u"tourTarget.step1"_s);
    type(u"pcoAppIDField"_s, u"app-id-123"_s);
    type(u"pcoSecretField"_s, u"secret-456"_s);
    click(u"pcoConnectButton"_s);
    ASSERT_TRUE(waitFor([&] { return state().setup().property("isPCOConfigured").toBool(); }))
        << QQmlProperty::read(findItem(harness->window()->contentItem(), u"pcoSetupError"_s), u"text"_s)
               .toString()
               .toStdString();
    const QMap<QString, QString> stored = UserConfigStore::load();
    EXPECT_EQ(stored.value(UserConfigStore::pcoAppIdKey()), u"app-id-123"_s);
    EXPECT_EQ(stored.value(UserConfigStore::pcoSecretKey()), u"secret-456"_s);
    // The restarted helper took the credentials: the plans screen lists its service types.
    ASSERT_TRUE(waitFor([&] { return !state().planningCenter().serviceTypes().isEmpty(); }));
    EXPECT_EQ(state().engine().engineLifecycle(), EngineStatus::EngineLifecycleState::ready);

    click(u"plans.back"_s);
    ASSERT_TRUE(waitFor([&] { return state().navigation().currentScreen() == CorvaluneAppState::Screen::modePicker(); }));
    EXPECT_NE(control(u"planningCenterModeCard"_s), nullptr);
    EXPECT_NE(control(u"manualModeCard"_s), nullptr);

    // A second launch: still signed in, and neither the welcome pages nor the tour.
    closeApp();
    launch();
    ASSERT_TRUE(waitFor([&] { return state().navigation().currentScreen() == CorvaluneAppState::Screen::service(); }));
    waitFor([] { return false; }, 1500);
    EXPECT_FALSE(state().navigation().isShowingOnboarding());
    EXPECT_FALSE(state().navigation().isShowingTour());
    EXPECT_EQ(findItem(harness->window()->contentItem(), u"tourCard"_s), nullptr);
}

TEST_F(AppEndToEnd, AMissingHelperShowsTheFailureScreenUntilAGoodEnginePathIsSaved)
{
    // No helper in the app prefix; a developer path may stand in for it.
    qputenv("CORVALUNE_ALLOW_ENGINE_PATH_OVERRIDE", "1");
    defaults().setBool(SetupProgress::kOnboardingCompletedKey, true);
    defaults().setBool(SetupProgress::kHasSeenOnboardingKey, true);
    launch();

    ASSERT_NE(control(u"startupFailureView"_s), nullptr);
    // The screen it replaced is hidden at once but deleted only later, by the event loop.
    EXPECT_TRUE(gone(u"contentView"_s));
    EXPECT_FALSE(findItem(harness->window()->contentItem(), u"saveAndRetryButton"_s)->isEnabled());

    // Retrying alone changes nothing.
    click(u"retryButton"_s);
    ASSERT_TRUE(waitFor([&] { return state().engine().engineLifecycle() == EngineStatus::EngineLifecycleState::failed; }));
    EXPECT_NE(control(u"startupFailureView"_s), nullptr);

    const QString helper = QDir(QStringLiteral(CORVALUNE_STANDIN_FOLDER)).filePath(u"CorvaluneEngine"_s);
    type(u"enginePathField"_s, u" "_s + helper + u" "_s);
    click(u"saveAndRetryButton"_s);
    ASSERT_TRUE(waitFor([&] { return state().engine().engineLifecycle() == EngineStatus::EngineLifecycleState::ready; }));
    EXPECT_EQ(defaults().stringValue(CorvaluneApp::kEngineEntryPointKey), helper);
    EXPECT_NE(control(u"connectScreen"_s), nullptr);
    EXPECT_TRUE(gone(u"startupFailureView"_s));
}

// A returning user's start without a Planning Center secret: the keyring is asked for the secret
// it does not hold once, not by every screen, model and binding that asks whether Planning Center
// is set up (each ask is a round trip to the Secret Service before the first frame).
class SignedInStart : public cvl::test::AppWindowFixture {
protected:
    std::shared_ptr<cvl::test::FakeKeychainBackend> keyring = std::make_shared<cvl::test::FakeKeychainBackend>();
    cvl::test::PrivateSecrets secrets { keyring };
};

TEST_F(SignedInStart, AsksTheKeyringForTheMissingSecretOnceBeforeTheFirstScreen)
{
    installHelper();
    AuthClient::saveStoredSession(StoredAuthSession { .accessToken = u"access"_s,
        .refreshToken = u"refresh"_s,
        .userID = u"user-1"_s,
        .email = u"lead@example.org"_s,
        .displayName = u"Lead"_s });
    int secretAsked = 0;
    keyring->duringRead = [&](const QString& service, const QString& account) {
        secretAsked += service == KeychainStore::serviceName() && account == KeychainStore::pcoSecretAccount() ? 1 : 0;
    };
    // The helper's launch, once the first screen is up, loads the configuration for itself.
    std::optional<int> askedByTheFirstFrame;
    std::optional<CorvaluneAppState::Screen> firstScreen;
    beforeWindow = [&](CorvaluneApp& started) {
        QObject::connect(&started, &CorvaluneApp::firstContentShown, &started, [&] {
            askedByTheFirstFrame = secretAsked;
            firstScreen = state().navigation().currentScreen();
        });
    };
    launch();
    ASSERT_TRUE(waitFor([&] { return askedByTheFirstFrame.has_value(); }));
    EXPECT_EQ(firstScreen, CorvaluneAppState::Screen::service());
    EXPECT_LE(*askedByTheFirstFrame, 1);
}

} // namespace
