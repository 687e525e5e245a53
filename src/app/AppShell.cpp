#include "app/AppShell.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>

namespace cvl::app {

QString AppShell::desktopFileName()
{
    return QStringLiteral("com.corvaluneapp.Corvalune");
}

void AppShell::configureApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Corvalune"));
    QCoreApplication::setOrganizationName(QStringLiteral("Corvalune"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("corvaluneapp.com"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Corvalune"));
    QGuiApplication::setDesktopFileName(desktopFileName());
    // Basic is the one style meant to be restyled; the others bring a platform look of their own.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void AppShell::configureEngine(QQmlEngine& engine)
{
    // qt_add_qml_module serves every module below this prefix; Qt 6.4 does not search it itself.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

QUrl AppShell::rootUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Corvalune/App/Main.qml"));
}

} // namespace cvl::app
