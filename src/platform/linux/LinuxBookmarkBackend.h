#pragma once

#include "platform/linux/BookmarkBackend.h"

#include <QHash>
#include <QMutex>

namespace cvl {

// Bookmarks on Linux, where there is no sandbox: a bookmark records the canonical path of the item
// together with its device and inode, so that a folder deleted and made again under the same name
// (or a volume mounted in another's place) is noticed.
//
// - create fails when the path does not exist;
// - resolve fails when the path is gone, and reports stale when the item at the path is no
//   longer the one the bookmark was made of;
// - an access scope is a readability check plus a per-path count, so a stop without its start
//   is caught and logged instead of passing unnoticed.
class LinuxBookmarkBackend final : public BookmarkBackend {
public:
    LinuxBookmarkBackend() = default;

    QByteArray createBookmark(const QString& path) override;
    BookmarkResolution resolveBookmark(const QByteArray& data) override;
    bool startAccessing(const QString& path) override;
    void stopAccessing(const QString& path) override;

    // Open scopes of `path`, and of all paths together.
    [[nodiscard]] int activeAccessCount(const QString& path) const;
    [[nodiscard]] int totalActiveAccessCount() const;

private:
    mutable QMutex m_mutex;
    QHash<QString, int> m_active;
};

} // namespace cvl
