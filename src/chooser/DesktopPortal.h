#pragma once

// The desktop's own file chooser. Qt shows its file and folder dialogs through the XDG desktop
// portal when its portal platform theme is chosen; that theme has to be chosen before the
// application object exists, and is worth choosing only where the session's portal has a backend
// that draws a file chooser. Elsewhere (a bare X server, CI) Qt's own dialog, in the app's
// colours, stays in use. Only the chooser's own program (corvalune-chooser) shows dialogs, so it
// is the one that chooses.

#include <QString>
#include <QStringList>

namespace cvl::chooser {

// Whether a portal with a file chooser serves the session: the portal is a D-Bus service of the
// session (a service file in one of `dataDirs`/dbus-1/services) and one of its backends
// (`dataDirs`/xdg-desktop-portal/portals/*.portal) implements the file chooser.
[[nodiscard]] bool desktopPortalOffersFileChooser(const QStringList& dataDirs);

// The XDG data folders, most important first ($XDG_DATA_HOME, then $XDG_DATA_DIRS or its default).
[[nodiscard]] QStringList xdgDataDirectories();

// Before the application object is made: chooses Qt's portal theme when a session bus is there,
// the portal offers a file chooser, Qt's portal theme plugin is installed, and neither the user nor
// the environment chose a theme already. Returns whether it chose it.
bool preferDesktopFileChooser();

} // namespace cvl::chooser
