/*
 * Checks when the desktop portal is said to offer a file chooser, using temporary folders in place
 * of the system's data folders. The one test writes files step by step and asks again after each,
 * so every check rests on the files before it and the order matters.
 */
#include "chooser/DesktopPortal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates the missing parent folders first, since opening a file does not. The file is closed on
// return, so its content is on disk for the next check.
void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The portal counts only with both its session service and a backend that draws file choosers,
// wherever in the data folders each lies.
TEST(DesktopPortal, OffersAFileChooserOnlyWithTheServiceAndAFileChooserBackend)
{
    QTemporaryDir system;
    QTemporaryDir local;
    ASSERT_TRUE(system.isValid() && local.isValid());
    const QStringList dirs { local.path(), system.path() };
    EXPECT_FALSE(cvl::chooser::desktopPortalOffersFileChooser(dirs));

    write(system.filePath(QStringLiteral("dbus-1/services/org.freedesktop.portal.Desktop.service")),
        "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\n");
    EXPECT_FALSE(cvl::chooser::desktopPortalOffersFileChooser(dirs)) << "no backend";

    write(system.filePath(QStringLiteral("xdg-desktop-portal/portals/wlr.portal")),
        "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.wlr\nInterfaces=org.freedesktop.impl.portal.Screenshot;\n");
    EXPECT_FALSE(cvl::chooser::desktopPortalOffersFileChooser(dirs)) << "a backend without a file chooser";

    write(local.filePath(QStringLiteral("xdg-desktop-portal/portals/gtk.portal")),
        "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gtk\n"
        "Interfaces=org.freedesktop.impl.portal.FileChooser;org.freedesktop.impl.portal.AppChooser;\n");
    EXPECT_TRUE(cvl::chooser::desktopPortalOffersFileChooser(dirs));
    // The backend alone is not enough either, which completes the pair with the service-only check
    // above.
    EXPECT_FALSE(cvl::chooser::desktopPortalOffersFileChooser({ local.path() })) << "the service is in the other folder";
}

} // namespace
