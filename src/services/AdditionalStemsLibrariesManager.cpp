/*
 * Keeps the list of the user's additional stems folders in step with the folder registry, lets the
 * user add one, and holds the folders open while they are in use. reload turns the registry's
 * folders into entries, and opening works from those entries. There are two ways to open:
 * startAccessingAll does it in place, while prepareAccesses does the slow part on a pool and
 * adoptPreparedAccesses takes the result over. Both end in m_accessedURLs through keepOpen;
 * issueReadTokens reads that map, so it has to come after opening, and stopAccessingAll empties
 * it.
 */
#include "services/AdditionalStemsLibrariesManager.h"

#include "services/DialogService.h"
#include "services/FolderAccessExecutor.h"
#include "services/FolderPaths.h"
#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "services/PathLogLabel.h"
#include "services/SecurityScopeLease.h"

#include "platform/linux/BookmarkBackend.h"
#include "support/async/RunDetached.h"
#include "support/json/Uuid.h"
#include "support/log/Logger.h"
#include "support/text/Trim.h"

#include <QFile>
#include <QPointer>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using cvl::FolderPaths;

namespace {

const cvl::Logger& log()
{
    static const cvl::Logger logger(u"AdditionalStemsLibraries"_s);
    return logger;
}

bool isReadable(const QString& path)
{
    // access() takes a C string and would stop at an embedded null character, testing a shorter
    // path than the one given; such a path counts as unreadable, as does an empty one.
    const QByteArray native = QFile::encodeName(path);
    return !native.isEmpty() && !native.contains('\0') && ::access(native.constData(), R_OK) == 0;
}

// A folder that passed every check. When startedSecurityScope is true, whoever receives it owes
// one stopAccessing for path.
struct OpenedFolder {
    QUrl url;
    QString path;
    bool startedSecurityScope = false;
};

// Opens one folder as every open operation does, logging why it could not. Any thread.
std::optional<OpenedFolder> openFolder(const QUuid& id,
    const std::optional<CorvaluneFolderRegistry::FolderAccessURL>& access, cvl::BookmarkBackend& bookmarks)
{
    const QString idText = cvl::json::uuidString(id);
    if (!access) {
        log().error(u"[additional-stems] missing folder"_s).field(u"id"_s, idText);
        return std::nullopt;
    }
    const QString path = FolderPaths::path(access->url);
    // The scope is started before the read test, because the folder may be readable only while it
    // is held.
    if (access->usesSecurityScope && !bookmarks.startAccessing(path)) {
        log().error(u"[additional-stems] security scope denied"_s)
            .field(u"id"_s, idText)
            .field(u"path_label"_s, logPathLabel(access->url));
        return std::nullopt;
    }
    if (!isReadable(path)) {
        log().error(u"[additional-stems] folder unreadable"_s)
            .field(u"id"_s, idText)
            .field(u"path_label"_s, logPathLabel(access->url));
        // The caller gets nothing back to close, so a scope started above has to be stopped here.
        if (access->usesSecurityScope) {
            bookmarks.stopAccessing(path);
        }
        return std::nullopt;
    }
    return OpenedFolder { access->url, path, access->usesSecurityScope };
}

void logCompletion(qint64 failures, qint64 successes)
{
    if (failures > 0) {
        log().error(u"[additional-stems] startAccessingAll completed with"_s)
            .field(u"failures"_s, failures)
            .field(u"successes"_s, successes);
    }
}

} // namespace

AdditionalStemsLibrariesManager::AdditionalStemsLibrariesManager(
    CorvaluneFolderRegistry& registry, DialogService& dialogs, QObject* parent)
    : QObject(parent)
    , m_folderRegistry(&registry)
    , m_dialogs(dialogs)
{
    // Nothing can be connected to entriesChanged yet, so an owner reads the first list directly
    // instead of waiting for the signal.
    reload();
}

AdditionalStemsLibrariesManager::~AdditionalStemsLibrariesManager() = default;

// Folders that did not resolve at the last reload are left out, so this list can be shorter than
// the entries.
QStringList AdditionalStemsLibrariesManager::libraryPaths() const
{
    QStringList paths;
    for (const Entry& entry : m_entries) {
        if (entry.resolvedPath) {
            paths.append(*entry.resolvedPath);
        }
    }
    return paths;
}

void AdditionalStemsLibrariesManager::reload()
{
    // Built aside and moved in before the signal, so a listener sees the complete new list.
    // Folders already open are not touched: m_accessedURLs changes only when access is started,
    // adopted or stopped.
    QList<Entry> entries;
    for (const auto& folder : m_folderRegistry->additionalFolders()) {
        Entry entry;
        entry.id = folder.id;
        if (!cvl::text::isBlank(folder.path)) {
            const auto normalized = FolderPaths::normalized(folder.path);
            // A folder that is gone, for instance on an unmounted drive, keeps its entry but has
            // no resolved path.
            if (normalized && FolderPaths::isExistingDirectory(*normalized)) {
                entry.resolvedPath = normalized;
            }
        }
        const QString name = FolderPaths::lastPathComponent(FolderPaths::path(FolderPaths::fileURL(folder.path)));
        // A path without a last component is shown as it was stored, so the entry still has a
        // name.
        entry.displayName = name.isEmpty() ? folder.path : name;
        entries.append(std::move(entry));
    }
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

QCoro::Task<std::optional<QString>> AdditionalStemsLibrariesManager::addLibrary()
{
    // Each co_await below may resume after the manager is destroyed, so self is tested before any
    // member is used again. The result is the picked path, or nothing when the user backs out, the
    // manager is gone or the folder could not be saved. The new folder is only registered and
    // listed here, not opened.
    QPointer<AdditionalStemsLibrariesManager> self(this);
    // Outlives the manager, which may go while a panel is up.
    DialogService& dialogs = m_dialogs;
    OpenPanelRequest panel;
    panel.canChooseDirectories = true;
    panel.canChooseFiles = false;
    panel.allowsMultipleSelection = false;
    panel.canCreateDirectories = false;
    panel.prompt = L10n::string(u"settings.stems.add_library"_s);

    while (true) {
        // Arguments of awaited calls are moved in: g++ 12 may destroy a temporary of a
        // co_await expression twice.
        OpenPanelRequest shown = panel;
        const std::optional<QString> chosen = co_await dialogs.runOpenPanel(std::move(shown));
        if (!self || !chosen) {
            co_return std::nullopt;
        }
        const QUrl url = FolderPaths::fileURL(*chosen);
        const QString urlPath = FolderPaths::path(url);
        // The normalized path is what gets judged, saved and returned; if normalizing fails, the
        // path from the URL stands in for it.
        const QString picked = FolderPaths::normalized(urlPath).value_or(urlPath);
        const FolderSafetyDecision decision = OutputPathManager::folderSafetyDecision(picked);
        const QString folderName = FolderPaths::lastPathComponent(urlPath);

        if (decision == FolderSafetyDecision::block) {
            AlertRequest alert = OutputPathManager::tooBroadFolderAlert(u"folder_alert.too_broad.stems_message"_s, folderName);
            const std::optional<int> answer = co_await dialogs.runAlert(std::move(alert));
            // Only the first button, answer 0, leads on to showing the panel again; another button
            // or a dismissed alert ends the call.
            if (!self || answer != 0) {
                co_return std::nullopt;
            }
            continue;
        }
        if (decision == FolderSafetyDecision::warn) {
            AlertRequest alert;
            alert.style = AlertStyle::warning;
            alert.messageText = L10n::string(u"folder_alert.large.title"_s);
            alert.informativeText = L10n::format(u"folder_alert.large.stems_message"_s, folderName);
            // The order matters: "continue anyway" is button 0, the one answer that goes on to
            // saving below.
            alert.buttons = { L10n::string(u"common.continue_anyway"_s), L10n::string(u"common.cancel"_s) };
            const std::optional<int> answer = co_await dialogs.runAlert(std::move(alert));
            if (!self || answer != 0) {
                co_return std::nullopt;
            }
        }

        std::optional<CorvaluneFolderRegistry::AdditionalFolder> added;
        try {
            added = m_folderRegistry->addAdditionalFolder(url, picked);
        } catch (const cvl::BookmarkError&) {
            // A bookmark that cannot be made ends the same way as a registry that returns no
            // folder: logged, with nothing added.
            added.reset();
        }
        if (!added) {
            log().error(u"[additional-stems] path registry save failed"_s).field(u"path_label"_s, logPathLabel(url));
            co_return std::nullopt;
        }
        reload();
        co_return picked;
    }
}

// Takes charge of a scope the caller has started, in either outcome: it is stored for
// stopAccessingAll to stop, or stopped at once when the id is already held. Callers must not stop
// it themselves afterwards. True means the folder was newly recorded and its path should be
// reported.
bool AdditionalStemsLibrariesManager::keepOpen(const QUuid& id, const QUrl& url, bool usesSecurityScope)
{
    if (m_accessedURLs.contains(id)) {
        // Two entries with one id resolve to the same folder; the first one serves.
        if (usesSecurityScope) {
            m_folderRegistry->bookmarks().stopAccessing(FolderPaths::path(url));
        }
        return false;
    }
    m_accessedURLs.insert(id, Accessed { url, usesSecurityScope });
    return true;
}

QStringList AdditionalStemsLibrariesManager::startAccessingAll()
{
    // Has to come first: keepOpen turns away ids that are still in the map, so a second start
    // would otherwise return no paths.
    stopAccessingAll();
    QStringList paths;
    qint64 failures = 0;
    for (const Entry& entry : std::as_const(m_entries)) {
        const auto opened
            = openFolder(entry.id, m_folderRegistry->additionalFolderAccessURL(entry.id), m_folderRegistry->bookmarks());
        if (!opened) {
            // One bad folder does not stop the rest: of three entries with one unreadable, two
            // paths are returned and the failure count is 1. A duplicate id counts as neither.
            ++failures;
            continue;
        }
        if (keepOpen(entry.id, opened->url, opened->startedSecurityScope)) {
            paths.append(opened->path);
        }
    }
    setAccessFailureCount(failures);
    logCompletion(failures, paths.size());
    return paths;
}

void AdditionalStemsLibrariesManager::stopAccessingAll()
{
    // Only folders opened through a security scope have something to stop; the others are just
    // forgotten. A repeated call finds an empty map and stops nothing twice.
    for (auto it = m_accessedURLs.cbegin(); it != m_accessedURLs.cend(); ++it) {
        if (it->usesSecurityScope) {
            m_folderRegistry->bookmarks().stopAccessing(FolderPaths::path(it->url));
        }
    }
    m_accessedURLs.clear();
    setAccessFailureCount(0);
}

QCoro::Task<AdditionalStemsLibrariesManager::PreparedAccesses> AdditionalStemsLibrariesManager::prepareAccesses()
{
    // The snapshot is kept with the result, so that adoptPreparedAccesses can tell whether the
    // registry changed while the work ran.
    Snapshot expected = m_folderRegistry->snapshot();
    QList<QUuid> ids;
    for (const Entry& entry : std::as_const(m_entries)) {
        ids.append(entry.id);
    }
    if (ids.isEmpty()) {
        // With no entries the pool is skipped, but the expected snapshot still goes along, since
        // adoption compares it.
        co_return PreparedAccesses { {}, 0, std::nullopt, expected };
    }
    // Nothing of the manager is touched after this point: the result belongs to the caller.
    auto prepare = [expected, ids, bookmarks = &m_folderRegistry->bookmarks()]() {
        PreparedAccesses result { {}, 0, std::nullopt, expected };
        Snapshot working = expected;
        bool renewed = false;
        for (const QUuid& id : ids) {
            auto [access, refreshed]
                = CorvaluneFolderRegistry::resolveAdditionalFolderAccessURL(id, working, *bookmarks);
            if (refreshed) {
                // A renewed snapshot feeds the next lookup, so several renewals add up in one
                // snapshot instead of the last one replacing the others.
                working = std::move(*refreshed);
                renewed = true;
            }
            const auto opened = openFolder(id, access, *bookmarks);
            if (!opened) {
                ++result.failureCount;
                continue;
            }
            // A started scope travels with a lease, which adoption later either stops or releases;
            // a folder without a scope has none.
            result.accesses.append(PreparedAccess {
                id, opened->url, opened->path, opened->startedSecurityScope, opened->startedSecurityScope,
                opened->startedSecurityScope ? cvl::SecurityScopeLease::adopt(opened->path, *bookmarks) : nullptr });
        }
        if (renewed) {
            result.refreshedSnapshot = std::move(working);
        }
        return result;
    };
    PreparedAccesses prepared = co_await cvl::runDetached(cvl::folderAccessExecutor().pool(), std::move(prepare));
    co_return prepared;
}

QStringList AdditionalStemsLibrariesManager::adoptPreparedAccesses(PreparedAccesses prepared)
{
    // Folders from an earlier opening are closed even if the prepared ones are then refused.
    stopAccessingAll();
    const Snapshot& current = m_folderRegistry->snapshot();
    bool takeOver = false;
    if (prepared.refreshedSnapshot) {
        // The result is accepted if the registry is as it was at the start, or already holds the
        // same renewed snapshot. If a folder was added meanwhile, the current snapshot matches
        // neither and the result is refused.
        if (current == prepared.expectedSnapshot || current == *prepared.refreshedSnapshot) {
            if (auto taken = m_folderRegistry->replaceSnapshot(*prepared.refreshedSnapshot, prepared.expectedSnapshot)) {
                m_folderRegistry->saveAdoptedSnapshot(*taken);
            }
            takeOver = true;
        }
    } else {
        takeOver = current == prepared.expectedSnapshot;
    }

    if (!takeOver) {
        // A refused result still holds the scopes started on the pool, so each is given back here,
        // through its lease where it has one.
        for (const PreparedAccess& access : std::as_const(prepared.accesses)) {
            if (!access.startedSecurityScope) {
                continue;
            }
            if (access.scopeLease) {
                access.scopeLease->stop();
            } else {
                m_folderRegistry->bookmarks().stopAccessing(access.path);
            }
        }
        setAccessFailureCount(0);
        return {};
    }

    QStringList paths;
    for (const PreparedAccess& access : std::as_const(prepared.accesses)) {
        // The scope is handed over (or, for a duplicate id, stopped by keepOpen).
        if (access.scopeLease) {
            access.scopeLease->release();
        }
        // From here the manager's map answers for the scope, which is why the lease had to let go
        // of it first; otherwise both could stop it.
        if (keepOpen(access.id, access.url, access.usesSecurityScope)) {
            paths.append(access.path);
        }
    }
    setAccessFailureCount(prepared.failureCount);
    logCompletion(prepared.failureCount, paths.size());
    return paths;
}

// Issues one read token per open folder, keyed by path. With nothing open the map is empty, which
// differs from no value: that means a token could not be issued, and no partial map is returned.
std::optional<QMap<QString, QString>> AdditionalStemsLibrariesManager::issueReadTokens(FolderAccessTokens& folderTokens)
{
    QMap<QString, QString> tokens;
    for (auto it = m_accessedURLs.cbegin(); it != m_accessedURLs.cend(); ++it) {
        const QString path = FolderPaths::path(it->url);
        const auto token = FolderAccessTokens::issueToken(path, FolderAccessTokens::Access::read);
        if (!token) {
            return std::nullopt;
        }
        folderTokens.recordToken(path, *token);
        tokens.insert(path, *token);
    }
    return tokens;
}

void AdditionalStemsLibrariesManager::setAccessFailureCount(qint64 count)
{
    // Every assignment is announced, also an unchanged one.
    m_accessFailureCount = count;
    Q_EMIT accessFailureCountChanged();
}
