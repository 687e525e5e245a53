/*
 * Reveals files through the session bus and opens their folder when that fails. The call is sent
 * without waiting, so the choice of the fallback is made in the reply handler, which needs a
 * running event loop; without a bus the folder is opened at once.
 */
#include "platform/linux/DesktopWorkspace.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace cvl {

void DesktopWorkspace::activateFileViewerSelecting(const QList<QUrl>& fileURLs)
{
    if (fileURLs.isEmpty()) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(fallbackFolder(fileURLs));
        return;
    }
    // The watcher has no parent, so the handler must release it, and does so with `deleteLater`
    // because the watcher is still emitting its signal. The folder is captured by value since the
    // caller's list may be gone by then.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(showItemsCall(fileURLs)));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [folder = fallbackFolder(fileURLs)](QDBusPendingCallWatcher* finished) {
            if (QDBusPendingReply<> reply = *finished; reply.isError()) {
                QDesktopServices::openUrl(folder);
            }
            finished->deleteLater();
        });
}

void DesktopWorkspace::openURL(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

QDBusMessage DesktopWorkspace::showItemsCall(const QList<QUrl>& fileURLs)
{
    QStringList uris;
    for (const QUrl& url : fileURLs) {
        // Encoded for the wire: a space in a file name travels as %20.
        uris.append(url.toString(QUrl::FullyEncoded));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s,
        u"/org/freedesktop/FileManager1"_s, u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    // The second argument is a startup notification id, which a background call has none of.
    call.setArguments({ uris, QString() });
    return call;
}

QUrl DesktopWorkspace::fallbackFolder(const QList<QUrl>& fileURLs)
{
    if (fileURLs.isEmpty()) {
        return {};
    }
    // Only the first file counts: "/sets/a/x.wav" gives "/sets/a".
    return QUrl::fromLocalFile(QFileInfo(fileURLs.first().toLocalFile()).absolutePath());
}

} // namespace cvl
