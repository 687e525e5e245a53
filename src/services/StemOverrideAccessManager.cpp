/*
 * Keeps one folder bookmark and at most one open scope per song, in two maps keyed by song ID. A
 * folder goes in through storeBookmark; startAccess turns bookmark data back into a path, asks the
 * backend to open it and records the URL, and removeOverride and stopAccessingAll use that record
 * to close it. Since the destructor closes nothing, stopAccessingAll has to run before the object
 * goes away if folders are still open.
 */
#include "services/StemOverrideAccessManager.h"

#include "services/FolderPaths.h"
#include "services/PathLogLabel.h"

#include "platform/linux/BookmarkBackend.h"
#include "support/json/Uuid.h"
#include "support/log/Logger.h"

using namespace Qt::Literals::StringLiterals;
using cvl::FolderPaths;

namespace {

const cvl::Logger& log()
{
    static const cvl::Logger logger(u"StemOverrideAccess"_s);
    return logger;
}

QString songText(const QUuid& songID)
{
    return cvl::json::uuidString(songID);
}

} // namespace

StemOverrideAccessManager::StemOverrideAccessManager(cvl::BookmarkBackend& bookmarks, QObject* parent)
    : QObject(parent)
    , m_bookmarkBackend(bookmarks)
{
}

StemOverrideAccessManager::~StemOverrideAccessManager() = default;

bool StemOverrideAccessManager::storeBookmark(const QUrl& url, const QUuid& songID)
{
    QByteArray data;
    try {
        // Only this call is guarded: when it throws, the insert below is skipped and an earlier
        // bookmark of the same song stays in place. On success the insert replaces it.
        data = bookmarkBackend().createBookmark(FolderPaths::path(url));
    } catch (const cvl::BookmarkError& error) {
        log().error(u"[stem-override-access] bookmark creation failed"_s)
            .field(u"songID"_s, songText(songID))
            .field(u"path_label"_s, logPathLabel(url))
            .privateField(u"error"_s, error.localizedDescription());
        return false;
    }
    m_bookmarks.insert(songID, data);
    log().info(u"[stem-override-access] stored bookmark"_s)
        .field(u"songID"_s, songText(songID))
        .field(u"path_label"_s, logPathLabel(url));
    return true;
}

std::optional<QString> StemOverrideAccessManager::startAccess(const QUuid& songID, const QByteArray& bookmarkData)
{
    // An open song answers with its recorded path and bookmarkData is not read. This keeps the
    // backend at one start per song, which the single stop later balances; newly stored data takes
    // effect only after that stop.
    if (auto it = m_accessedURLs.constFind(songID); it != m_accessedURLs.constEnd()) {
        return FolderPaths::path(*it);
    }
    cvl::BookmarkResolution resolution;
    try {
        resolution = bookmarkBackend().resolveBookmark(bookmarkData);
    } catch (const cvl::BookmarkError&) {
        log().error(u"[stem-override-access] bookmark resolution failed"_s).field(u"songID"_s, songText(songID));
        return std::nullopt;
    }
    const QUrl url = FolderPaths::fileURL(resolution.path);
    if (resolution.isStale) {
        log().error(u"[stem-override-access] bookmark is stale"_s)
            .field(u"songID"_s, songText(songID))
            .field(u"path_label"_s, logPathLabel(url));
        // A failed renewal keeps the stale bookmark; the folder still opens from the resolved URL.
        storeBookmark(url, songID);
    }
    if (!bookmarkBackend().startAccessing(resolution.path)) {
        log().error(u"[stem-override-access] startAccessing failed"_s)
            .field(u"songID"_s, songText(songID))
            .field(u"path_label"_s, logPathLabel(url));
        return std::nullopt;
    }
    // Recorded only once the backend has agreed, so each entry stands for a scope that needs
    // stopping. The stop calls rebuild their path from this URL.
    m_accessedURLs.insert(songID, url);
    log().info(u"[stem-override-access] started access"_s)
        .field(u"songID"_s, songText(songID))
        .field(u"path_label"_s, logPathLabel(url));
    return resolution.path;
}

// With no set given every bookmark is tried, while an empty set opens none. One failing song is
// left out of the result and the rest still go on.
QList<QPair<QUuid, QString>> StemOverrideAccessManager::startAccessingAll(const std::optional<QSet<QUuid>>& songIDs)
{
    QList<QPair<QUuid, QString>> opened;
    qint64 requested = 0;
    // A copy: opening a stale bookmark replaces its entry.
    const QMap<QUuid, QByteArray> bookmarks = m_bookmarks;
    for (auto it = bookmarks.cbegin(); it != bookmarks.cend(); ++it) {
        if (songIDs && !songIDs->contains(it.key())) {
            continue;
        }
        // Counts bookmarks tried, not IDs asked for: with two stored songs and one unknown ID in
        // the set, one failure logs "1/2". Songs that were already open count as succeeded.
        ++requested;
        if (auto path = startAccess(it.key(), it.value())) {
            opened.append({ it.key(), *path });
        }
    }
    log().info(u"[stem-override-access] startAccessingAll: %1/%2 succeeded"_s.arg(QString::number(opened.size()),
                                                                                  QString::number(requested)));
    return opened;
}

void StemOverrideAccessManager::removeOverride(const QUuid& songID)
{
    if (auto it = m_accessedURLs.find(songID); it != m_accessedURLs.end()) {
        // Taken before the erase, which invalidates the iterator.
        const QString path = FolderPaths::path(*it);
        m_accessedURLs.erase(it);
        bookmarkBackend().stopAccessing(path);
    }
    m_bookmarks.remove(songID);
}

void StemOverrideAccessManager::stopAccessingAll()
{
    const qsizetype count = m_accessedURLs.size();
    // Empties the member before the first stop, so a repeated call finds nothing to stop twice.
    // The count is read beforehand for the same reason.
    const QMap<QUuid, QUrl> accessed = std::exchange(m_accessedURLs, {});
    for (auto it = accessed.cbegin(); it != accessed.cend(); ++it) {
        bookmarkBackend().stopAccessing(FolderPaths::path(it.value()));
        log().info(u"[stem-override-access] stopped access"_s)
            .field(u"songID"_s, songText(it.key()))
            .field(u"path_label"_s, logPathLabel(it.value()));
    }
    if (count != 0) {
        log().info(u"[stem-override-access] stopAccessingAll: released %1 extension(s)"_s.arg(QString::number(count)));
    }
}
