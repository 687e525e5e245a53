#include "app/AppShell.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdlib>

// The project's QML modules are static libraries; importing their plugins here keeps the linker
// from dropping them.
Q_IMPORT_QML_PLUGIN(Corvalune_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Corvalune_AppPlugin)

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    cvl::app::AppShell::configureApplication();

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
    return QGuiApplication::exec();
}
