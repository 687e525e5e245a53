/*
 * Decides from environment variables and installed files, without talking to D-Bus, whether
 * dialogs go through the desktop portal. preferDesktopFileChooser tries the cheap checks first and
 * searches the data folders last; its result is an environment variable that Qt reads while the
 * application object starts.
 */
#include "chooser/DesktopPortal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>

namespace cvl::chooser {

bool desktopPortalOffersFileChooser(const QStringList& dataDirs)
{
    // Kept apart across the folders, as the service file may lie in one data folder and the
    // backend's description in another.
    bool hasService = false;
    bool hasFileChooser = false;
    for (const QString& dir : dataDirs) {
        if (dir.isEmpty()) {
            continue;
        }
        hasService = hasService
            || QFileInfo::exists(dir + QStringLiteral("/dbus-1/services/org.freedesktop.portal.Desktop.service"));
        const QDir portals(dir + QStringLiteral("/xdg-desktop-portal/portals"));
        for (const QString& name : portals.entryList({ QStringLiteral("*.portal") }, QDir::Files)) {
            QFile file(portals.filePath(name));
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains("org.freedesktop.impl.portal.FileChooser")) {
                hasFileChooser = true;
            }
        }
    }
    return hasService && hasFileChooser;
}

QStringList xdgDataDirectories()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) {
        home = QDir::homePath() + QStringLiteral("/.local/share");
    }
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) {
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    // Empty parts are skipped: "/a::/b" yields the home folder, "/a" and "/b".
    return QStringList { home } + dirs.split(u':', Qt::SkipEmptyParts);
}

bool preferDesktopFileChooser()
{
    // A theme variable that is set but empty counts as no choice.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORMTHEME") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return false;
    }
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath)
        + QStringLiteral("/platformthemes/libqxdgdesktopportal.so");
    if (!QFileInfo::exists(plugin) || !desktopPortalOffersFileChooser(xdgDataDirectories())) {
        return false;
    }
    qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
    return true;
}

} // namespace cvl::chooser
