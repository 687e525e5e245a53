/*
 * Builds a settings view whose outside effects are lambdas that write into the fixture's fields: a
 * restart raises a counter and then sleeps on the virtual clock, a save lands in a map, and copied
 * texts and opened links are kept as lists. SetUp creates the managers and the app state before
 * the view, because the view is handed plain pointers to them. The helpers bring the app state
 * into a wanted engine, health or job condition. A test typically starts an action, checks the
 * half-way state while the restart sleeps, and calls finishRestart to see how it ends.
 */
#pragma once

// A settings screen over a real app state (memory-only defaults, virtual clock), real folder
// managers on a throw-away tree with scripted bookmarks and dialogs, a scripted configuration
// store and an engine restart that waits for the test.

#include "ui/settings/SettingsView.h"

#include "services/folders/FolderTestSupport.h"
#include "state/AppStateTestSupport.h"

#include "common/TestSupport.h"
#include "protocol/EngineJobEvent.h"
#include "services/AdditionalStemsLibrariesManager.h"
#include "services/FileAccessManager.h"
#include "services/L10n.h"
#include "testing/doubles/RecordingAnalyticsClient.h"
#include "services/LocalizationManager.h"
#include "services/StemsPathManager.h"
#include "services/UserConfigStore.h"
#include "support/settings/PlatformPaths.h"

#include <QUrl>

#include <memory>
#include <optional>

namespace settings_test {

using namespace std::chrono_literals;

class SettingsViewFixture : public cvl::test::AppStateFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.isValid());
        // The canonical form has its symbolic links resolved. Tests compare folder paths as text
        // with paths built on this root, so a temporary directory reached through a link would
        // otherwise give two spellings of one folder.
        root = QDir(tree.path()).canonicalPath();
        cvl::PlatformPaths::setHomeOverride(root);
        localization = std::make_unique<LocalizationManager>(
            defaults, [] { return QStringList { QStringLiteral("en-US") }; }, LocalizationManager::bundledTables());
        LocalizationManager::setShared(localization.get());
        registry = CorvaluneFolderRegistry::load(bookmarks,
            QUrl::fromLocalFile(root + QStringLiteral("/Support/Corvalune/folder-registry.json")));
        stems = std::make_unique<StemsPathManager>(*registry, AnalyticsRecorder(analytics, defaults), dialogs);
        fileAccess = std::make_unique<FileAccessManager>(defaults, bookmarks, dialogs);
        libraries = std::make_unique<AdditionalStemsLibrariesManager>(*registry, dialogs);
        folders_test::settleFolderWork(registry.get());
        state = makeState();
        view = makeView();
    }

    void TearDown() override
    {
        // The view goes first because it holds plain pointers to the state and the managers, and
        // the registry goes after the managers built on it. The localization object lives on as a
        // member until the fixture is destroyed, so the shared pointer to it is cleared here and
        // does not outlast it.
        view.reset();
        state.reset();
        libraries.reset();
        fileAccess.reset();
        stems.reset();
        folders_test::settleFolderWork(registry.get());
        registry.reset();
        LocalizationManager::setShared(nullptr);
        cvl::PlatformPaths::setHomeOverride(std::nullopt);
    }

    SettingsViewEnvironment environment()
    {
        SettingsViewEnvironment environment;
        // The count goes up before the sleep, so a test sees the restart as begun while it still
        // waits. Nothing after the await uses the captured fixture; keep it so, since a coroutine
        // lambda's captures stay in the closure, which can be destroyed with the view while the
        // coroutine is suspended.
        environment.restartEngine = [this]() -> QCoro::Task<> {
            ++restarts;
            co_await clock.sleepFor(restartDuration, cvl::CancellationToken());
        };
        environment.loadUserConfig = [this] {
            if (loadFailure) {
                throw *loadFailure;
            }
            return stored;
        };
        // A scripted failure is thrown before anything is recorded, so a failed save changes
        // neither map. A successful one is kept twice: savedMaps has the values as passed, stored
        // has them trimmed. "  new-app " is therefore recorded with its spaces and stored as
        // "new-app", and a blank value removes its key, which is how clearing the credentials
        // empties stored.
        environment.saveUserConfig = [this](const QMap<QString, QString>& values) {
            if (saveFailure) {
                throw *saveFailure;
            }
            savedMaps.append(values);
            for (auto it = values.begin(); it != values.end(); ++it) {
                const QString value = it.value().trimmed();
                if (value.isEmpty()) {
                    stored.remove(it.key());
                } else {
                    stored.insert(it.key(), value);
                }
            }
        };
        environment.defaults = &defaults;
        environment.clock = &clock;
        environment.resetAnalytics = [this] { ++analyticsResets; };
        environment.copyToClipboard = [this](const QString& text) { copied.append(text); };
        environment.openURL = [this](const QUrl& url) { openedURLs.append(url); };
        environment.folderRegistry = registry.get();
        return environment;
    }

    std::unique_ptr<SettingsView> makeView()
    {
        auto made = std::make_unique<SettingsView>(environment(), nullptr);
        made->setAppState(state.get());
        made->setStemsPathManager(stems.get());
        made->setFileAccessManager(fileAccess.get());
        made->setAdditionalLibrariesManager(libraries.get());
        return made;
    }

    // The app state's own check reads the real configuration; the settings screen only reads the
    // scripted store, so both are told.
    void storeCredentials(const QString& appID, const QString& secret)
    {
        stored.insert(UserConfigStore::pcoAppIdKey(), appID);
        stored.insert(UserConfigStore::pcoSecretKey(), secret);
        // The file gets the application ID alone; the secret goes to the keychain store. An app
        // state that already exists has to be told of the change through
        // noteUserConfigurationChanged.
        UserConfigStore::writeFile({ { UserConfigStore::pcoAppIdKey(), appID } });
        KeychainStore::save(KeychainStore::pcoSecretAccount(), secret);
    }

    // A fresh app state moved along the lifecycle's allowed steps to `target`.
    void moveEngineTo(EngineStatus::EngineLifecycleState target)
    {
        using S = EngineStatus::EngineLifecycleState;
        // The view lets go of the old state before the assignment destroys it. Whatever a test had
        // set on that state, such as its health, job or lists, is gone afterwards, so those
        // helpers have to be called after this one.
        view->setAppState(nullptr);
        state = makeState();
        switch (target) {
        case S::idle:
            break;
        case S::starting:
            state->engine().transitionEngine(S::starting);
            break;
        case S::ready:
            state->engine().transitionEngine(S::ready);
            break;
        case S::running:
            state->engine().transitionEngine(S::ready);
            state->engine().transitionEngine(S::running);
            break;
        case S::completed:
            state->engine().transitionEngine(S::ready);
            state->engine().transitionEngine(S::running);
            state->engine().transitionEngine(S::completed);
            break;
        case S::failed:
            state->engine().transitionEngine(S::failed);
            break;
        }
        // Shows a refused transition here, at its cause, instead of as a wrong text in the calling
        // test.
        EXPECT_EQ(state->engine().engineLifecycle(), target);
        view->setAppState(state.get());
    }

    void setHealth(EngineHealthCheckResult::State health)
    {
        EngineHealthCheckResult result;
        result.state = health;
        state->engine().applyHealthCheck(result);
    }

    void setJob(GenerationJob::Status status)
    {
        // A begun job counts as queued until an event moves it on. The events below carry the same
        // ID "J" that is assigned here, which ties them to this job.
        state->beginJob({}, QStringLiteral("Sunday"));
        ASSERT_TRUE(state->assignEngineJobID(QStringLiteral("J")));
        switch (status) {
        case GenerationJob::Status::queued:
            break;
        case GenerationJob::Status::running: {
            EngineProgressPayload payload;
            payload.jobID = QStringLiteral("J");
            payload.eventType = QStringLiteral("job.progress");
            payload.label = QStringLiteral("Working");
            payload.sequence = 1;
            state->applyJobEvent(EngineJobEvent::progress(payload));
            break;
        }
        case GenerationJob::Status::completed: {
            EngineCompletionPayload payload;
            payload.jobID = QStringLiteral("J");
            payload.message = QStringLiteral("Done");
            payload.outputPath = QStringLiteral("/out/Sunday.als");
            state->applyJobEvent(EngineJobEvent::completed(payload));
            break;
        }
        case GenerationJob::Status::failed:
            state->applyJobEvent(EngineJobEvent::failed(EngineStructuredErrorPayload::make(QStringLiteral("x"),
                QStringLiteral("Stopped"), std::nullopt, {}, std::nullopt, QStringLiteral("J"))));
            break;
        case GenerationJob::Status::cancelled:
            state->markJobCancelled();
            break;
        }
        // These assertions leave just this helper when they fail; the calling test still runs on,
        // with the failure recorded.
        ASSERT_TRUE(state->currentJob());
        ASSERT_EQ(state->currentJob()->status, status);
    }

    static EngineStructuredErrorPayload failure(const QString& code, const QString& message)
    {
        return EngineStructuredErrorPayload::make(code, message);
    }

    void fillPlanningCenterLists()
    {
        // Fills the three things that a credential change has to empty: the service types, the
        // selection and the plans. One entry in each list is enough to tell kept from emptied.
        EngineServiceType type;
        type.id = QStringLiteral("st-1");
        type.name = QStringLiteral("Sunday Morning");
        state->planningCenter().setServiceTypes({ type });
        state->planningCenter().setSelectedServiceTypeID(QStringLiteral("st-1"));
        EnginePlan plan;
        plan.id = QStringLiteral("p-1");
        state->planningCenter().setPlans({ plan });
    }

    void appendLog(EngineLogSource source, const QString& message)
    {
        state->engine().appendLog(EngineLogEntry {
            QUuid::createUuid(), wallTime, std::nullopt, source, EngineLogLevel::info, message });
    }

    // Lets the waiting restart end.
    void finishRestart()
    {
        // Moves the clock by the full length of the restart, so the sleep is over wherever it
        // began. The event loop then gets a turn for the work that follows the restart; without it
        // the checks could run too early.
        clock.advance(restartDuration);
        QCoreApplication::processEvents();
    }

    QString folder(const QString& relative)
    {
        EXPECT_TRUE(QDir(root).mkpath(relative));
        return root + u'/' + relative;
    }

    QTemporaryDir tree;
    QString root;
    cvl::ScriptedBookmarkBackend bookmarks;
    ScriptedDialogService dialogs;
    cvl::LogCapture logs;
    std::unique_ptr<LocalizationManager> localization;
    std::unique_ptr<CorvaluneFolderRegistry> registry;
    cvl::RecordingAnalyticsClient analytics;
    std::unique_ptr<StemsPathManager> stems;
    std::unique_ptr<FileAccessManager> fileAccess;
    std::unique_ptr<AdditionalStemsLibrariesManager> libraries;
    std::unique_ptr<CorvaluneAppState> state;
    std::unique_ptr<SettingsView> view;

    // Read once when a restart begins and again in finishRestart, so a test that changes it should
    // do so before the restart starts.
    std::chrono::milliseconds restartDuration { 2000 };
    int restarts = 0;
    QMap<QString, QString> stored;
    QList<QMap<QString, QString>> savedMaps;
    // While one of these two is set, each load or save throws it. Resetting it lets the next call
    // succeed, so one test can go through failure and recovery.
    std::optional<UserConfigStore::StoreError> loadFailure;
    std::optional<UserConfigStore::StoreError> saveFailure;
    int analyticsResets = 0;
    QStringList copied;
    QList<QUrl> openedURLs;
};

} // namespace settings_test
