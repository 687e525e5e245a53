/*
 * Keeps one bookmark in the user defaults and at most one open scope on the folder it resolves to.
 * Storing goes through saveBookmark; opening goes through resolveStoredBookmark and then the
 * backend's startAccessing, and only a successful start sets m_accessedURL. That field decides the
 * later calls: while it is set, the open methods answer from it without resolving again, and
 * stopAccess closes exactly that path. Failures end up in the restore flag, and changes to the
 * bookmark or the scope in the revision counter.
 */
#include "services/FileAccessManager.h"

#include "services/DialogService.h"
#include "services/FolderPaths.h"
#include "services/L10n.h"
#include "services/PathLogLabel.h"

#include "platform/linux/BookmarkBackend.h"
#include "support/log/Logger.h"
#include "support/settings/UserDefaults.h"
#include "support/text/Trim.h"

#include <QPointer>

using namespace Qt::Literals::StringLiterals;
using cvl::FolderPaths;

namespace {

const cvl::Logger& log()
{
    static const cvl::Logger logger(u"FileAccess"_s);
    return logger;
}

std::optional<QString> coveredPath(const QString& text)
{
    return FolderPaths::normalized(text);
}

} // namespace

QString FileAccessManager::bookmarkDefaultsKey()
{
    return u"fileAccessBookmark"_s;
}

FileAccessManager::FileAccessManager(
    cvl::UserDefaults& defaults, cvl::BookmarkBackend& bookmarks, DialogService& dialogs, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_bookmarks(bookmarks)
    , m_dialogs(dialogs)
{
}

bool FileAccessManager::hasStoredAccess() const
{
    return m_defaults.bytesValue(bookmarkDefaultsKey()).has_value();
}

// A text that has no normalised form, on either side, is covered by nothing and covers nothing.
bool FileAccessManager::isPathCovered(const QString& root, const QString& path)
{
    const auto rootPath = coveredPath(root);
    const auto candidate = coveredPath(path);
    if (!rootPath || !candidate) {
        return false;
    }
    if (FolderPaths::samePath(*rootPath, *candidate)) {
        return true;
    }
    // The closing slash keeps siblings out: root "/media/a" becomes "/media/a/", which
    // "/media/a/x.wav" starts with but "/media/ab" does not. A root of "/" already ends in a
    // slash; adding another would give "//", which no normal path starts with.
    const QString prefix = rootPath->endsWith(u'/') ? *rootPath : *rootPath + u'/';
    return candidate->startsWith(prefix);
}

// A bookmark that resolves and is not stale leaves the restore flag as it was; the callers clear
// it once the scope has really been opened.
std::optional<QUrl> FileAccessManager::resolveStoredBookmark()
{
    const auto data = m_defaults.bytesValue(bookmarkDefaultsKey());
    if (!data) {
        // Having nothing stored is not a failure, so there is nothing to restore.
        setAccessNeedsRestore(false);
        return std::nullopt;
    }
    cvl::BookmarkResolution resolution;
    try {
        resolution = bookmarks().resolveBookmark(*data);
    } catch (const cvl::BookmarkError&) {
        setAccessNeedsRestore(true);
        log().error(u"[file-access] stored broad bookmark failed to resolve"_s);
        return std::nullopt;
    }
    const QUrl url = FolderPaths::fileURL(resolution.path);
    // A stale bookmark still yields its URL even when the renewal fails, so the caller can go on
    // to open the folder in this run.
    if (resolution.isStale) {
        if (saveBookmark(url)) {
            setAccessNeedsRestore(false);
        } else {
            setAccessNeedsRestore(true);
            log().error(u"[file-access] stored broad bookmark is stale"_s).field(u"path_label"_s, logPathLabel(url));
        }
    }
    return url;
}

// The defaults are written only after the new bookmark exists, so a failure keeps the previous
// one. The restore flag and the revision are left to the callers.
bool FileAccessManager::saveBookmark(const QUrl& url)
{
    QByteArray data;
    try {
        data = bookmarks().createBookmark(FolderPaths::path(url));
    } catch (const cvl::BookmarkError& error) {
        log().error(u"[file-access] bookmark creation failed"_s)
            .field(u"path_label"_s, logPathLabel(url))
            .privateField(u"error"_s, error.localizedDescription());
        return false;
    }
    m_defaults.setBytes(bookmarkDefaultsKey(), data);
    return true;
}

bool FileAccessManager::storeSearchLocation(const QUrl& url)
{
    // Must come first: with the old scope still open, ensureAccess would go on answering with the
    // old root after the bookmark had changed. If saving then fails, the old bookmark is still
    // stored but its scope is closed.
    stopAccess();
    if (!saveBookmark(url)) {
        setAccessNeedsRestore(true);
        return false;
    }
    setAccessNeedsRestore(false);
    bumpRevision();
    log().info(u"[file-access] stored user-picked search location"_s).field(u"path_label"_s, logPathLabel(url));
    return true;
}

// Resolves without renewing a stale bookmark or touching the restore flag, so that merely opening
// the panel changes no state.
std::optional<QString> FileAccessManager::currentLocationPath() const
{
    if (m_accessedURL) {
        return FolderPaths::path(*m_accessedURL);
    }
    const auto data = m_defaults.bytesValue(bookmarkDefaultsKey());
    if (!data) {
        return std::nullopt;
    }
    try {
        return bookmarks().resolveBookmark(*data).path;
    } catch (const cvl::BookmarkError&) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> FileAccessManager::chooseSearchLocation()
{
    // The manager can be destroyed while the panel is open, so `self` is checked before any member
    // is used after the await.
    QPointer<FileAccessManager> self(this);
    OpenPanelRequest panel;
    panel.canChooseDirectories = true;
    panel.canChooseFiles = false;
    panel.allowsMultipleSelection = false;
    panel.canCreateDirectories = false;
    panel.message = L10n::string(u"file_access.picker.message"_s);
    panel.prompt = L10n::string(u"file_access.picker.prompt"_s);
    panel.directory = currentLocationPath();
    // Arguments of awaited calls are moved in: g++ 12 may destroy a temporary of a co_await
    // expression twice.
    const std::optional<QString> chosen = co_await m_dialogs.runOpenPanel(std::move(panel));
    if (!self || !chosen) {
        co_return std::nullopt;
    }
    const QUrl url = FolderPaths::fileURL(*chosen);
    if (!storeSearchLocation(url)) {
        co_return std::nullopt;
    }
    co_return FolderPaths::path(url);
}

std::optional<QString> FileAccessManager::startStoredAccess()
{
    // A repeated call does not start the scope again, so a single stopAccess is enough to balance
    // it.
    if (m_accessedURL) {
        return FolderPaths::path(*m_accessedURL);
    }
    const auto url = resolveStoredBookmark();
    if (!url) {
        return std::nullopt;
    }
    const QString path = FolderPaths::path(*url);
    if (!bookmarks().startAccessing(path)) {
        setAccessNeedsRestore(true);
        log().error(u"[file-access] startAccessing stored root failed"_s).field(u"root_label"_s, logPathLabel(*url));
        return std::nullopt;
    }
    m_accessedURL = url;
    setAccessNeedsRestore(false);
    bumpRevision();
    log().info(u"[file-access] started stored search location"_s).field(u"root_label"_s, logPathLabel(*url));
    return path;
}

// With "/media/music" open, a request for "/media/music/a.wav" returns "/media/music", while one
// for "/home/b.wav" returns none and leaves the scope open.
std::optional<QString> FileAccessManager::ensureAccess(const QString& path)
{
    if (m_accessedURL) {
        const QString root = FolderPaths::path(*m_accessedURL);
        // A running access is never switched to another root.
        return isPathCovered(root, path) ? std::optional<QString>(root) : std::nullopt;
    }
    const auto url = resolveStoredBookmark();
    if (!url) {
        return std::nullopt;
    }
    const QString root = FolderPaths::path(*url);
    // Checked before the scope is started, so a path outside the root opens nothing and does not
    // count as a failed access.
    if (!isPathCovered(root, path)) {
        log().info(u"[file-access] stored root does not cover requested path"_s)
            .field(u"root_label"_s, logPathLabel(root))
            .field(u"requested_label"_s, logPathLabel(path));
        return std::nullopt;
    }
    if (!bookmarks().startAccessing(root)) {
        setAccessNeedsRestore(true);
        log().error(u"[file-access] startAccessing failed"_s).field(u"root_label"_s, logPathLabel(root));
        return std::nullopt;
    }
    m_accessedURL = url;
    setAccessNeedsRestore(false);
    bumpRevision();
    log().info(u"[file-access] started broad access"_s).field(u"root_label"_s, logPathLabel(root));
    return root;
}

void FileAccessManager::stopAccess()
{
    if (!m_accessedURL) {
        return;
    }
    // Needs the URL that the start call used, hence before the reset. Without a running access the
    // method returns early and the revision stays put.
    bookmarks().stopAccessing(FolderPaths::path(*m_accessedURL));
    m_accessedURL.reset();
    bumpRevision();
}

void FileAccessManager::clearSearchLocation()
{
    stopAccess();
    m_defaults.remove(bookmarkDefaultsKey());
    setAccessNeedsRestore(false);
    // Comes after the removal because hasStoredAccess is notified through revisionChanged, and
    // listeners must already find the key gone. With a scope running the revision rises by two
    // here, once in stopAccess and once now.
    bumpRevision();
}

void FileAccessManager::setAccessNeedsRestore(bool value)
{
    if (m_accessNeedsRestore == value) {
        return;
    }
    m_accessNeedsRestore = value;
    Q_EMIT accessNeedsRestoreChanged();
}

void FileAccessManager::bumpRevision()
{
    // Raised before the signal, so a listener that reads revision() gets the new value.
    ++m_revision;
    Q_EMIT revisionChanged();
}
