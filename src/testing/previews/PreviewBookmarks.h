#pragma once

#include "platform/linux/BookmarkBackend.h"

#include <QString>

// The previews' bookmarks: a bookmark is the path it was made of and leads there whether or not the
// folder exists on this machine, so every look-up of a stored folder, whenever it answers, shows the
// folder the document names (a look-up stopped "before it answers" may already have answered). No
// scope is ever opened: a preview searches none of the user's folders.
class PreviewBookmarks final : public cvl::BookmarkBackend {
public:
    QByteArray createBookmark(const QString& path) override { return path.toUtf8(); }
    cvl::BookmarkResolution resolveBookmark(const QByteArray& data) override
    {
        return { QString::fromUtf8(data), false };
    }
    bool startAccessing(const QString&) override { return false; }
    void stopAccessing(const QString&) override { }
};
