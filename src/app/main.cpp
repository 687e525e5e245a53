#include "app/AppShell.h"
#include "ui/common/QmlDialogService.h"
#include "ui/theme/IconFont.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstdlib>

// The project's QML modules are static libraries; importing their plugins here keeps the linker
// from dropping them.
Q_IMPORT_QML_PLUGIN(Corvalune_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Corvalune_CommonPlugin)
Q_IMPORT_QML_PLUGIN(Corvalune_AppPlugin)

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    cvl::app::AppShell::configureApplication();
    // Every symbol is drawn from the icon font: without it the window would be full of blanks.
    if (const auto iconFont = cvl::ui::IconFont::load(); !iconFont.ok()) {
        std::fprintf(stderr, "corvalune: %s\n", qPrintable(iconFont.error));
        return EXIT_FAILURE;
    }

    // The window's DialogPresenter shows what the services ask through the dialog seam.
    cvl::ui::QmlDialogService dialogs(nullptr);
    cvl::ui::QmlDialogService::setInstance(&dialogs);
    DialogService::setShared(&dialogs);

    QQmlApplicationEngine engine;
    cvl::app::AppShell::configureEngine(engine);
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
    const int status = QGuiApplication::exec();
    DialogService::setShared(nullptr);
    return status;
}
