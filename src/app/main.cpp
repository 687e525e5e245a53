#include "app/AppShell.h"
#include "app/CorvaluneApp.h"
#include "app/CorvaluneAppDelegate.h"
#include "app/IncomingURLRouter.h"
#include "app/StoredSessionPrefetch.h"
#include "platform/linux/BookmarkBackend.h"
#include "platform/linux/SingleInstanceGuard.h"
#include "platform/linux/TerminationSignals.h"
#include "platform/linux/URLSchemeRegistrar.h"
#include "platform/linux/WindowActivation.h"
#include "services/CorvaluneFolderRegistry.h"
#include "services/LocalizationManager.h"
#include "services/QtTranslations.h"
#include "ui/common/QmlDialogService.h"
#include "ui/theme/IconFont.h"
#include "ui/theme/TextFallbacks.h"

#include "support/settings/UserDefaults.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

// The project's QML modules are static libraries; importing their plugins here keeps the linker
// from dropping them.
Q_IMPORT_QML_PLUGIN(Corvalune_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Corvalune_CommonPlugin)
Q_IMPORT_QML_PLUGIN(Corvalune_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Corvalune_MatchReviewPlugin)
Q_IMPORT_QML_PLUGIN(Corvalune_SetBuilderPlugin)
Q_IMPORT_QML_PLUGIN(Corvalune_PlansPlugin)
Q_IMPORT_QML_PLUGIN(Corvalune_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Corvalune_PlaybackPlugin)
Q_IMPORT_QML_PLUGIN(Corvalune_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Corvalune_TemplatesPlugin)
Q_IMPORT_QML_PLUGIN(Corvalune_GeneratePlugin)
Q_IMPORT_QML_PLUGIN(Corvalune_AppPlugin)

namespace {

// The links the desktop started the app with: arguments in one of the app's URL schemes.
QList<QUrl> launchURLs()
{
    QList<QUrl> urls;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && cvl::URLSchemeRegistrar::kSchemes.contains(url.scheme().toLower())) {
            urls.append(url);
        }
    }
    return urls;
}

} // namespace

int main(int argc, char** argv)
{
    // Before the application object: Qt reads the font list once, and the icon family's
    // web-font copies are taken out of it first.
    cvl::ui::IconFont::hideWebFontCopies();
    // No widgets in this process: folders and files are chosen in a program of its own
    // (FileChooser), which alone loads Qt Widgets, and only when a chooser is asked for.
    QGuiApplication app(argc, argv);
    cvl::app::AppShell::configureApplication();
    // The string tables are parsed beside the start below, on a thread of their own (after the
    // application object, whose thread Qt takes for the main one); the first string asked for
    // waits for them if they are not ready yet.
    const std::jthread stringTables([] { (void)LocalizationManager::bundledTables(); });

    // One app per user: a second launch hands its links to the running one and ends.
    const QList<QUrl> urls = launchURLs();
    cvl::SingleInstanceGuard instanceGuard(cvl::SingleInstanceGuard::defaultSocketPath());
    switch (instanceGuard.claim(urls)) {
    case cvl::SingleInstanceGuard::Claim::handedOver:
        return EXIT_SUCCESS;
    case cvl::SingleInstanceGuard::Claim::runningAppDidNotAnswer:
        // A second copy would handle the same links and overwrite the running one's settings.
        std::fprintf(stderr, "corvalune: %s\n",
            qPrintable(
                LocalizationManager::shared().localized(QStringLiteral("app.launch.running_app_did_not_answer"))));
        return EXIT_FAILURE;
    case cvl::SingleInstanceGuard::Claim::primary:
    case cvl::SingleInstanceGuard::Claim::unguarded:
        break;
    }
    // The stored sign-in decides the first screen; the keyring is asked for it now, beside the
    // start below, and the answer is taken when the services are built.
    StoredSessionPrefetch storedSession;

    // The links the desktop hands the app, queued until the application object takes them over.
    IncomingURLRouter router;
    CorvaluneAppDelegate delegate(router);
    delegate.connectTo(instanceGuard);
    delegate.runHookWhenQuitting();
    // Log-out and `kill` quit like the Quit command, so the quit hook still stops the engine helper.
    cvl::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &cvl::TerminationSignals::received, &app, [] { QCoreApplication::quit(); });
    delegate.openURLs(urls);

    // Every symbol is drawn from the icon font: without it the window would be full of blanks.
    if (const auto iconFont = cvl::ui::IconFont::load(); !iconFont.ok()) {
        std::fprintf(stderr, "corvalune: %s\n", qPrintable(iconFont.error));
        return EXIT_FAILURE;
    }
    cvl::ui::installTextFallbacks();
    // Qt's own texts (its stock pieces') in the app's language, following it.
    cvl::QtTranslations qtTranslations(LocalizationManager::shared());

    // What start-up changes in the settings (a default filled in, flags carried over) is kept in
    // memory until the first screen is on screen and then written on a thread of its own: no
    // fsync before the first frame. Ended here at the latest, whatever way main() returns.
    cvl::UserDefaults::WriteHold startupSettingsWrites(cvl::UserDefaults::standard());

    // The window's DialogPresenter shows what the services and screens ask through the dialog
    // seam; QML reaches it as its QmlDialogService, the app is handed it.
    cvl::ui::QmlDialogService dialogs(nullptr);
    cvl::ui::QmlDialogService::setInstance(&dialogs);

    // The folders the user granted, opened through the process's bookmark backend; it outlives the
    // app's folder managers, and its last writes are finished when it goes.
    cvl::BookmarkBackend& bookmarks = cvl::BookmarkBackend::shared();
    const std::unique_ptr<CorvaluneFolderRegistry> folderRegistry = CorvaluneFolderRegistry::load(bookmarks);

    // Every long-lived service, built once, in order; it takes over the links queued above.
    storedSession.finish();
    CorvaluneApp corvaluneApp(
        { .folderRegistry = folderRegistry.get(), .bookmarks = &bookmarks, .dialogs = &dialogs, .router = &router });

    QObject::connect(&corvaluneApp, &CorvaluneApp::firstContentShown, &app,
        [&startupSettingsWrites] { startupSettingsWrites.releaseInBackground(); });

    QQmlApplicationEngine engine;
    cvl::app::AppShell::configureEngine(engine);
    engine.setInitialProperties({ { QStringLiteral("app"), QVariant::fromValue(&corvaluneApp) } });
    const QUrl rootUrl = cvl::app::AppShell::rootUrl();
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &app,
        [rootUrl](QObject* object, const QUrl& url) {
            if (object == nullptr && url == rootUrl) {
                QCoreApplication::exit(EXIT_FAILURE);
            }
        },
        Qt::QueuedConnection);
    engine.load(rootUrl);
    if (engine.rootObjects().isEmpty()) {
        return EXIT_FAILURE;
    }
    cvl::WindowActivation::setMainWindow(qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst()));
    return QGuiApplication::exec();
}
