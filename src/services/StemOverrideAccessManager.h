#pragma once

// The stems folders the user chose for single songs on the Generate screen, kept as bookmarks in
// memory for as long as the screen lives, and opened when a generation needs them. Nothing is
// written to disk. Every scope this manager starts it stops exactly once, through `removeOverride`
// or `stopAccessingAll`.
//
// Lives on the main thread. Nothing throws: failures are logged and show only in the results.

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace cvl {
class BookmarkBackend;
}

class StemOverrideAccessManager final : public QObject {
    Q_OBJECT

public:
    // Bookmarks go through `bookmarks`, which must outlive this object.
    explicit StemOverrideAccessManager(cvl::BookmarkBackend& bookmarks, QObject* parent = nullptr);
    // Frees the maps only; open scopes stay as they are.
    ~StemOverrideAccessManager() override;

    // Makes and keeps the song's bookmark of `url`; false when it cannot be made.
    bool storeBookmark(const QUrl& url, const QUuid& songID);
    // Opens one song's folder from `bookmarkData`; its path, or none.
    std::optional<QString> startAccess(const QUuid& songID, const QByteArray& bookmarkData);
    // Opens the stored folders, all of them or those of `songIDs`: (song, path) of each opened.
    QList<QPair<QUuid, QString>> startAccessingAll(const std::optional<QSet<QUuid>>& songIDs = std::nullopt);
    // Stops the song's open folder, if any, and forgets its bookmark.
    void removeOverride(const QUuid& songID);
    // Stops every open folder; the bookmarks stay.
    void stopAccessingAll();

    [[nodiscard]] const QMap<QUuid, QByteArray>& bookmarks() const { return m_bookmarks; }
    [[nodiscard]] const QMap<QUuid, QUrl>& accessedURLs() const { return m_accessedURLs; }
    // What opens and stops the song folders; the screen opens the folders it searches through it.
    [[nodiscard]] cvl::BookmarkBackend& bookmarkBackend() const { return m_bookmarkBackend; }

private:
    cvl::BookmarkBackend& m_bookmarkBackend;
    QMap<QUuid, QByteArray> m_bookmarks;
    QMap<QUuid, QUrl> m_accessedURLs;
};
