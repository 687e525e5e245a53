// The session's desktop behind OpenProjectDesktop: GIO's registry of desktop entries answers which
// applications open a file and launches them (so Exec lines are expanded by GIO, never by a
// shell), and the file manager's freedesktop D-Bus interface selects a file in its window.

#include "ui/history/OpenProjectDesktop.h"

#include "services/L10n.h"

#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/LiveSetType.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroDBusPendingCall>

// GLib's headers use names that Qt's keyword macros would rewrite; the build has those off.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QString fromUtf8(const char* text)
{
    return text == nullptr ? QString() : QString::fromUtf8(text);
}

QList<OpenProjectApplication> applicationsOf(GList* infos)
{
    QList<OpenProjectApplication> out;
    for (GList* item = infos; item != nullptr; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        const QString id = fromUtf8(g_app_info_get_id(info));
        if (!id.isEmpty()) {
            out.append({ id, fromUtf8(g_app_info_get_name(info)) });
        }
    }
    g_list_free_full(infos, g_object_unref);
    return out;
}

class SystemDesktop final : public OpenProjectDesktop {
public:
    QCoro::Task<bool> selectFile(QString path, QString rootPath) override
    {
        Q_UNUSED(rootPath) // the file manager opens the containing folder itself
        const QDBusMessage call = cvl::DesktopWorkspace::showItemsCall({ QUrl::fromLocalFile(path) });
        const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(call, 5000);
        co_return reply.type() == QDBusMessage::ReplyMessage;
    }

    bool openWithDefaultApplication(const QString& path) override
    {
        const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
        // A Live set is a gzip stream too: the desktop's default for it may be an archive tool.
        if (cvl::LiveSetType::isLiveSet(path)) {
            return openLiveSet(path, uri);
        }
        GError* error = nullptr;
        const gboolean launched = g_app_info_launch_default_for_uri(uri.constData(), nullptr, &error);
        if (error != nullptr) {
            g_error_free(error);
        }
        return launched != FALSE;
    }

    QList<OpenProjectApplication> applicationsForFile(const QString& path) override
    {
        if (cvl::LiveSetType::isLiveSet(path)) {
            // The applications for Live sets, not for every gzip archive.
            QList<OpenProjectApplication> out;
            for (const auto& handler : cvl::LiveSetType::Registry::system().declaring(cvl::LiveSetType::mimeType())) {
                out.append({ handler.id, handler.name });
            }
            return out;
        }
        gboolean uncertain = FALSE;
        // A folder's applications are the file managers; its name says nothing of its type.
        char* contentType = QFileInfo(path).isDir()
            ? g_strdup("inode/directory")
            : g_content_type_guess(QFile::encodeName(path).constData(), nullptr, 0, &uncertain);
        if (contentType == nullptr) {
            return {};
        }
        QList<OpenProjectApplication> out = applicationsOf(g_app_info_get_all_for_type(contentType));
        g_free(contentType);
        return out;
    }

    QList<OpenProjectApplication> installedApplications() override { return applicationsOf(g_app_info_get_all()); }

    void openWithApplication(const QString& path, const OpenProjectApplication& application,
        std::function<void(std::optional<QString>)> completion) override
    {
        std::optional<QString> failure;
        GDesktopAppInfo* info = g_desktop_app_info_new(application.id.toUtf8().constData());
        if (info == nullptr) {
            failure = L10n::format(u"progress.open_with.not_installed"_s, application.name);
        } else {
            const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
            GList uris { const_cast<char*>(uri.constData()), nullptr, nullptr };
            GError* error = nullptr;
            if (!g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &error)) {
                failure = error != nullptr ? fromUtf8(error->message) : L10n::string(u"progress.open_with.not_started"_s);
            }
            if (error != nullptr) {
                g_error_free(error);
            }
            g_object_unref(info);
        }
        // The outcome reaches the caller later, as a completion handler would.
        QTimer::singleShot(
            0, QCoreApplication::instance(), [completion = std::move(completion), failure] { completion(failure); });
    }

    // Only with an application that declares Live sets; false when there is none.
    static bool openLiveSet(const QString& path, const QByteArray& uri)
    {
        const std::optional<cvl::LiveSetType::Handler> handler = cvl::LiveSetType::handlerFor(path);
        if (!handler) {
            return false;
        }
        GDesktopAppInfo* info = g_desktop_app_info_new(handler->id.toUtf8().constData());
        if (info == nullptr) {
            return false;
        }
        GList uris { const_cast<char*>(uri.constData()), nullptr, nullptr };
        GError* error = nullptr;
        const gboolean launched = g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &error);
        if (error != nullptr) {
            g_error_free(error);
        }
        g_object_unref(info);
        return launched != FALSE;
    }

    std::optional<QString> relaunchApplication() override
    {
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {})) {
            return L10n::string(u"progress.open_with.relaunch_failed"_s);
        }
        QCoreApplication::quit();
        return std::nullopt;
    }
};

} // namespace

OpenProjectDesktop& OpenProjectDesktop::system()
{
    static SystemDesktop desktop;
    return desktop;
}
