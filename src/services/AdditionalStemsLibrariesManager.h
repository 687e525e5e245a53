#pragma once

// The extra stems library folders beside the primary stems root. The folders themselves, with
// their bookmarks, live in the folder registry; this manager lists them, adds one through the
// picker and the safety rule, opens all of them at once (on the main thread for a stem search, or
// prepared off it for a generation and adopted by compare-and-swap), hands their paths out as
// extra stem roots, issues read tokens for them and closes them again.
//
// A failing folder never stops the others: callers get the folders that opened and a count of
// the ones that did not. Lives on the main thread for the life of the application.

#include "services/CorvaluneFolderRegistry.h"
#include "services/FolderAccessTokens.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class DialogService;

namespace cvl {
class SecurityScopeLease;
}

class AdditionalStemsLibrariesManager final : public QObject {
    Q_OBJECT
    // The resolved paths of the entries (see `libraryPaths`).
    Q_PROPERTY(QStringList libraryPaths READ libraryPaths NOTIFY entriesChanged)
    // Folders the last open failed to open.
    Q_PROPERTY(qint64 accessFailureCount READ accessFailureCount NOTIFY accessFailureCountChanged)

public:
    using Snapshot = CorvaluneFolderRegistry::Snapshot;

    struct Entry {
        QUuid id;
        // The folder's last path component (its path when that is empty).
        QString displayName;
        // The normalised path when it named an existing folder at the last reload.
        std::optional<QString> resolvedPath;

        bool operator==(const Entry&) const = default;
    };

    struct PreparedAccess {
        QUuid id;
        QUrl url;
        QString path;
        bool usesSecurityScope = false;
        bool startedSecurityScope = false;
        // Owns the started scope until adoption takes it over or stops it; a value dropped
        // without adoption stops it.
        std::shared_ptr<cvl::SecurityScopeLease> scopeLease;
    };

    struct PreparedAccesses {
        QList<PreparedAccess> accesses;
        qint64 failureCount = 0;
        std::optional<Snapshot> refreshedSnapshot;
        Snapshot expectedSnapshot;
    };

    // `registry` holds the libraries and must outlive the manager. The picker and its alerts are
    // shown through `dialogs`, which must outlive the manager. Fills `entries` at once.
    AdditionalStemsLibrariesManager(CorvaluneFolderRegistry& registry, DialogService& dialogs, QObject* parent = nullptr);
    // Releases its state only: the application's instance lives as long as the process.
    ~AdditionalStemsLibrariesManager() override;

    [[nodiscard]] const QList<Entry>& entries() const { return m_entries; }
    [[nodiscard]] qint64 accessFailureCount() const { return m_accessFailureCount; }
    // The resolved paths of the entries, in order; not checked again.
    [[nodiscard]] QStringList libraryPaths() const;
    // The folders open now: id → (URL, whether a scope was started for it).
    [[nodiscard]] QList<QUuid> accessedIds() const { return m_accessedURLs.keys(); }

    // Rebuilds `entries` from the registry.
    Q_INVOKABLE void reload();
    // Lets the user pick a library folder and adds it; its normalised path, or none.
    QCoro::Task<std::optional<QString>> addLibrary();

    // Closes what is open, then opens every entry's folder; the paths of those that opened.
    QStringList startAccessingAll();
    // Stops every started scope and forgets the open folders.
    Q_INVOKABLE void stopAccessingAll();
    // Opens every entry's folder off the main thread, touching nothing here.
    QCoro::Task<PreparedAccesses> prepareAccesses();
    // Takes prepared folders over when the registry still matches (else stops them); the paths
    // taken over.
    QStringList adoptPreparedAccesses(PreparedAccesses prepared);
    // A read token for every open folder, recorded in `folderTokens`: path → token; none as soon as
    // one cannot be issued.
    std::optional<QMap<QString, QString>> issueReadTokens(FolderAccessTokens& folderTokens);

Q_SIGNALS:
    void entriesChanged();
    void accessFailureCountChanged();

private:
    struct Accessed {
        QUrl url;
        bool usesSecurityScope = false;
    };

    // Keeps an opened folder; a second folder under an id already open is closed again.
    bool keepOpen(const QUuid& id, const QUrl& url, bool usesSecurityScope);
    void setAccessFailureCount(qint64 count);

    CorvaluneFolderRegistry* m_folderRegistry;
    DialogService& m_dialogs;
    QList<Entry> m_entries;
    qint64 m_accessFailureCount = 0;
    QHash<QUuid, Accessed> m_accessedURLs;
};
