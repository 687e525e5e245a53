#pragma once

// The real app window, its QML and its composition root, driven through its controls as a user
// would: the stand-in sign-in service answers in-process, the stand-in engine helper runs as a
// child process on a free loopback port. Everything the app stores goes to the test's own home.

#include "StandinServer.h"
#include "services/FakeKeychainBackend.h"

#include "common/FileTree.h"
#include "common/LoopbackPort.h"
#include "common/TestSupport.h"
#include "ui/common/UiTestSupport.h"

#include "account/AuthClient.h"
#include "app/AppShell.h"
#include "app/CorvaluneApp.h"
#include "app/IncomingURLRouter.h"
#include "platform/linux/LinuxBookmarkBackend.h"
#include "services/CorvaluneFolderRegistry.h"
#include "services/KeychainStore.h"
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
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace cvl::test {

using namespace Qt::StringLiterals;

// A test's secrets kept in the process: test programs running side by side share the session's
// keyring, and each end-to-end set-up empties the Planning Center key pair stored there. A member
// of the test's fixture, so that it is in place before the fixture's set-up runs.
struct PrivateSecrets {
    explicit PrivateSecrets(std::shared_ptr<KeychainBackend> backend = std::make_shared<FakeKeychainBackend>(),
        const QString& nameSuffix = QString())
        : keychainScope(std::move(backend), u"com.corvaluneapp.Corvalune"_s + nameSuffix, u"test-service"_s + nameSuffix)
    {
    }
    KeychainStore::TestScope keychainScope;
    AuthClient::StoredSessionTestScope sessionScope;
};
using ::cvl::test::ui::findItem;
using ::cvl::ui::testing::QmlHarness;

inline constexpr QSize kWindowSize { 900, 1000 };

inline int freePort()
{
    return cvl::test::unusedLoopbackPort();
}

using ::cvl::test::copyTree;

class AppWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        prefix = { QDir(root.path()).filePath(u"app"_s) };
        ASSERT_TRUE(prefix.layOut());
        cvl::BundleInfo::setExecutableDirectoryOverride(prefix.bin());
        // The helper keeps its jobs in the user's state folder: a folder of this test's own, so
        // that it starts with no jobs whatever ran before in this program (a repeat included).
        if (qEnvironmentVariableIsSet("XDG_STATE_HOME")) {
            savedStateHome = qgetenv("XDG_STATE_HOME");
        }
        qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath(u"state"_s)));
        // The app reads the standard store: a fresh one per test, kept across its launches.
        store = std::make_unique<cvl::UserDefaults>(root.filePath(u"preferences.json"_s));
        cvl::UserDefaults::setStandard(store.get());
        // The sign-in service's settings come from the environment, as the run script gives them
        // (the engine launch drops them from the preferences).
        cvl::UserDefaults settings { QString() };
        signIn.configure(settings);
        for (const QString& key : settings.keys()) {
            qputenv(key.toUtf8().constData(), settings.stringValue(key).value_or(QString()).toUtf8());
            environmentKeys.append(key);
        }
        // Nobody is signed in and Planning Center is not set up when a test begins.
        AuthClientAccountService(*store).clearStoredSession();
        try {
            UserConfigStore::save(
                { { UserConfigStore::pcoAppIdKey(), QString() }, { UserConfigStore::pcoSecretKey(), QString() } });
        } catch (const std::exception&) {
        }
    }

    void TearDown() override
    {
        closeApp();
        cvl::UserDefaults::setStandard(nullptr);
        cvl::BundleInfo::setExecutableDirectoryOverride(std::nullopt);
        if (savedStateHome) {
            qputenv("XDG_STATE_HOME", *savedStateHome);
        } else {
            qunsetenv("XDG_STATE_HOME");
        }
        qunsetenv("CORVALUNE_ALLOW_ENGINE_PATH_OVERRIDE");
        for (const QString& key : environmentKeys) {
            qunsetenv(key.toUtf8().constData());
        }
    }

    cvl::UserDefaults& defaults() const { return *store; }

    // The fault peer by default; the real engine for the tests that build through it.
    void installHelper(const QString& folder = QStringLiteral(CORVALUNE_STANDIN_FOLDER))
    {
        ASSERT_TRUE(copyTree(folder, prefix.helpers()));
    }

    // Starts the app as main() would, minus what reaches outside the test (URL schemes, the
    // window manager, analytics), and shows its window.
    void launch()
    {
        CorvaluneAppEnvironment environment;
        environment.enginePort = enginePort;
        environment.folderRegistry = registry.get();
        environment.bookmarks = &bookmarks;
        environment.router = &router;
        environment.registerURLSchemes = [] {};
        environment.bringToFront = [] { return true; };
        environment.deliverWebAuthenticationCallback = [](const QUrl&) { return false; };
        environment.configureAnalytics = [] {};
        environment.sendAppOpened = [] {};
        environment.engineTimings.startupPollInterval = std::chrono::milliseconds(50);
        app = std::make_unique<CorvaluneApp>(environment);
        if (beforeWindow) {
            beforeWindow(*app);
        }
        harness = std::make_unique<QmlHarness>();
        harness->load(cvl::app::AppShell::rootUrl(), { { u"app"_s, QVariant::fromValue(app.get()) } }, kWindowSize);
        ASSERT_NE(harness->window(), nullptr) << cvl::test::ui::joined(harness->warnings()).toStdString();
    }

    // Run by `launch` once the app is built, before its window is loaded.
    std::function<void(CorvaluneApp&)> beforeWindow;

    void closeApp()
    {
        harness.reset();
        if (app) {
            app->engineProcessManager()->stopOnApplicationTermination();
            cvl::test::spinUntil([&] { return !app->engineProcessManager()->managedProcessPID(); }, 5000);
            app.reset();
        }
    }

    // The control named `name` anywhere in the window (sheets included), once it is shown and the
    // window has laid it out: rows a repeater has just made all sit at the top of their layout
    // until its next polish, where a click would land on whichever row was made last.
    QQuickItem* control(const QString& name, int timeoutMs = 10000)
    {
        QQuickItem* found = nullptr;
        cvl::test::spinUntil(
            [&] {
                harness->settle();
                found = findItem(harness->window()->contentItem(), name);
                return found && found->isVisible() && found->width() > 0
                    && !QQuickTest::qIsPolishScheduled(harness->window());
            },
            timeoutMs);
        return found && found->isVisible() ? found : nullptr;
    }

    // True once no shown item is named `name`: a screen a Loader let go of may linger, hidden,
    // until its deferred deletion runs.
    bool gone(const QString& name)
    {
        return waitFor([&] {
            const QQuickItem* item = findItem(harness->window()->contentItem(), name);
            return item == nullptr || !item->isVisible();
        });
    }

    // Scrolls the nearest scroll area around `item` until the item is in view, as a user would
    // with the wheel.
    void scrollTo(QQuickItem* item)
    {
        for (QQuickItem* parent = item->parentItem(); parent; parent = parent->parentItem()) {
            if (!parent->inherits("QQuickFlickable")) {
                continue;
            }
            QQuickItem* flickable = parent;
            auto* content = flickable->property("contentItem").value<QQuickItem*>();
            const QRectF inContent = item->mapRectToItem(content, item->boundingRect());
            const qreal viewHeight = flickable->height();
            qreal y = flickable->property("contentY").toReal();
            if (inContent.bottom() > y + viewHeight) {
                y = inContent.bottom() - viewHeight + 16;
            }
            if (inContent.top() < y) {
                y = inContent.top() - 16;
            }
            const qreal contentHeight = flickable->property("contentHeight").toReal();
            flickable->setProperty("contentY", std::clamp(y, 0.0, std::max(0.0, contentHeight - viewHeight)));
            harness->settle();
            return;
        }
    }

    void click(const QString& name)
    {
        QQuickItem* item = control(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        scrollTo(item);
        ASSERT_TRUE(item->isEnabled()) << name.toStdString();
        cvl::test::ui::click(item);
        harness->settle();
    }

    // Clicks the text input of the field `name` (a field card's own input when it has one) and
    // types `text` into it.
    void type(const QString& name, const QString& text)
    {
        QQuickItem* field = control(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        scrollTo(field);
        if (auto* input = QQmlProperty::read(field, u"input"_s).value<QQuickItem*>()) {
            field = input;
        }
        cvl::test::ui::click(field);
        ASSERT_TRUE(field->hasActiveFocus()) << name.toStdString();
        for (const QChar character : text) {
            QTest::keyClick(harness->window(), character.toLatin1());
        }
        harness->settle();
    }

    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        return cvl::test::spinUntil(
            [&] {
                if (harness) {
                    harness->settle();
                }
                return condition();
            },
            timeoutMs);
    }

    CorvaluneAppState& state() const { return *app->appState(); }

    QTemporaryDir root;
    cvl::test::AppPrefix prefix;
    std::unique_ptr<cvl::UserDefaults> store;
    QStringList environmentKeys;
    std::optional<QByteArray> savedStateHome;
    int enginePort = freePort();
    cvl::test::StandinServer signIn;
    // The user's own backend, which the registry and the app share as in main().
    cvl::LinuxBookmarkBackend bookmarks;
    std::unique_ptr<CorvaluneFolderRegistry> registry
        = CorvaluneFolderRegistry::load(bookmarks, QUrl::fromLocalFile(root.filePath(u"folder-registry.json"_s)));
    IncomingURLRouter router;
    std::unique_ptr<CorvaluneApp> app;
    std::unique_ptr<QmlHarness> harness;
};

} // namespace cvl::test
