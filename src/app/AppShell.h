// The app's start-up steps that do not depend on the process: shared by main(), the QML tests and
// the render tool, so all of them see the same identity, style and root document.
#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace cvl::app {

class AppShell
{
public:
    /// Name of the .desktop file (without extension) that window managers match windows with.
    static QString desktopFileName();

    /// Sets the application's name, organisation domain and desktop file name, and the Quick
    /// Controls style. Call after the application object exists and before any QML is loaded.
    static void configureApplication();

    /// Adds the import path where the project's QML modules are served from.
    static void configureEngine(QQmlEngine& engine);

    /// Resource URL of the root document (the main window).
    [[nodiscard]] static QUrl rootUrl();
};

} // namespace cvl::app
