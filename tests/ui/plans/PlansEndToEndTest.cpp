// From the mode picker's Planning Center choice to the plans of the stand-in engine's demo data,
// and on to the generate screen of the picked plan: the real look, the real engine client over
// loopback, the stand-in engine serving its Planning Center demo data.

#include "common/TestSupport.h"
#include "engine/client/EngineTestServer.h"
#include "engine/client/FakeEngineAccess.h"
#include "engine-standin/api/EngineStandinApi.h"
#include "services/FakeKeychainBackend.h"
#include "ui/common/UiTestSupport.h"
#include "testing/ui/QmlHarness.h"

#include "ui/plans/ServiceView.h"

#include "services/KeychainStore.h"
#include "services/UserConfigStore.h"
#include "state/CorvaluneAppState.h"
#include "support/settings/UserDefaults.h"

#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using cvl::test::ui::click;
using cvl::test::ui::findItem;
using cvl::test::ui::joined;
using cvl::ui::testing::QmlHarness;
using namespace Qt::Literals::StringLiterals;

namespace {

class PlansEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        context->executableDir = dataDir.path().toStdString();
        cvl::standin::registerEngineApi(server.server(), context);
        server.start();
        access->stored = cvl::test::FakeEngineAccess::session(u"any-token"_s);

        // Planning Center is set up: the app ID in the user configuration, the secret in the
        // keyring, neither skipped nor rejected.
        UserConfigStore::writeFile({ { UserConfigStore::pcoAppIdKey(), u"app"_s } });
        ASSERT_TRUE(KeychainStore::save(KeychainStore::pcoSecretAccount(), u"secret"_s));
        cvl::UserDefaults::standard().setBool(SetupProgress::kPCOSetupSkippedKey, false);
        cvl::UserDefaults::standard().setBool(SetupProgress::kPCOCredentialsRejectedKey, false);
        ASSERT_TRUE(SetupProgress::isPCOConfigured(cvl::UserDefaults::standard()));

        // The screen reads the standard store (its own default), so the state is handed the same.
        CorvaluneAppStateEnvironment environment;
        environment.defaults = &cvl::UserDefaults::standard();
        environment.historyFilePath = dataDir.filePath(u"history.json"_s);
        app = std::make_unique<CorvaluneAppState>(server.port(), false,
            CorvaluneAppState::ArchitectureInfo { u"x86_64"_s, u"x86_64"_s, false }, false, std::move(environment));
    }

    void TearDown() override
    {
        QFile::remove(UserConfigStore::filePath());
    }

    QTemporaryDir dataDir;
    std::shared_ptr<cvl::test::FakeKeychainBackend> keychain = std::make_shared<cvl::test::FakeKeychainBackend>();
    KeychainStore::TestScope keychainScope { keychain, u"com.corvaluneapp.Corvalune"_s, u"test-service"_s };
    std::shared_ptr<cvl::standin::EngineStandinContext> context
        = std::make_shared<cvl::standin::EngineStandinContext>();
    cvl::test::EngineTestServer server;
    std::shared_ptr<cvl::test::FakeEngineAccess> access = std::make_shared<cvl::test::FakeEngineAccess>();
    std::unique_ptr<CorvaluneAppState> app;
};

TEST_F(PlansEndToEnd, FromTheModePickerToAPlanOfTheDemoData)
{
    // The mode picker's Planning Center choice shows the plans screen.
    app->navigation().setCurrentScreen(Screen::modePicker());
    app->navigation().setCurrentScreen(Screen::service());

    // The screen's controller as the app's page makes it: the engine clients of the app's
    // connections, which trust the stand-in engine this process serves.
    EngineConnections connections { server.peers(), access };
    ServiceView controller;
    controller.setEngineConnections(&connections);
    controller.setAppState(app.get());
    ServiceView* screen = &controller;
    QmlHarness harness;
    ASSERT_TRUE(harness.load(QUrl(u"qrc:/qt/qml/Corvalune/Plans/PlansScreen.qml"_s),
        { { u"appState"_s, QVariant::fromValue(static_cast<QObject*>(app.get())) },
            { u"controller"_s, QVariant::fromValue(static_cast<QObject*>(screen)) } },
        QSize(520, 1000)))
        << joined(harness.warnings()).toStdString();

    // The service types and the first type's upcoming plans arrive from the engine.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return findItem(harness.rootObject(), u"plans.row.plan-sun-next"_s) != nullptr; }))
        << "error: " << screen->errorMessage().value_or(u"none"_s).toStdString();
    harness.settle();
    EXPECT_EQ(app->planningCenter().selectedServiceTypeID(), u"st-sunday"_s);
    EXPECT_EQ(screen->connectionBadgeColor(), u"green"_s);
    EXPECT_EQ(app->planningCenter().plans().size(), 2);

    // Past plans through the filter, and back.
    screen->setProperty("planFilter", u"past"_s);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !screen->isLoadingPlans() && !app->planningCenter().plans().isEmpty(); }));
    ASSERT_EQ(app->planningCenter().plans().size(), 1);
    EXPECT_EQ(app->planningCenter().plans().first().id, u"plan-sun-past"_s);
    screen->setProperty("planFilter", u"upcoming"_s);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !screen->isLoadingPlans() && app->planningCenter().plans().size() == 2; }));
    harness.settle();
    // A frame lays the new rows out, as the window would before the user could click one.
    (void)harness.grab();

    QQuickItem* row = findItem(harness.rootObject(), u"plans.row.plan-sun-next"_s);
    ASSERT_NE(row, nullptr);
    click(row);
    const Screen shown = app->navigation().currentScreen();
    EXPECT_EQ(shown.kind(), Screen::Kind::generate);
    EXPECT_EQ(shown.serviceTypeID(), u"st-sunday"_s);
    EXPECT_EQ(shown.planID(), u"plan-sun-next"_s);
    EXPECT_EQ(shown.planTitle(), u"Hope Restored"_s);
    EXPECT_FALSE(shown.planDates().isEmpty());
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

} // namespace
