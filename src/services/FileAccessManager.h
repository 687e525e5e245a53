#pragma once

// The search location: one folder or whole drive the user granted so that song audio can be
// searched there. Kept as a bookmark in the user defaults ("fileAccessBookmark"); opened only on
// demand, at most one location at a time, and only the stored one. Nothing is resolved when the
// manager is made.
//
// Lives on the main thread. No operation throws: failures are absent or false answers, a log line,
// and `accessNeedsRestore` when the user has to pick the location again.

#include "services/FileAccessAuthorizing.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class DialogService;

namespace cvl {
class BookmarkBackend;
class UserDefaults;
}

class FileAccessManager final : public QObject, public FileAccessAuthorizing {
    Q_OBJECT
    // The last attempt to store, resolve, renew or open the location failed.
    Q_PROPERTY(bool accessNeedsRestore READ accessNeedsRestore NOTIFY accessNeedsRestoreChanged)
    // Rises whenever the stored location or the running access changes.
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
    // A bookmark is stored (whether it still resolves or not).
    Q_PROPERTY(bool hasStoredAccess READ hasStoredAccess NOTIFY revisionChanged)

public:
    // "fileAccessBookmark".
    static QString bookmarkDefaultsKey();

    // The location is kept in `defaults`; its bookmark is made, resolved and opened through
    // `bookmarks`; the location is picked through `dialogs`. All must outlive this object.
    FileAccessManager(cvl::UserDefaults& defaults, cvl::BookmarkBackend& bookmarks, DialogService& dialogs,
        QObject* parent = nullptr);

    [[nodiscard]] bool accessNeedsRestore() const override { return m_accessNeedsRestore; }
    [[nodiscard]] qint64 revision() const override { return m_revision; }
    [[nodiscard]] bool hasStoredAccess() const override;
    [[nodiscard]] const std::optional<QUrl>& accessedURL() const { return m_accessedURL; }

    // Lets the user pick the location and stores it; its path, or none.
    QCoro::Task<std::optional<QString>> chooseSearchLocation() override;
    // Stops the running access and stores the URL as the location (not opened).
    bool storeSearchLocation(const QUrl& url) override;
    void clearSearchLocation() override;
    // Opens the stored location; its path.
    std::optional<QString> startStoredAccess() override;
    // Opens the stored location when it covers `path`; the location's path (the root).
    std::optional<QString> ensureAccess(const QString& path) override;
    void stopAccess() override;

    // Whether `path` is `root` or lies below it, after trimming and resolving links in both.
    [[nodiscard]] static bool isPathCovered(const QString& root, const QString& path);

Q_SIGNALS:
    void accessNeedsRestoreChanged();
    void revisionChanged();

private:
    std::optional<QUrl> resolveStoredBookmark();
    bool saveBookmark(const QUrl& url);
    std::optional<QString> currentLocationPath() const;
    void setAccessNeedsRestore(bool value);
    void bumpRevision();

    [[nodiscard]] cvl::BookmarkBackend& bookmarks() const { return m_bookmarks; }

    cvl::UserDefaults& m_defaults;
    cvl::BookmarkBackend& m_bookmarks;
    DialogService& m_dialogs;
    bool m_accessNeedsRestore = false;
    qint64 m_revision = 0;
    std::optional<QUrl> m_accessedURL;
};
