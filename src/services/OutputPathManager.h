#pragma once

// One folder of the folder registry, the output folder or the stems root, as the screens and the
// generation use it:
//
// - what the screens show (`displayState`: the path as last known, the path to use, whether a
//   resolution is under way) and a `revision` that rises on every change of access or selection;
// - at most one held access to the folder, started and stopped by this manager only;
// - sandbox tokens for the engine from the held access;
// - picking the folder (with the safety rule) and forgetting it.
//
// Slow work (resolving the bookmark for display, and for a generation resolving it and starting
// its scope) runs on the folder-access queue on a copy of the registry's snapshot. A generation
// counter drops display results that a later change overtook; the registry's compare-and-swap
// drops renewed bookmarks that a later change overtook. No default folder is ever put in place of
// a missing one: the effective path is always the resolved stored one.
//
// Lives on the main thread; the instances of the application live as long as the process.

#include "services/CorvaluneFolderRegistry.h"
#include "services/DialogService.h"
#include "services/FolderAccessTokens.h"
#include "services/FolderChoosing.h"
#include "services/FolderSafetyDecision.h"
#include "services/OutputPathAccessing.h"

#include "support/async/CancellationToken.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <mutex>
#include <optional>

namespace cvl {
class SecurityScopeLease;
}

class OutputPathManager final : public FolderChoosing, public OutputPathAccessing {
    Q_OBJECT
    // Rises by one on every change of the held access or of the stored selection.
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
    // The folder's path as last known ("" when none).
    Q_PROPERTY(QString resolvedPath READ resolvedPathText NOTIFY displayStateChanged)
    // The path users of the folder should use ("" when none).
    Q_PROPERTY(QString effectivePath READ effectivePathText NOTIFY displayStateChanged)
    // A display refresh is under way; the paths may still change.
    Q_PROPERTY(bool isResolving READ isResolving NOTIFY displayStateChanged)

public:
    using Snapshot = CorvaluneFolderRegistry::Snapshot;

    using DisplayState = FolderChoosing::DisplayState;

    struct DisplayResolution {
        DisplayState state;
        std::optional<Snapshot> refreshedSnapshot;
    };

    // A folder opened for a generation off the main thread, handed to `adoptPreparedAccess`.
    struct PreparedFolderAccess {
        QUrl url;
        QString path;
        bool usesSecurityScope = false;
        // This preparation started the scope; whoever does not use it stops it once.
        bool startedSecurityScope = false;
        std::optional<Snapshot> refreshedSnapshot;
        std::optional<Snapshot> expectedSnapshot;
        // Describes the access the manager already held; nothing was started.
        bool usesExistingAccess = false;
        // Owns the started scope until adoption takes it over; a value that is dropped without
        // being adopted stops its scope.
        std::shared_ptr<cvl::SecurityScopeLease> scopeLease;

        // The record's fields; the lease is not compared.
        bool operator==(const PreparedFolderAccess& other) const;
    };

    // `registry` holds the folder and must outlive the manager. `debugDefaultRelativePath` is kept
    // for reference only: no default folder is put in place of a missing one. The picker and its
    // alerts are shown through `dialogs`, which must outlive the manager.
    OutputPathManager(FolderKey key, std::optional<QString> debugDefaultRelativePath,
                      CorvaluneFolderRegistry& registry, DialogService& dialogs, QObject* parent = nullptr);
    ~OutputPathManager() override;

    [[nodiscard]] FolderKey folderRegistryKey() const { return m_folderRegistryKey; }
    [[nodiscard]] CorvaluneFolderRegistry& folderRegistry() const { return *m_folderRegistry; }
    [[nodiscard]] const std::optional<QString>& debugDefaultRelativePath() const { return m_debugDefaultRelativePath; }
    [[nodiscard]] qint64 revision() const { return m_revision; }
    [[nodiscard]] const DisplayState& displayState() const override { return m_displayState; }
    [[nodiscard]] const std::optional<QUrl>& accessedURL() const { return m_accessedURL; }
    [[nodiscard]] bool accessedUsesSecurityScope() const { return m_accessedUsesSecurityScope; }
    [[nodiscard]] QString resolvedPathText() const { return m_displayState.resolvedPath.value_or(QString()); }
    [[nodiscard]] QString effectivePathText() const { return m_displayState.effectivePath.value_or(QString()); }
    [[nodiscard]] bool isResolving() const { return m_displayState.isResolving; }

    // Looks the folder up again off the main thread (nothing while access is held).
    void startDisplayRefresh();
    // Drops the result of any refresh under way.
    void cancelDisplayRefresh();
    // The display resolution; touches no shared state, any thread.
    [[nodiscard]] static DisplayResolution resolveDisplay(
        FolderKey key, const Snapshot& snapshot, cvl::BookmarkBackend& bookmarks);

    // Opens the folder now (resolving on the main thread) and returns its path; the held path when
    // access is held already; none when there is no usable folder or its scope is refused.
    std::optional<QString> beginAccess() override;
    // Closes the held access; `refreshDisplay` looks the folder up again afterwards.
    void endAccess(bool refreshDisplay);
    void endAccess() override { endAccess(true); }
    // Closes the access and forgets the folder (the registry's path and bookmark).
    Q_INVOKABLE void clearSelection();

    // Resolves the folder and starts its scope off the main thread, changing nothing here. The
    // preparation goes on even when the caller stops waiting; its scope is then stopped when the
    // value is dropped.
    QCoro::Task<std::optional<PreparedFolderAccess>> prepareFolderAccess();
    // Takes a prepared access over when nothing changed meanwhile and returns its path; otherwise
    // stops its scope (so the caller only forgets the value) and returns none, or the held path
    // when an access to the same folder began meanwhile.
    std::optional<QString> adoptPreparedAccess(PreparedFolderAccess prepared);

    // A token for the held folder, recorded in `folderTokens`; none without a held access.
    std::optional<QString> issueSandboxToken(FolderAccessTokens& folderTokens, FolderAccessTokens::Access access);

    // Lets the user choose the folder (open panel, safety alerts) and stores it with a bookmark;
    // the stored path, or none when nothing was stored.
    QCoro::Task<std::optional<QString>> pickFolder() override;

    [[nodiscard]] static FolderSafetyDecision folderSafetyDecision(const std::optional<QString>& path);
    // The picker's refusal of an output folder no build can write into, saying why; none when the
    // folder takes writes.
    [[nodiscard]] static std::optional<AlertRequest> unwritableFolderAlert(const QString& path);
    // The warning that refuses a folder too broad to use, worded by `messageKey` (output or stems):
    // "Choose a Specific Folder" (answer 0) or Cancel.
    [[nodiscard]] static AlertRequest tooBroadFolderAlert(const QString& messageKey, const QString& folderName);
    [[nodiscard]] static QStringList blockedFolderPaths();
    [[nodiscard]] static QStringList warnFolderPaths();

    // OutputPathAccessing
    [[nodiscard]] std::optional<QString> effectivePath() const override { return m_displayState.effectivePath; }
    std::optional<QString> readSandboxToken(FolderAccessTokens& folderTokens) override
    {
        return issueSandboxToken(folderTokens, FolderAccessTokens::Access::read);
    }
    std::optional<QString> readWriteSandboxToken(FolderAccessTokens& folderTokens) override
    {
        return issueSandboxToken(folderTokens, FolderAccessTokens::Access::readWrite);
    }

Q_SIGNALS:
    void revisionChanged();

private:
    QCoro::Task<> runDisplayRefresh(qint64 generation, Snapshot snapshot, cvl::CancellationToken token);
    void setDisplayState(DisplayState state);
    void bumpRevision();
    void settleOn(const QString& path);
    void stopPreparedScope(const PreparedFolderAccess& prepared) const;

    const FolderKey m_folderRegistryKey;
    QPointer<CorvaluneFolderRegistry> m_folderRegistry;
    DialogService& m_dialogs;
    const std::optional<QString> m_debugDefaultRelativePath;
    qint64 m_revision = 0;
    DisplayState m_displayState;
    std::optional<QUrl> m_accessedURL;
    bool m_accessedUsesSecurityScope = false;
    std::optional<cvl::CancellationSource> m_displayRefreshTask;
    qint64 m_displayRefreshGeneration = 0;

    // The registry's bookmarks as a display refresh reads them off the main thread. The destructor
    // takes them away, waiting for a reading under way: a refresh still queued when the manager
    // goes reads nothing through bookmarks that their owner may end next.
    struct RefreshBookmarks {
        std::mutex mutex;
        cvl::BookmarkBackend* bookmarks = nullptr;
    };
    std::shared_ptr<RefreshBookmarks> m_refreshBookmarks;
};
