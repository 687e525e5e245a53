#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <string>

namespace cvl {

// A bookmark could not be made or resolved. `localizedDescription` is the text the platform gives
// the user; it may name the file, so log it only as a private value.
class BookmarkError : public std::exception {
public:
    explicit BookmarkError(QString description)
        : m_description(std::move(description))
        , m_what(m_description.toStdString())
    {
    }

    [[nodiscard]] const QString& localizedDescription() const { return m_description; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_description;
    std::string m_what;
};

struct BookmarkResolution {
    // Absolute path of the folder or file the bookmark leads to.
    QString path;
    // The bookmark still leads somewhere, but what is there now is not what it was made for; its
    // owner should make a new bookmark from `path`.
    bool isStale = false;

    bool operator==(const BookmarkResolution&) const = default;
};

// Security-scoped bookmarks: the remembered grant to a folder or file the user picked, and the
// scope that has to be open while the application uses it. Every component that keeps a user's
// folder goes through the shared instance, so tests can put a scripted one in its place.
//
// Implementations are called from any thread.
class BookmarkBackend {
public:
    virtual ~BookmarkBackend() = default;

    // An opaque bookmark of the item at `path`. Throws BookmarkError when there is none.
    virtual QByteArray createBookmark(const QString& path) = 0;
    // Throws BookmarkError when the data is not a bookmark or what it names is gone.
    virtual BookmarkResolution resolveBookmark(const QByteArray& data) = 0;
    // Opens the scope of `path`; false when the platform refuses. Every true is to be matched by
    // exactly one stopAccessing of the same path.
    virtual bool startAccessing(const QString& path) = 0;
    virtual void stopAccessing(const QString& path) = 0;

    // The process-wide backend: the Linux one unless a test installed another.
    [[nodiscard]] static BookmarkBackend& shared();
    // Tests: make `backend` the shared one (the caller keeps ownership); nullptr goes back to the
    // Linux backend.
    static void setShared(BookmarkBackend* backend);
};

} // namespace cvl
