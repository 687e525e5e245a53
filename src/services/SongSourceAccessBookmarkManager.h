#pragma once

// The Set Builder's grants to read song sources:
//
// - File Access: one broad root folder granted once, kept in the user defaults (bookmark, root
//   path and the status of its last validation) so it survives a restart, and published as a
//   `SetBuilderFileAccessState` for the workspace to show and validate;
// - project folders: one folder per song, kept in memory for as long as the workspace lives.
//
// The root path and its bookmark are written together, and only when enabling succeeds: a failed
// enabling, and every later publication, store only the status, so the stored path always names
// the folder the stored bookmark was made of.
//
// Lives on the main thread. The manager stops every scope it starts: the File Access root through
// `stopFileAccess`, a song's project folder through `endProjectFolderAccess`.

#include "sources/SetBuilderFileAccessState.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <optional>
#include <string>

namespace cvl {
class BookmarkBackend;
class UserDefaults;
}

class SongSourceAccessBookmarkManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool fileAccessEnabled READ fileAccessEnabled NOTIFY fileAccessStateChanged)
    Q_PROPERTY(QString selectedRootPath READ selectedRootPathText NOTIFY fileAccessStateChanged)
    Q_PROPERTY(bool hasBookmark READ hasFileAccessBookmarkInState NOTIFY fileAccessStateChanged)
    Q_PROPERTY(bool isAccessing READ isAccessingFileAccessRoot NOTIFY fileAccessStateChanged)
    // Raw value of the status ("access_ready", ...).
    Q_PROPERTY(QString lastValidatedStatus READ lastValidatedStatusText NOTIFY fileAccessStateChanged)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY fileAccessStateChanged)
    Q_PROPERTY(QStringList unsupportedReasons READ unsupportedReasons NOTIFY fileAccessStateChanged)

public:
    class AccessError : public std::exception {
    public:
        enum class Case { bookmarkCreationFailed, bookmarkResolutionFailed, accessDenied };

        explicit AccessError(Case errorCase);
        [[nodiscard]] Case errorCase() const { return m_case; }
        [[nodiscard]] const QString& localizedDescription() const { return m_description; }
        [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

    private:
        Case m_case;
        QString m_description;
        std::string m_what;
    };

    struct GrantedAccess {
        QUuid songID;
        QString path;

        bool operator==(const GrantedAccess&) const = default;
    };

    static const QString kBookmarkKey;            // "com.corvalune.setBuilder.fileAccess.bookmark"
    static const QString kRootPathKey;            // "com.corvalune.setBuilder.fileAccess.rootPath"
    static const QString kLastValidatedStatusKey; // "com.corvalune.setBuilder.fileAccess.lastValidatedStatus"

    // `defaults` and `bookmarks` must outlive this object. Reads the stored grant; writes nothing.
    SongSourceAccessBookmarkManager(
        cvl::UserDefaults& defaults, cvl::BookmarkBackend& bookmarks, QObject* parent = nullptr);
    // Frees its state only; open scopes stay as they are.
    ~SongSourceAccessBookmarkManager() override;

    [[nodiscard]] const SetBuilderFileAccessState& fileAccessState() const { return m_fileAccessState; }

    // Grants File Access to the folder (its path trimmed and links resolved). Throws
    // bookmarkCreationFailed; an earlier grant then stays stored.
    SetBuilderFileAccessState enableFileAccess(const QUrl& folderURL);
    // Publishes the state and stores its status.
    void publishFileAccessState(const SetBuilderFileAccessState& state);
    // Opens the root, checks that it is a folder that can be listed, and closes it again.
    SetBuilderFileAccessState validateFileAccess();
    // Opens the root's scope; its path. Throws bookmarkResolutionFailed, accessDenied or
    // bookmarkCreationFailed (a stale bookmark that could not be renewed).
    QString startFileAccess();
    void stopFileAccess();
    // Opens the root when it covers `path`; whether it is open.
    bool accessFileAccessRoot(const QString& path);
    // The root path when File Access covers `path`.
    [[nodiscard]] std::optional<QString> fileAccessRoot(const std::optional<QString>& path) const;

    // Keeps a grant to a song's project folder; the folder's path. Throws bookmarkCreationFailed.
    QString storeProjectFolderBookmark(const QUrl& folderURL, const QUuid& songID);
    [[nodiscard]] bool hasProjectFolderBookmark(const QUuid& songID) const;
    // Opens the song's project folder. Throws bookmarkResolutionFailed, accessDenied or
    // bookmarkCreationFailed.
    GrantedAccess startProjectFolderAccess(const QUuid& songID);
    // Takes the song's open project folder out and stops its scope; nothing when none is open.
    void endProjectFolderAccess(const QUuid& songID);

    [[nodiscard]] const QMap<QUuid, QUrl>& accessedURLs() const { return m_accessedURLs; }
    [[nodiscard]] const std::optional<QUrl>& accessedFileAccessURL() const { return m_accessedFileAccessURL; }

    [[nodiscard]] bool fileAccessEnabled() const { return m_fileAccessState.isEnabled; }
    [[nodiscard]] QString selectedRootPathText() const { return m_fileAccessState.selectedRootPath.value_or(QString()); }
    [[nodiscard]] bool hasFileAccessBookmarkInState() const { return m_fileAccessState.hasBookmark; }
    [[nodiscard]] bool isAccessingFileAccessRoot() const { return m_fileAccessState.isAccessing; }
    [[nodiscard]] QString lastValidatedStatusText() const { return rawValue(m_fileAccessState.lastValidatedStatus); }
    [[nodiscard]] QStringList warnings() const { return m_fileAccessState.warnings; }
    [[nodiscard]] QStringList unsupportedReasons() const { return m_fileAccessState.unsupportedReasons; }

Q_SIGNALS:
    // Every publication, also of an unchanged state.
    void fileAccessStateChanged();

private:
    cvl::UserDefaults& m_defaults;
    cvl::BookmarkBackend& m_bookmarkBackend;
    SetBuilderFileAccessState m_fileAccessState;
    QMap<QUuid, QByteArray> m_bookmarks;
    QMap<QUuid, QUrl> m_accessedURLs;
    std::optional<QByteArray> m_fileAccessBookmark;
    std::optional<QUrl> m_accessedFileAccessURL;
};
