#pragma once

// The desktop's workspace as the screens use it: show files selected in a file-manager window, and
// open a file with the application the desktop has registered for it.
//
// Revealing asks the session's file manager over D-Bus (org.freedesktop.FileManager1.ShowItems);
// when no file manager answers, the folder holding the first file is opened instead. Opening goes
// through the desktop's default application (xdg-open via QDesktopServices). Neither waits for the
// desktop: both return at once and report nothing.
//
// Main thread only.

#include <QDBusMessage>
#include <QList>
#include <QUrl>

#include <functional>

namespace cvl {

class DesktopWorkspace {
public:
    DesktopWorkspace() = delete;

    // Shows the files in a file-manager window, selected.
    static void activateFileViewerSelecting(const QList<QUrl>& fileURLs);
    // Opens the URL with its default application.
    static void openURL(const QUrl& url);

    // The folder shown when no file manager takes the files: the first file's folder.
    [[nodiscard]] static QUrl fallbackFolder(const QList<QUrl>& fileURLs);

    // The file manager's call that shows the files selected; callers send it as they wait.
    [[nodiscard]] static QDBusMessage showItemsCall(const QList<QUrl>& fileURLs);
};

} // namespace cvl
