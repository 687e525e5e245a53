/*
 * Turns one stored registry folder into a path for display and into an access that is held while
 * the folder is in use. Display lookups resolve a copied snapshot on the folder-access pool, and a
 * generation number then decides whether the result still counts. Access is gained directly with
 * beginAccess, or by awaiting prepareFolderAccess and passing its value to adoptPreparedAccess.
 * Both routes end in the same held URL, from which sandbox tokens are issued and which endAccess
 * gives up. Clearing and picking close that access before they change the registry.
 */
#include "services/OutputPathManager.h"

#include "services/DialogService.h"
#include "services/FolderAccessExecutor.h"
#include "services/FolderFault.h"
#include "services/FolderPaths.h"
#include "services/L10n.h"
#include "services/PathLogLabel.h"
#include "services/SecurityScopeLease.h"

#include "platform/linux/BookmarkBackend.h"
#include "support/async/RunDetached.h"
#include "support/log/Logger.h"
#include "support/settings/PlatformPaths.h"
#include "support/text/Trim.h"

using namespace Qt::Literals::StringLiterals;
using cvl::FolderPaths;

namespace {

// Shared with the folder registry.
const cvl::Logger& log()
{
    static const cvl::Logger logger(u"OutputPathManager"_s);
    return logger;
}

void logScopeDenied(const QString& path)
{
    log().error(u"[folder-access] security scope denied"_s).field(u"path_label"_s, pathLogLabel(path));
}

} // namespace

bool OutputPathManager::PreparedFolderAccess::operator==(const PreparedFolderAccess& other) const
{
    // Compared field by field, so a field added to the struct has to be added here by hand. Two
    // preparations of one folder can be equal while holding different leases.
    return url == other.url && path == other.path && usesSecurityScope == other.usesSecurityScope
        && startedSecurityScope == other.startedSecurityScope && refreshedSnapshot == other.refreshedSnapshot
        && expectedSnapshot == other.expectedSnapshot && usesExistingAccess == other.usesExistingAccess;
}

OutputPathManager::OutputPathManager(FolderKey key, std::optional<QString> debugDefaultRelativePath,
                                     CorvaluneFolderRegistry& registry, DialogService& dialogs, QObject* parent)
    : FolderChoosing(parent)
    , m_folderRegistryKey(key)
    , m_folderRegistry(&registry)
    , m_dialogs(dialogs)
    , m_debugDefaultRelativePath(std::move(debugDefaultRelativePath))
    , m_refreshBookmarks(std::make_shared<RefreshBookmarks>())
{
    // Must be set before startDisplayRefresh below: a lookup that finds a null pointer here
    // returns no result.
    m_refreshBookmarks->bookmarks = &registry.bookmarks();
    // The stored path shows at once; the refresh then replaces it with what it resolves to.
    const auto stored = m_folderRegistry->storedPath(m_folderRegistryKey);
    m_displayState = DisplayState { stored, stored, true };
    startDisplayRefresh();
}

// A refresh still under way finds the manager gone and drops its result, and one still queued reads
// nothing; a held access is not stopped here (the application's managers live as long as the
// process).
OutputPathManager::~OutputPathManager()
{
    // Queued lookups share ownership of this struct, so the mutex and the null pointer stay valid
    // for them after the manager is gone.
    const std::lock_guard lock(m_refreshBookmarks->mutex);
    m_refreshBookmarks->bookmarks = nullptr;
}

// ---- display ---------------------------------------------------------------------------------

void OutputPathManager::cancelDisplayRefresh()
{
    // Rises even when no task is running, so a lookup that finishes despite its cancellation still
    // carries an old number and is dropped.
    ++m_displayRefreshGeneration;
    if (m_displayRefreshTask) {
        m_displayRefreshTask->cancel();
        m_displayRefreshTask.reset();
    }
}

void OutputPathManager::startDisplayRefresh()
{
    // Comes before the generation is read: if the counter goes from 3 to 4 here, the new lookup
    // carries 4 and an older one still carrying 3 is ignored.
    cancelDisplayRefresh();
    // A held access already settles the path, so it is shown as it is and no lookup is queued.
    if (m_accessedURL) {
        const QString path = FolderPaths::path(*m_accessedURL);
        setDisplayState({ path, path, false });
        return;
    }
    const qint64 generation = m_displayRefreshGeneration;
    const Snapshot snapshot = m_folderRegistry->snapshot();
    // Keeps the last known path on show while the lookup runs, so the screens do not go blank in
    // between.
    setDisplayState({ m_displayState.resolvedPath, m_displayState.resolvedPath, true });
    m_displayRefreshTask.emplace();
    // Runs on its own; everything it touches after waiting is re-checked.
    (void)runDisplayRefresh(generation, snapshot, m_displayRefreshTask->token());
}

// The snapshot and token are taken by value because the coroutine goes on after
// startDisplayRefresh has returned; references to its locals would dangle.
QCoro::Task<> OutputPathManager::runDisplayRefresh(qint64 generation, Snapshot snapshot, cvl::CancellationToken token)
{
    // The manager may be destroyed during the wait, so after the co_await its members are reached
    // through this pointer only, once it has been checked.
    QPointer<OutputPathManager> self(this);
    const FolderKey key = m_folderRegistryKey;
    try {
        // A named callable: g++ 12 may destroy a temporary of a co_await expression twice.
        auto resolve = [key, snapshot, shared = m_refreshBookmarks]() -> std::optional<DisplayResolution> {
            // Held for the whole resolution, not just the null check; otherwise the destructor
            // could return while the bookmarks are still being read.
            const std::lock_guard lock(shared->mutex);
            if (shared->bookmarks == nullptr) {
                return std::nullopt;
            }
            return resolveDisplay(key, snapshot, *shared->bookmarks);
        };
        std::optional<DisplayResolution> resolution
            = co_await cvl::runDetached(cvl::folderAccessExecutor().pool(), std::move(resolve));
        // The order matters: self is tested before its members are read. The generation check also
        // covers a change that overtook this lookup, such as a pick or a started access.
        if (!resolution || !self || token.isCancelled() || self->m_displayRefreshGeneration != generation
            || !self->m_folderRegistry) {
            co_return;
        }
        if (resolution->refreshedSnapshot) {
            // The swap names the snapshot this lookup started from, and only a swap that was taken
            // is saved. A refused swap does not keep the resolved path from being shown.
            if (auto taken = self->m_folderRegistry->replaceSnapshot(*resolution->refreshedSnapshot, snapshot)) {
                self->m_folderRegistry->saveAdoptedSnapshot(*taken);
            }
        }
        self->setDisplayState(resolution->state);
    } catch (const std::exception& error) {
        log().error(u"[folder-access] display refresh failed"_s).privateField(u"error"_s, QString::fromUtf8(error.what()));
    }
}

OutputPathManager::DisplayResolution OutputPathManager::resolveDisplay(
    FolderKey key, const Snapshot& snapshot, cvl::BookmarkBackend& bookmarks)
{
    // One resolved path fills both the shown and the effective path; a missing folder leaves both
    // empty.
    auto [path, refreshed] = CorvaluneFolderRegistry::resolvedPath(key, snapshot, bookmarks);
    return { DisplayState { path, path, false }, std::move(refreshed) };
}

// ---- access ----------------------------------------------------------------------------------

std::optional<QString> OutputPathManager::beginAccess()
{
    // A repeated call starts no second scope, so a single endAccess is enough however often this
    // was called.
    if (m_accessedURL) {
        return FolderPaths::path(*m_accessedURL);
    }
    const auto access = m_folderRegistry->accessURL(m_folderRegistryKey);
    if (!access) {
        return std::nullopt;
    }
    const QString path = FolderPaths::path(access->url);
    // The scope is started before anything is recorded. A refusal therefore leaves no held access
    // behind, and endAccess has nothing to stop.
    if (access->usesSecurityScope && !m_folderRegistry->bookmarks().startAccessing(path)) {
        logScopeDenied(path);
        return std::nullopt;
    }
    m_accessedURL = access->url;
    // Remembered because endAccess may stop a scope only when one was started for this access.
    m_accessedUsesSecurityScope = access->usesSecurityScope;
    settleOn(path);
    return path;
}

void OutputPathManager::endAccess(bool refreshDisplay)
{
    // Without a held access nothing happens at all: no lookup, even when refreshDisplay is true,
    // and no new revision.
    if (!m_accessedURL) {
        return;
    }
    if (m_accessedUsesSecurityScope) {
        // Needs the held URL for its path, so it runs before the reset below.
        m_folderRegistry->bookmarks().stopAccessing(FolderPaths::path(*m_accessedURL));
    }
    // Reset before the refresh, which would otherwise take its held-access branch and just show
    // the old path again.
    m_accessedURL.reset();
    m_accessedUsesSecurityScope = false;
    if (refreshDisplay) {
        startDisplayRefresh();
    }
    bumpRevision();
}

void OutputPathManager::clearSelection()
{
    // No refresh is asked for, since it would look up the folder that is about to be forgotten.
    // With an access held the revision rises twice in this method, here and at the end; otherwise
    // once.
    endAccess(false);
    m_folderRegistry->setPath(std::nullopt, m_folderRegistryKey);
    // A lookup begun earlier could still bring the forgotten path back, so it is dropped before
    // the empty state is set.
    cancelDisplayRefresh();
    setDisplayState({ std::nullopt, std::nullopt, false });
    bumpRevision();
}

QCoro::Task<std::optional<OutputPathManager::PreparedFolderAccess>> OutputPathManager::prepareFolderAccess()
{
    if (m_accessedURL) {
        // Nothing was started for this value, so it carries no lease and no snapshots, and
        // stopPreparedScope leaves it alone.
        co_return PreparedFolderAccess { *m_accessedURL,
                                         FolderPaths::path(*m_accessedURL),
                                         m_accessedUsesSecurityScope,
                                         false,
                                         std::nullopt,
                                         std::nullopt,
                                         true,
                                         nullptr };
    }
    const FolderKey key = m_folderRegistryKey;
    // A copy, taken before the wait; adoptPreparedAccess later compares it with the registry to
    // see whether the selection changed meanwhile.
    Snapshot expected = m_folderRegistry->snapshot();
    // Nothing of the manager is touched after this point: the result belongs to the caller.
    auto prepare = [key, expected, bookmarks = &m_folderRegistry->bookmarks()]() -> std::optional<PreparedFolderAccess> {
            auto [access, refreshed] = CorvaluneFolderRegistry::resolveAccessURL(key, expected, *bookmarks);
            if (!access) {
                return std::nullopt;
            }
            const QString path = FolderPaths::path(access->url);
            std::shared_ptr<cvl::SecurityScopeLease> lease;
            if (access->usesSecurityScope) {
                // A refused scope gives no result, the same answer as a folder that cannot be
                // resolved; only the log tells them apart.
                if (!bookmarks->startAccessing(path)) {
                    logScopeDenied(path);
                    return std::nullopt;
                }
                // Taken right after the start, so the scope has an owner even if nobody is left to
                // receive the result.
                lease = cvl::SecurityScopeLease::adopt(path, *bookmarks);
            }
            // The scope flag is passed twice on purpose: reaching this line with a scoped folder
            // means its start succeeded, so "uses" and "started" are equal here.
            return PreparedFolderAccess { access->url, path,           access->usesSecurityScope,
                                          access->usesSecurityScope, std::move(refreshed), expected,
                                          false,                     std::move(lease) };
    };
    std::optional<PreparedFolderAccess> prepared =
        co_await cvl::runDetached(cvl::folderAccessExecutor().pool(), std::move(prepare));
    co_return prepared;
}

void OutputPathManager::stopPreparedScope(const PreparedFolderAccess& prepared) const
{
    // Covers unscoped folders and values that only describe an access the manager already held;
    // stopping for those would end a scope this preparation never started.
    if (!prepared.startedSecurityScope) {
        return;
    }
    // The lease does the stopping when there is one; a started value without a lease is stopped by
    // its path.
    if (prepared.scopeLease) {
        prepared.scopeLease->stop();
    } else {
        m_folderRegistry->bookmarks().stopAccessing(prepared.path);
    }
}

std::optional<QString> OutputPathManager::adoptPreparedAccess(PreparedFolderAccess prepared)
{
    // Such a value is good only while the same folder is still held. If the access was closed or
    // moved to another folder meanwhile, the caller gets none, and there is nothing to stop.
    if (prepared.usesExistingAccess) {
        if (m_accessedURL && FolderPaths::samePath(FolderPaths::path(*m_accessedURL), prepared.path)) {
            return FolderPaths::path(*m_accessedURL);
        }
        return std::nullopt;
    }
    if (m_accessedURL) {
        // An access began after the preparation started: it serves the caller when it is the
        // same folder.
        stopPreparedScope(prepared);
        const QString held = FolderPaths::path(*m_accessedURL);
        if (FolderPaths::samePath(held, prepared.path)) {
            return held;
        }
        return std::nullopt;
    }
    if (prepared.expectedSnapshot) {
        const Snapshot& current = m_folderRegistry->snapshot();
        // Suppose the preparation started from snapshot A and renewed it to B. A current snapshot
        // of A or B is accepted, B because the same renewal was stored by someone else first; any
        // other snapshot means the selection may have changed, so the access is refused.
        const bool unchanged = current == *prepared.expectedSnapshot;
        const bool sameRenewalStored = prepared.refreshedSnapshot && current == *prepared.refreshedSnapshot;
        if (!unchanged && !sameRenewalStored) {
            stopPreparedScope(prepared);
            return std::nullopt;
        }
    }
    if (prepared.refreshedSnapshot && prepared.expectedSnapshot) {
        // The swap expects the original snapshot. If the same renewal is already stored, it is not
        // taken and nothing is saved twice.
        if (auto taken = m_folderRegistry->replaceSnapshot(*prepared.refreshedSnapshot, *prepared.expectedSnapshot)) {
            m_folderRegistry->saveAdoptedSnapshot(*taken);
        }
    }
    if (prepared.scopeLease) {
        // Must happen before the prepared value is destroyed, or its lease would stop the scope
        // that is now held. From here on endAccess does the stopping.
        prepared.scopeLease->release();
    }
    m_accessedURL = prepared.url;
    m_accessedUsesSecurityScope = prepared.usesSecurityScope;
    settleOn(prepared.path);
    return prepared.path;
}

std::optional<QString> OutputPathManager::issueSandboxToken(
    FolderAccessTokens& folderTokens, FolderAccessTokens::Access access)
{
    // A token is issued for a held access only, so callers begin or adopt one first.
    if (!m_accessedURL) {
        return std::nullopt;
    }
    const QString path = FolderPaths::path(*m_accessedURL);
    auto token = FolderAccessTokens::issueToken(path, access);
    // Only a token that was really issued is recorded; a failure goes back to the caller as none.
    if (token) {
        folderTokens.recordToken(path, *token);
    }
    return token;
}

// ---- picking ---------------------------------------------------------------------------------

AlertRequest OutputPathManager::tooBroadFolderAlert(const QString& messageKey, const QString& folderName)
{
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.messageText = L10n::string(u"folder_alert.too_broad.title"_s);
    alert.informativeText = L10n::format(messageKey, folderName);
    // The order is part of the contract: pickFolder takes answer 0 as "choose again" and anything
    // else as giving up.
    alert.buttons = { L10n::string(u"folder_alert.choose_specific"_s), L10n::string(u"common.cancel"_s) };
    return alert;
}

std::optional<AlertRequest> OutputPathManager::unwritableFolderAlert(const QString& path)
{
    const std::optional<FolderFault> fault = outputFolderFault(path);
    if (!fault) {
        return std::nullopt;
    }
    const QString name = folderDisplayName(path);
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    switch (*fault) {
    case FolderFault::outputReadOnly:
        alert.messageText = L10n::format(u"build.failure.read_only.title"_s, name);
        alert.informativeText = L10n::string(u"build.failure.read_only.body"_s);
        break;
    case FolderFault::outputMissing:
        alert.messageText = L10n::format(u"build.failure.output_missing.title"_s, name);
        alert.informativeText = L10n::string(u"build.failure.output_missing.body"_s);
        break;
    // Any other fault is worded as a folder that cannot be written to, so a new fault value still
    // gets an alert.
    default:
        alert.messageText = L10n::format(u"build.failure.not_writable.title"_s, name);
        alert.informativeText = L10n::string(u"build.failure.not_writable.body"_s);
        break;
    }
    // Same order as in tooBroadFolderAlert: answer 0 reopens the panel.
    alert.buttons = { L10n::string(u"folder_alert.choose_different"_s), L10n::string(u"common.cancel"_s) };
    return alert;
}

FolderSafetyDecision OutputPathManager::folderSafetyDecision(const std::optional<QString>& path)
{
    return cvl::FolderSafetyRules::decision(path);
}

QStringList OutputPathManager::blockedFolderPaths()
{
    return cvl::FolderSafetyRules::blockedFolderPaths();
}

QStringList OutputPathManager::warnFolderPaths()
{
    return cvl::FolderSafetyRules::warnFolderPaths();
}

QCoro::Task<std::optional<QString>> OutputPathManager::pickFolder()
{
    // Guards each wait below: a panel or alert can outlast the manager, and members are touched
    // only after this pointer was checked.
    QPointer<OutputPathManager> self(this);
    // Outlives the manager, which may go while a panel is up.
    DialogService& dialogs = m_dialogs;
    OpenPanelRequest panel;
    panel.canChooseDirectories = true;
    panel.canChooseFiles = false;
    panel.allowsMultipleSelection = false;
    panel.canCreateDirectories = true;
    panel.prompt = L10n::string(u"common.choose"_s);
    // Each picker says which folder it asks for and opens at its own folder, not at wherever the
    // other picker was last.
    panel.message = m_folderRegistryKey == FolderKey::stemsFolder ? L10n::string(u"folder_picker.stems.title"_s)
                                                                  : L10n::string(u"folder_picker.output.title"_s);
    // Falls back to the home folder when no path is known.
    panel.directory = m_displayState.resolvedPath && !m_displayState.resolvedPath->isEmpty()
        ? m_displayState.resolvedPath
        : std::optional<QString>(cvl::PlatformPaths::homeDirectory());

    // Each round shows the panel once. A refused folder can lead to another round; the loop ends
    // when a folder is stored, storing fails, or the user gives up.
    while (true) {
        // Arguments of awaited calls are moved in (see runDisplayRefresh).
        OpenPanelRequest shown = panel;
        // A fresh copy is moved in each round, so the prepared request stays whole for the next
        // one.
        const std::optional<QString> chosen = co_await dialogs.runOpenPanel(std::move(shown));
        if (!self || !chosen) {
            co_return std::nullopt;
        }
        const QString urlPath = FolderPaths::path(FolderPaths::fileURL(*chosen));
        // The normalized path is what the safety rules judge and the screens show; the path as
        // chosen stands in when it cannot be normalized.
        const QString picked = FolderPaths::normalized(urlPath).value_or(urlPath);
        const FolderSafetyDecision decision = folderSafetyDecision(picked);
        log().debug(u"[folder-pick-probe]"_s)
            .field(u"picked_label"_s, pathLogLabel(picked))
            .field(u"blockedCount"_s, blockedFolderPaths().size())
            .field(u"warnCount"_s, warnFolderPaths().size())
            .field(u"decision"_s, rawValue(decision));

        QString folderName = FolderPaths::lastPathComponent(urlPath);
        // The alerts put this name into their text, so an empty last component is replaced by the
        // whole path.
        if (folderName.isEmpty()) {
            folderName = urlPath;
        }
        if (decision == FolderSafetyDecision::block) {
            AlertRequest alert = OutputPathManager::tooBroadFolderAlert(u"folder_alert.too_broad.output_message"_s, folderName);
            const std::optional<int> answer = co_await dialogs.runAlert(std::move(alert));
            // An alert that ends without an answer compares unequal to 0 and counts as Cancel.
            if (!self || answer != 0) {
                co_return std::nullopt;
            }
            continue;
        }
        if (decision == FolderSafetyDecision::warn) {
            AlertRequest alert;
            alert.style = AlertStyle::warning;
            alert.messageText = L10n::string(u"folder_alert.confirm.title"_s);
            alert.informativeText = L10n::format(u"folder_alert.large.output_message"_s, folderName);
            alert.buttons = { L10n::string(u"common.cancel"_s), L10n::string(u"common.continue_anyway"_s) };
            // Return picks Cancel, so a folder that draws a warning is not accepted by a reflex
            // key press.
            alert.returnKeyButton = 0;
            const std::optional<int> answer = co_await dialogs.runAlert(std::move(alert));
            if (!self) {
                co_return std::nullopt;
            }
            // Only button 1 accepts the folder. Cancel and a missing answer both lead back to the
            // panel, unlike the blocking alert, where they end the pick.
            if (answer != 1) {
                // Declining a warning about the new folder keeps the folder chosen before.
                continue;
            }
        }

        // A folder no build can write into (a read-only disk, a folder of another user) is refused
        // here, in words that say why, rather than at the next build.
        if (m_folderRegistryKey == FolderKey::outputFolder) {
            if (const std::optional<AlertRequest> refusal = unwritableFolderAlert(picked)) {
                AlertRequest alert = *refusal;
                const std::optional<int> answer = co_await dialogs.runAlert(std::move(alert));
                if (!self || answer != 0) {
                    co_return std::nullopt;
                }
                continue;
            }
        }

        // The held access belongs to the old folder, so it is closed before the registry changes.
        // No refresh is started, because the new path is set directly below.
        endAccess(false);
        try {
            m_folderRegistry->setFolder(FolderPaths::fileURL(urlPath), picked, m_folderRegistryKey);
        } catch (const cvl::BookmarkError& error) {
            // A failed save ends the pick without changing the display state; the log gets a label
            // instead of the path.
            log().error(u"[folder-pick] bookmark save failed"_s)
                .field(u"path_label"_s, pathLogLabel(picked))
                .privateField(u"error"_s, error.localizedDescription());
            co_return std::nullopt;
        }
        // A lookup of the previous folder may still be running, and its late result would
        // overwrite the new choice.
        cancelDisplayRefresh();
        setDisplayState({ picked, picked, false });
        bumpRevision();
        co_return picked;
    }
}

// ---- state -----------------------------------------------------------------------------------

void OutputPathManager::settleOn(const QString& path)
{
    // An access has just begun on this path, so a lookup still under way has nothing to add and
    // must not replace it.
    cancelDisplayRefresh();
    setDisplayState({ path, path, false });
    bumpRevision();
}

void OutputPathManager::setDisplayState(DisplayState state)
{
    // An equal state sends no signal, so repeated refreshes with the same outcome do not disturb
    // the screens.
    if (m_displayState == state) {
        return;
    }
    // Assigned before the signal, so that slots read the new state.
    m_displayState = std::move(state);
    Q_EMIT displayStateChanged();
}

void OutputPathManager::bumpRevision()
{
    ++m_revision;
    Q_EMIT revisionChanged();
}
