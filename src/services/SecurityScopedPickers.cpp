#include "services/SecurityScopedPickers.h"

#include "services/DialogService.h"
#include "services/FolderPaths.h"
#include "services/L10n.h"

#include "platform/linux/BookmarkBackend.h"
#include "support/settings/PlatformPaths.h"
#include "support/settings/UserDefaults.h"

#include <QFile>

#include <pwd.h>

using namespace Qt::Literals::StringLiterals;
using cvl::FolderPaths;

namespace {

QSet<QString>& startedPaths()
{
    static QSet<QString> paths;
    return paths;
}

// "~" and "~/..." name the home folder as the process sees it, "~name/..." that user's home; an
// unknown user leaves the text as it is, as the shell does.
QString expandingTilde(const QString& path)
{
    if (!path.startsWith(u'~')) {
        return path;
    }
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty()) {
        return cvl::PlatformPaths::homeDirectory() + rest;
    }
    const passwd* entry = ::getpwnam(QFile::encodeName(user).constData());
    if (entry == nullptr || entry->pw_dir == nullptr) {
        return path;
    }
    return QFile::decodeName(entry->pw_dir) + rest;
}

void saveSecurityScopedBookmark(const SecurityScopedPickerStores& stores, const QString& path, const QString& key)
{
    try {
        stores.defaults.setBytes(key, stores.bookmarks.createBookmark(path));
    } catch (const cvl::BookmarkError&) {
        // Nobody reads these bookmarks back; the pick stands without one.
    }
}

QCoro::Task<std::optional<QString>> runPicker(SecurityScopedPickerStores stores, DialogService& dialogs,
                                              OpenPanelRequest panel, std::optional<QString> bookmarkKey)
{
    const std::optional<QString> chosen = co_await dialogs.runOpenPanel(std::move(panel));
    if (!chosen) {
        co_return std::nullopt;
    }
    const QString path = FolderPaths::path(FolderPaths::fileURL(*chosen));
    if (bookmarkKey) {
        saveSecurityScopedBookmark(stores, path, *bookmarkKey);
    }
    if (!startedPaths().contains(path) && stores.bookmarks.startAccessing(path)) {
        startedPaths().insert(path);
    }
    co_return path;
}

} // namespace

const QSet<QString>& startedSecurityScopedPaths()
{
    return startedPaths();
}

QCoro::Task<std::optional<QString>> pickSecurityScopedFolder(SecurityScopedPickerStores stores,
                                                            DialogService& dialogs,
                                                            std::optional<QString> startingPath,
                                                            std::optional<QString> bookmarkKey)
{
    OpenPanelRequest panel;
    panel.canChooseDirectories = true;
    panel.canChooseFiles = false;
    panel.allowsMultipleSelection = false;
    panel.canCreateDirectories = true;
    panel.prompt = L10n::string(u"common.choose"_s);
    if (startingPath && !startingPath->isEmpty()) {
        panel.directory = FolderPaths::path(FolderPaths::fileURL(expandingTilde(*startingPath)));
    }
    // Arguments of awaited calls are moved in: g++ 12 may destroy a temporary of a co_await
    // expression twice.
    std::optional<QString> picked = co_await runPicker(stores, dialogs, std::move(panel), std::move(bookmarkKey));
    co_return picked;
}

QCoro::Task<std::optional<QString>> pickSecurityScopedFile(SecurityScopedPickerStores stores,
                                                          DialogService& dialogs,
                                                          QStringList allowedExtensions,
                                                          std::optional<QString> startingPath,
                                                          std::optional<QString> bookmarkKey)
{
    OpenPanelRequest panel;
    panel.canChooseDirectories = false;
    panel.canChooseFiles = true;
    panel.allowsMultipleSelection = false;
    panel.canCreateDirectories = false;
    panel.prompt = L10n::string(u"common.choose"_s);
    for (const QString& extension : std::as_const(allowedExtensions)) {
        // An empty extension names no type of file.
        if (!extension.isEmpty()) {
            panel.allowedFileExtensions.append(extension);
        }
    }
    if (startingPath && !startingPath->isEmpty()) {
        const QString expanded = FolderPaths::path(FolderPaths::fileURL(expandingTilde(*startingPath)));
        const qsizetype slash = expanded.lastIndexOf(u'/');
        panel.directory = slash <= 0 ? u"/"_s : expanded.left(slash);
    }
    std::optional<QString> picked = co_await runPicker(stores, dialogs, std::move(panel), std::move(bookmarkKey));
    co_return picked;
}
