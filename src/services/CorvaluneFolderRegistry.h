#pragma once

// The folders the user granted the application: the output folder, the stems root and the
// additional stems libraries, each as a normalised path and a security-scoped bookmark, kept in
// "folder-registry.json" in the application-support folder.
//
// One registry serves the process: the composition root loads it with the process's bookmark
// backend and hands it to the folder managers, which open its folders through that same backend
// (`bookmarks`). It lives on the main thread. The slow part of using
// a stored folder, resolving its bookmark, also exists as static operations over a `Snapshot`
// value, so that it can run off the main thread on a copy; the result comes back through the
// compare-and-swap `replaceSnapshot`, which drops it when the registry changed meanwhile.
//
// Every write of the file goes through one serial writer, and every write carries a version taken
// on the main thread when the snapshot became current: a write never replaces the file with a
// snapshot older than the one it already holds, however the background writes and the main
// thread's own writes interleave.

#include "support/json/JsonDecoder.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace cvl {
class BookmarkBackend;
}

#include <memory>
#include <optional>

namespace cvl {
class SerialExecutor;
}

enum class FolderKey { outputFolder, stemsFolder };

// "outputFolder", "stemsFolder".
[[nodiscard]] QString rawValue(FolderKey key);
[[nodiscard]] std::optional<FolderKey> folderKeyFromRawValue(QStringView raw);

class CorvaluneFolderRegistry : public QObject {
    Q_OBJECT

public:
    struct AdditionalFolder {
        QUuid id;
        QString path;
        std::optional<QByteArray> bookmarkData;

        bool operator==(const AdditionalFolder& other) const;
    };

    struct Snapshot {
        std::optional<QString> outputFolder;
        std::optional<QByteArray> outputFolderBookmark;
        std::optional<QString> stemsFolder;
        std::optional<QByteArray> stemsFolderBookmark;
        QList<AdditionalFolder> additionalStemsFolders;

        [[nodiscard]] static Snapshot empty() { return {}; }

        // Paths compare with canonical equivalence, bookmarks byte for byte.
        bool operator==(const Snapshot& other) const;

        // The file's format: every optional key only when present, "additionalStemsFolders"
        // always, UUIDs upper-case, bookmarks in standard Base64 with padding.
        [[nodiscard]] QJsonObject toJson() const;
        // Strict: a wrong type, bad Base64, a bad UUID or a missing required key fails the whole
        // snapshot. Unknown keys are ignored; null counts as absent for the optional keys.
        static Snapshot fromJson(const cvl::json::Value& value);
    };

    struct FolderAccessURL {
        QUrl url;
        // The URL came from a bookmark: its user must start (and later stop) its scope.
        bool usesSecurityScope = false;

        bool operator==(const FolderAccessURL&) const = default;
    };

    // A resolution on a snapshot copy: the result and, when a stale bookmark was renewed in the
    // copy, the copy to hand to `replaceSnapshot`.
    struct AccessResolution {
        std::optional<FolderAccessURL> access;
        std::optional<Snapshot> refreshedSnapshot;
    };
    struct PathResolution {
        std::optional<QString> path;
        std::optional<Snapshot> refreshedSnapshot;
    };
    // A resolved bookmark: where it points and, for a stale one, its renewal (none when the
    // renewal failed).
    struct BookmarkDataResolution {
        QUrl url;
        std::optional<QByteArray> renewedBookmark;
    };

    // <application support>/folder-registry.json.
    [[nodiscard]] static QUrl defaultFileURL();
    // A registry reading `fileURL` (the default location when none is given). A missing file
    // gives the empty snapshot; a file that cannot be read or decoded does too, and is copied
    // aside (as "<file>.corrupt-<UTC time>") before the first save replaces it. Writes go
    // through `writer` when one is given (tests), else through the registry's own. Bookmarks are
    // made, resolved and opened through `bookmarks`, which must outlive the registry.
    [[nodiscard]] static std::unique_ptr<CorvaluneFolderRegistry> load(cvl::BookmarkBackend& bookmarks,
        std::optional<QUrl> fileURL = std::nullopt, cvl::SerialExecutor* writer = nullptr);
    ~CorvaluneFolderRegistry() override;

    [[nodiscard]] const QUrl& fileURL() const { return m_fileURL; }
    // What makes, resolves and opens the bookmarks of its folders; any thread.
    [[nodiscard]] cvl::BookmarkBackend& bookmarks() const { return m_bookmarks; }
    [[nodiscard]] const Snapshot& snapshot() const { return m_snapshot; }

    // The key's stored path, trimmed; none when missing or blank. Nothing is resolved.
    [[nodiscard]] std::optional<QString> storedPath(FolderKey key) const;
    // The folder to use: its bookmark resolved (a stale one renewed and saved), else its stored
    // path when that still names a directory. The same resolution as the snapshot operations
    // below, on the current snapshot.
    [[nodiscard]] std::optional<FolderAccessURL> accessURL(FolderKey key);
    [[nodiscard]] std::optional<FolderAccessURL> additionalFolderAccessURL(const QUuid& id);
    // The entries in stored order, each path normalised.
    [[nodiscard]] QList<AdditionalFolder> additionalFolders() const;

    // Stores the normalised path without a bookmark (a blank text removes both), then saves.
    void setPath(const std::optional<QString>& path, FolderKey key);
    // Stores the normalised path (the URL's when none is given; a blank one stores none) with a
    // new bookmark of `url`, then saves. Throws cvl::BookmarkError, changing nothing.
    void setFolder(const QUrl& url, const std::optional<QString>& path, FolderKey key);
    // Adds a library, or updates the one with the same normalised path (keeping its id); none when
    // the path is blank. Throws cvl::BookmarkError, changing nothing.
    std::optional<AdditionalFolder> addAdditionalFolder(const QUrl& url, const std::optional<QString>& path);
    // Removes every entry with the id; saves in every case.
    void removeAdditionalFolder(const QUuid& id);

    // Takes `refreshed` when the current snapshot equals `expected` and differs from `refreshed`,
    // and returns it; otherwise changes nothing. Does not write: see `saveAdoptedSnapshot`.
    std::optional<Snapshot> replaceSnapshot(const Snapshot& refreshed, const Snapshot& expected);
    // Writes a snapshot that `replaceSnapshot` returned, in the background, in order with every
    // other write of this registry. Nobody needs to wait for it.
    void saveAdoptedSnapshot(const Snapshot& snapshot);
    // Finishes when every write handed in so far has been done (tests, shut-down).
    QCoro::Task<> waitForPendingWrites();

    // Resolves a bookmark; a stale one is renewed in the registry when that works. Failures are
    // logged and give none.
    std::optional<QUrl> resolveBookmark(const QByteArray& data);
    // Replaces every stored copy of `oldData` by `newData` and saves once when any was replaced.
    void renewBookmark(const QByteArray& oldData, const QByteArray& newData);

    // ---- operations on values; any thread; bookmarks go through `bookmarks` ----

    // Writes the snapshot atomically, creating the folder; failures are logged, not returned.
    static void save(const Snapshot& snapshot, const QUrl& fileURL);
    // The resolved URL and, for a stale bookmark, a renewed one (none when renewal failed).
    static std::optional<BookmarkDataResolution> resolveBookmarkData(
        const QByteArray& data, cvl::BookmarkBackend& bookmarks);
    static void renewBookmarkInSnapshot(const QByteArray& oldData, const QByteArray& newData, Snapshot& snapshot);
    static AccessResolution resolveAccessURL(FolderKey key, const Snapshot& snapshot, cvl::BookmarkBackend& bookmarks);
    static AccessResolution resolveAdditionalFolderAccessURL(
        const QUuid& id, const Snapshot& snapshot, cvl::BookmarkBackend& bookmarks);
    static PathResolution resolvedPath(FolderKey key, const Snapshot& snapshot, cvl::BookmarkBackend& bookmarks);
    // The normalised path when it names an existing directory.
    static std::optional<QString> existingDirectoryPath(const std::optional<QString>& path);

private:
    class Writer;

    CorvaluneFolderRegistry(QUrl fileURL, Snapshot snapshot, bool keepUnreadableCopy, cvl::SerialExecutor* writer,
        cvl::BookmarkBackend& bookmarks);

    void saveNow();
    // The main thread's use of a snapshot resolution: a renewed bookmark becomes current and saved.
    std::optional<FolderAccessURL> adopt(AccessResolution resolution);

    QUrl m_fileURL;
    Snapshot m_snapshot;
    std::unique_ptr<Writer> m_writer;
    cvl::BookmarkBackend& m_bookmarks;
};
