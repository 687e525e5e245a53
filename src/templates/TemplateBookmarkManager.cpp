/*
 * Keeps the choice between the default template and a custom Live set, stores it as a mode and two
 * bookmarks, and publishes its changes. A chosen folder is listed on a pool thread and must hold
 * exactly one Live set; bookmarks for both are made on a pool thread too, then stored and
 * published on the manager's thread. The preflight cache is then asked to check the set, and its
 * entriesChanged signal brings the outcome back as the selection's validation state. Restoring and
 * activating go the other way, from stored bookmarks to paths. Scopes opened by activation stay
 * open until stopAccessingTemplate or an activation for other paths closes them.
 */
#include "templates/TemplateBookmarkManager.h"

#include "templates/CTPreflightCache.h"

#include "analytics/EventRedactor.h"
#include "platform/linux/BookmarkBackend.h"
#include "services/DialogService.h"
#include "services/FolderAccessTokens.h"
#include "services/FolderPaths.h"
#include "services/L10n.h"
#include "services/PathLogLabel.h"
#include "support/async/CancellationError.h"
#include "support/async/RunDetached.h"
#include "support/log/Logger.h"
#include "support/settings/UserDefaults.h"
#include "support/text/NaturalOrder.h"
#include "support/text/Trim.h"

#include <QFile>
#include <QThreadPool>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using cvl::FolderPaths;

namespace {

// Built on first use. C++ makes that initialisation thread-safe, which matters because
// makeBookmark also logs from a pool thread.
const cvl::Logger& log()
{
    static const cvl::Logger logger(u"TemplateBookmarkManager"_s);
    return logger;
}

// The path's extension as the file browser sees it: what follows the last dot of the file name.
QString pathExtension(const QString& path)
{
    const QString name = FolderPaths::lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at index 0 marks a hidden name and not an extension: "Song.v2.als" gives "als", while
    // ".als" and "README" both give an empty string.
    return dot > 0 ? name.mid(dot + 1) : QString();
}

// Tries the types with a localized description before std::exception, whose what() is only the
// fallback; SelectionError's what(), for one, is a fixed phrase that names no case. The pointer
// must not be null, as rethrowing a null exception_ptr is undefined; the callers here pass
// current_exception() from inside a catch block.
QString describeError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TemplateBookmarkManager::SelectionError& e) {
        return e.localizedDescription();
    } catch (const TemplateBookmarkManager::ListingError& e) {
        return e.localizedDescription();
    } catch (const cvl::BookmarkError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"Unknown error."_s;
    }
}

// A security scope opened for the length of one operation: stopped when the operation ends, on
// every path, and only when it was granted.
class ScopedAccess {
public:
    ScopedAccess(cvl::BookmarkBackend& bookmarks, QString path)
        : m_bookmarks(bookmarks)
        , m_path(std::move(path))
        , m_started(m_bookmarks.startAccessing(m_path))
    {
    }
    ~ScopedAccess()
    {
        if (m_started) {
            m_bookmarks.stopAccessing(m_path);
        }
    }
    // A copy would call stopAccessing a second time for a single grant.
    ScopedAccess(const ScopedAccess&) = delete;
    ScopedAccess& operator=(const ScopedAccess&) = delete;

private:
    // Declared before m_started, because members are initialised in declaration order and
    // m_started's initialiser reads both the backend and the path. The scope refers to the backend
    // and not to the manager, so it can still be stopped after the manager is gone, as long as the
    // backend lives.
    cvl::BookmarkBackend& m_bookmarks;
    QString m_path;
    bool m_started;
};

} // namespace

// ---- errors ---------------------------------------------------------------------------------

TemplateBookmarkManager::SelectionError::SelectionError(Case errorCase)
    : m_case(errorCase)
{
}

// Carries the folder along because localizedDescription puts its last path component into the
// text.
TemplateBookmarkManager::SelectionError TemplateBookmarkManager::SelectionError::noAlsFound(QUrl projectURL)
{
    SelectionError error(Case::noAlsFound);
    error.m_projectURL = std::move(projectURL);
    return error;
}

// Hands the folder and the candidates to whoever catches the error, so that a choice can be
// offered without listing the folder again. selectTemplateFolder passes the candidates in the
// order of listLiveSets.
TemplateBookmarkManager::SelectionError TemplateBookmarkManager::SelectionError::multipleAlsFound(
    QUrl projectURL, std::vector<QUrl> alsCandidates)
{
    SelectionError error(Case::multipleAlsFound);
    error.m_projectURL = std::move(projectURL);
    error.m_alsCandidates = std::move(alsCandidates);
    return error;
}

QString TemplateBookmarkManager::SelectionError::localizedDescription() const
{
    switch (m_case) {
    case Case::noAlsFound:
        return L10n::format(
            u"template.error.no_als_found"_s, FolderPaths::lastPathComponent(FolderPaths::path(m_projectURL)));
    case Case::multipleAlsFound:
        return L10n::string(u"template.error.multiple_als_found"_s);
    case Case::invalidExtension:
        return L10n::string(u"template.error.invalid_extension"_s);
    case Case::missingProjectDirectory:
        return L10n::string(u"template.error.missing_project_directory"_s);
    case Case::bookmarkResolutionFailed:
        return L10n::string(u"template.error.bookmark_resolution_failed"_s);
    case Case::accessDenied:
        return L10n::string(u"template.error.access_denied"_s);
    case Case::noCustomTemplateSelected:
        return L10n::string(u"template.error.no_custom_selected"_s);
    }
    // Reached only if m_case holds none of the enumerators above. The switch has no default, so a
    // compiler that checks enum switches can point out a newly added case.
    return {};
}

// A string literal needs no allocation, so nothing can throw out of this noexcept method and the
// pointer stays valid. The case and its wording come from localizedDescription.
const char* TemplateBookmarkManager::SelectionError::what() const noexcept
{
    return "template selection failed";
}

// m_what is built from the member, since the parameter has been moved from by then. This needs
// m_description to be declared before m_what in the class.
TemplateBookmarkManager::ListingError::ListingError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toStdString())
{
}

// ---- the manager ----------------------------------------------------------------------------

// Counts one selection operation for as long as it lives.
class TemplateBookmarkManager::PreparationGuard {
public:
    explicit PreparationGuard(TemplateBookmarkManager* manager)
        : m_manager(manager)
    {
        manager->beginPreparation();
    }
    ~PreparationGuard()
    {
        if (m_manager) {
            m_manager->endPreparation();
        }
    }
    // A copy would lower the count twice for one operation.
    PreparationGuard(const PreparationGuard&) = delete;
    PreparationGuard& operator=(const PreparationGuard&) = delete;

private:
    // Weak, because the guard lives in a coroutine frame that can outlast the manager; once the
    // manager is gone there is no count left to lower.
    QPointer<TemplateBookmarkManager> m_manager;
};

const QString TemplateBookmarkManager::kModeKey = u"templateSelectionMode"_s;
const QString TemplateBookmarkManager::kALSBookmarkKey = u"templateALSBookmark"_s;
const QString TemplateBookmarkManager::kProjectBookmarkKey = u"templateProjectBookmark"_s;

TemplateBookmarkManager::TemplateBookmarkManager(cvl::UserDefaults& defaults, cvl::BookmarkBackend& bookmarks,
    DialogService& dialogs, CTPreflightCache* preflightCache, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_bookmarks(bookmarks)
    , m_dialogs(dialogs)
    , m_selection(TemplateSelectionState::defaultSelection())
    , m_preflightCache(preflightCache)
{
    // restoreSelection only publishes the stored choice and starts no preflight; for a restored
    // custom set, attachPreflightCache does that.
    followPreflightCache();
    restoreSelection();
}

TemplateBookmarkManager::~TemplateBookmarkManager() = default;

void TemplateBookmarkManager::publish(TemplateSelectionState selection)
{
    // An equal selection is dropped, so selectionChanged stands for a real change. The member is
    // replaced before the signal goes out: a slot already reads the new value, and may itself
    // change the selection before publish returns.
    if (m_selection == selection) {
        return;
    }
    m_selection = std::move(selection);
    Q_EMIT selectionChanged();
}

void TemplateBookmarkManager::beginPreparation()
{
    // A count and not a flag, because operations nest and overlap: selectTemplateFolder raises it
    // to 1, the stageSelection it awaits raises it to 2, and the two guards bring it back to 0.
    // The signal goes out on each step, also from 1 to 2.
    ++m_selectionPreparationCount;
    Q_EMIT isPreparingSelectionChanged();
}

void TemplateBookmarkManager::endPreparation()
{
    // Held at 0, so an unmatched call cannot leave -1 behind and swallow the next
    // beginPreparation.
    m_selectionPreparationCount = std::max<qint64>(m_selectionPreparationCount - 1, 0);
    Q_EMIT isPreparingSelectionChanged();
}

QString TemplateBookmarkManager::templateIdentifier(const TemplateSelectionState& selection)
{
    // The Live set's file name without its last extension: "/Music/Song.v2.als" gives "Song.v2",
    // and ".als" stays whole because its only dot comes first. The display name is used only when
    // there is no path or an empty one.
    if (selection.templateALSPath && !selection.templateALSPath->isEmpty()) {
        const QString name = FolderPaths::lastPathComponent(*selection.templateALSPath);
        const qsizetype dot = name.lastIndexOf(u'.');
        return dot > 0 ? name.left(dot) : name;
    }
    return selection.templateDisplayName;
}

void TemplateBookmarkManager::attachPreflightCache(CTPreflightCache* cache)
{
    m_preflightCache = cache;
    // Connected before the prewarm below, so that no entriesChanged it causes is missed. With a
    // null cache this only drops the old connection.
    followPreflightCache();
    if (m_preflightCache && m_selection.isCustom() && m_selection.templateALSPath) {
        m_preflightCache->prewarm(templateIdentifier(m_selection), *m_selection.templateALSPath);
    }
}

void TemplateBookmarkManager::recheckAfterEngineAccess()
{
    if (!m_preflightCache || !m_selection.isCustom() || !m_selection.templateALSPath) {
        return;
    }
    // A copy, because prewarm can lead to signals whose slots replace m_selection while the path
    // is still in use.
    const QString alsPath = *m_selection.templateALSPath;
    const auto entry = m_preflightCache->entries().constFind(alsPath);
    // Only a failure for want of engine access is repeated; a warm or running entry, or a failure
    // about the Live set itself, stays as it is. The iterator is not used after prewarm, which may
    // change the map it points into.
    if (entry == m_preflightCache->entries().constEnd() || entry->failure() == nullptr
        || !entry->failure()->wantsEngineAccess) {
        return;
    }
    // The new request is in place before the selection turns pending, so the failure it replaces
    // cannot settle the pending check at once.
    m_preflightCache->prewarm(templateIdentifier(m_selection), alsPath);
    recordValidation(TemplateValidationState::pending, L10n::string(u"generate.template.validation_pending"_s));
}

void TemplateBookmarkManager::selectDefaultTemplate()
{
    // Closes the scopes that an activation left open. The stored bookmarks stay in place and only
    // the mode changes, which is what lets selectStoredTemplate bring the custom choice back
    // later.
    stopAccessingTemplate();
    m_defaults.setString(kModeKey, rawValue(TemplateMode::defaultTemplate));
    publish(TemplateSelectionState::defaultSelection());
}

QString TemplateBookmarkManager::storedTemplateName() const
{
    const std::optional<QByteArray> data = m_defaults.bytesValue(kALSBookmarkKey);
    // Both bookmarks must be present because selectStoredTemplate needs both. The folder's one is
    // not resolved here, so a name returned from this method does not promise that selecting will
    // succeed. An empty string means there is no stored template to name.
    if (!data || !m_defaults.bytesValue(kProjectBookmarkKey)) {
        return {};
    }
    try {
        return FolderPaths::fileURL(bookmarks().resolveBookmark(*data).path).fileName();
    } catch (const cvl::BookmarkError&) {
        return {};
    }
}

bool TemplateBookmarkManager::selectStoredTemplate()
{
    QUrl alsURL;
    QUrl projectURL;
    try {
        // Both bookmarks are resolved before the mode or the selection is touched, so a failure of
        // either leaves the current choice as it was.
        alsURL = resolveStoredBookmark(kALSBookmarkKey);
        projectURL = resolveStoredBookmark(kProjectBookmarkKey);
    } catch (...) {
        log()
            .error(u"[template] stored template unavailable"_s)
            .privateField(u"error"_s, EventRedactor::scrub(describeError(std::current_exception())));
        return false;
    }
    const QString alsPath = FolderPaths::path(alsURL);
    // Only a change to another path drops the old cache entry. Choosing the same Live set again
    // keeps its entry, so a finished or running check for an unchanged file can be used again.
    if (m_selection.templateALSPath && *m_selection.templateALSPath != alsPath && m_preflightCache) {
        m_preflightCache->invalidate(*m_selection.templateALSPath);
    }
    m_defaults.setString(kModeKey, rawValue(TemplateMode::customCompatible));
    publish(TemplateSelectionState::freshCustom(alsPath, FolderPaths::path(projectURL)));
    if (m_preflightCache) {
        m_preflightCache->prewarm(templateIdentifier(m_selection), alsPath);
    }
    return true;
}

QCoro::Task<std::optional<TemplateSelectionState>> TemplateBookmarkManager::chooseTemplateFolder()
{
    // The manager can be destroyed while the panel is open. This pointer is checked first after
    // the wait, before any member is touched.
    QPointer<TemplateBookmarkManager> self(this);
    OpenPanelRequest panel;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.allowsMultipleSelection = false;
    panel.canCreateDirectories = false;
    panel.prompt = L10n::string(u"template.panel.choose_folder"_s);
    panel.message = L10n::string(u"template.panel.choose_folder_message"_s);
    const std::optional<QString> chosen = co_await m_dialogs.runOpenPanel(std::move(panel));
    // A cancelled panel and a blank path both end as "nothing chosen"; problems with the chosen
    // folder itself come out of selectTemplateFolder as exceptions.
    if (!self || !chosen || cvl::text::isBlank(*chosen)) {
        co_return std::nullopt;
    }
    co_return co_await self->selectTemplateFolder(FolderPaths::fileURL(*chosen));
}

// Uses no manager state, so it can run on a pool thread. It looks only at the folder's direct
// entries and judges them by name; an empty result is not an error here, while a folder that
// cannot be opened or read throws ListingError.
std::vector<QUrl> TemplateBookmarkManager::listLiveSets(const QUrl& folderURL)
{
    const QString folder = FolderPaths::path(folderURL);
    // Takes the error number as an argument, so it is read before the text lookups and string work
    // here can overwrite errno.
    const auto unreadable = [&folder](int code) {
        return ListingError(L10n::format(u"template.error.folder_unreadable"_s, FolderPaths::lastPathComponent(folder),
            QString::fromLocal8Bit(std::strerror(code))));
    };
    // The deleter closes the directory on the throwing paths too.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(folder).constData()), &::closedir);
    if (!dir) {
        throw unreadable(errno);
    }
    std::vector<QUrl> liveSets;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells the two apart.
        // It is cleared before each call because the work done for the previous entry may have
        // left it set.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                throw unreadable(errno);
            }
            break;
        }
        const QString name = QFile::decodeName(entry->d_name);
        // Skips "." and ".." along with hidden files.
        if (name.startsWith(u'.')) {
            continue;
        }
        if (pathExtension(name).toLower() == u"als") {
            // Avoids a doubled slash: "/Music/Set" becomes "/Music/Set/", while the root "/" stays
            // as it is.
            const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
            liveSets.push_back(FolderPaths::fileURL(base + name));
        }
    }
    // readdir returns names in no fixed order, so the candidates carried by multipleAlsFound get a
    // defined one here.
    std::stable_sort(liveSets.begin(), liveSets.end(), [](const QUrl& a, const QUrl& b) {
        return cvl::text::naturalLess(
            FolderPaths::lastPathComponent(FolderPaths::path(a)), FolderPaths::lastPathComponent(FolderPaths::path(b)));
    });
    return liveSets;
}

QCoro::Task<TemplateSelectionState> TemplateBookmarkManager::selectTemplateFolder(QUrl folderURL)
{
    QPointer<TemplateBookmarkManager> self(this);
    const PreparationGuard preparation(this);
    // Opened before the listing and held until stageSelection has finished, because the co_await
    // in the last statement completes before the locals are destroyed.
    const ScopedAccess folderScope(bookmarks(), FolderPaths::path(folderURL));

    // Captures the URL by value and not the manager, so the listing can run to its end even if the
    // manager goes away meanwhile.
    auto list = [folderURL] { return listLiveSets(folderURL); };
    const std::vector<QUrl> liveSets = co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(list));
    // Throwing here ends the coroutine without touching a member. The guard and the scope still
    // unwind correctly, since neither needs a living manager.
    if (!self) {
        throw cvl::CancellationError();
    }
    if (liveSets.empty()) {
        throw SelectionError::noAlsFound(folderURL);
    }
    if (liveSets.size() > 1) {
        throw SelectionError::multipleAlsFound(folderURL, liveSets);
    }
    co_return co_await self->stageSelection(folderURL, liveSets.front());
}

// The backend is a parameter because this runs on a pool thread during staging, without the
// manager, and on the caller's thread when resolveStoredBookmark renews a bookmark. A failure is
// logged with a path label and a scrubbed text, then passed on unchanged.
QByteArray TemplateBookmarkManager::makeBookmark(const QUrl& url, cvl::BookmarkBackend& bookmarks)
{
    try {
        return bookmarks.createBookmark(FolderPaths::path(url));
    } catch (const cvl::BookmarkError& error) {
        log()
            .error(u"[template] bookmarkData failed"_s)
            .field(u"path_label"_s, logPathLabel(url))
            .privateField(u"error"_s, EventRedactor::scrub(error.localizedDescription()));
        throw;
    }
}

TemplateBookmarkStagedSelection TemplateBookmarkManager::makeStagedSelection(
    const QUrl& projectURL, const QUrl& alsURL, cvl::BookmarkBackend& bookmarks)
{
    // A throw from either call leaves no half-made selection: the result exists only once both
    // bookmarks do, and nothing has been stored yet.
    QByteArray projectBookmark = makeBookmark(projectURL, bookmarks);
    QByteArray alsBookmark = makeBookmark(alsURL, bookmarks);
    return { projectURL, alsURL, std::move(projectBookmark), std::move(alsBookmark) };
}

QCoro::Task<TemplateSelectionState> TemplateBookmarkManager::stageSelection(QUrl projectURL, QUrl alsURL)
{
    QPointer<TemplateBookmarkManager> self(this);
    const PreparationGuard preparation(this);
    // Both checks come before any scope is opened or bookmark made. The comparison ignores case,
    // so "Song.ALS" passes.
    if (pathExtension(FolderPaths::path(alsURL)).toLower() != u"als") {
        throw SelectionError(SelectionError::Case::invalidExtension);
    }
    if (cvl::text::isBlank(FolderPaths::path(projectURL))) {
        throw SelectionError(SelectionError::Case::missingProjectDirectory);
    }
    // Declared in this order so that the Live set's scope is stopped before the folder's.
    const ScopedAccess projectScope(bookmarks(), FolderPaths::path(projectURL));
    const ScopedAccess alsScope(bookmarks(), FolderPaths::path(alsURL));

    // Captures the backend's address and not the manager, so the backend must outlive the pool job
    // even when the manager does not.
    auto make = [projectURL, alsURL, bookmarks = &bookmarks()] {
        return makeStagedSelection(projectURL, alsURL, *bookmarks);
    };
    const TemplateBookmarkStagedSelection staged
        = co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(make));
    if (!self) {
        throw cvl::CancellationError();
    }
    // Stored and published in one step on this thread: overlapping selections end in the order
    // they commit, and the stored choice is always the published one.
    self->storeSelectionDefaults(staged);
    co_return self->commitStagedSelection(staged);
}

void TemplateBookmarkManager::storeSelectionDefaults(const TemplateBookmarkStagedSelection& staged)
{
    // restoreSelection needs all three values: a custom mode without both bookmarks falls back to
    // the default template.
    m_defaults.setString(kModeKey, rawValue(TemplateMode::customCompatible));
    m_defaults.setBytes(kALSBookmarkKey, staged.alsBookmark);
    m_defaults.setBytes(kProjectBookmarkKey, staged.projectBookmark);
}

TemplateSelectionState TemplateBookmarkManager::commitStagedSelection(const TemplateBookmarkStagedSelection& staged)
{
    const QString alsPath = FolderPaths::path(staged.alsURL);
    // Must come before publish, while m_selection still names the former Live set whose cache
    // entry is to be forgotten.
    if (m_selection.templateALSPath && *m_selection.templateALSPath != alsPath && m_preflightCache) {
        m_preflightCache->invalidate(*m_selection.templateALSPath);
    }
    publish(TemplateSelectionState::freshCustom(alsPath, FolderPaths::path(staged.projectURL)));
    log()
        .info(u"[template] stored custom template"_s)
        .field(u"als_label"_s, logPathLabel(staged.alsURL))
        .field(u"project_label"_s, logPathLabel(staged.projectURL));
    // Comes after storing and publishing, since templateIdentifier reads m_selection, and the
    // function from sandboxTokenProvider ignores the path it is given and issues a token for the
    // selected, stored Live set.
    if (m_preflightCache) {
        m_preflightCache->prewarm(templateIdentifier(m_selection), alsPath);
    }
    // Returns the member and not the value published above, so the caller also gets what slots or
    // an early preflight answer have changed since.
    return m_selection;
}

void TemplateBookmarkManager::restoreSelection()
{
    const std::optional<QString> mode = m_defaults.stringValue(kModeKey);
    // A missing mode and an unknown one both count as the default template.
    if (!mode || *mode != rawValue(TemplateMode::customCompatible)) {
        publish(TemplateSelectionState::defaultSelection());
        return;
    }
    try {
        const QUrl alsURL = resolveStoredBookmark(kALSBookmarkKey);
        const QUrl projectURL = resolveStoredBookmark(kProjectBookmarkKey);
        publish(TemplateSelectionState::freshCustom(FolderPaths::path(alsURL), FolderPaths::path(projectURL)));
    } catch (...) {
        log()
            .error(u"[template] restore failed"_s)
            .privateField(u"error"_s, EventRedactor::scrub(describeError(std::current_exception())));
        // The stored mode and bookmarks are not cleared, so a Live set that cannot be resolved now
        // gets another try at the next restore.
        publish(TemplateSelectionState::defaultSelection());
    }
}

// Turns a missing bookmark and one the backend cannot resolve into the same SelectionError, so
// callers need not tell them apart.
QUrl TemplateBookmarkManager::resolveStoredBookmark(const QString& key)
{
    const std::optional<QByteArray> data = m_defaults.bytesValue(key);
    if (!data) {
        throw SelectionError(SelectionError::Case::bookmarkResolutionFailed);
    }
    cvl::BookmarkResolution resolution;
    try {
        resolution = bookmarks().resolveBookmark(*data);
    } catch (const cvl::BookmarkError&) {
        throw SelectionError(SelectionError::Case::bookmarkResolutionFailed);
    }
    const QUrl url = FolderPaths::fileURL(resolution.path);
    if (resolution.isStale) {
        // A stale bookmark still gave a usable path, so it is replaced under the same key for the
        // next time. makeBookmark can throw BookmarkError here, and that one is not converted into
        // a SelectionError.
        m_defaults.setBytes(key, makeBookmark(url, bookmarks()));
    }
    return url;
}

// Resolves the stored bookmarks afresh and makes sure both scopes are open. A scope already held
// for the same path is kept and not started again, so repeated calls stay balanced by one
// stopAccessingTemplate.
TemplateBookmarkManager::ActivatedTemplate TemplateBookmarkManager::activateSelectedTemplate()
{
    if (!m_selection.isCustom()) {
        throw SelectionError(SelectionError::Case::noCustomTemplateSelected);
    }
    const QUrl alsURL = resolveStoredBookmark(kALSBookmarkKey);
    const QUrl projectURL = resolveStoredBookmark(kProjectBookmarkKey);
    const QString alsPath = FolderPaths::path(alsURL);
    const QString projectPath = FolderPaths::path(projectURL);

    // Remembers whether this call opened the Live set's scope, so that a refusal for the folder
    // undoes only what this call did and leaves an earlier scope open.
    bool startedALS = false;
    if (!m_accessedALSURL || FolderPaths::path(*m_accessedALSURL) != alsPath) {
        if (m_accessedALSURL) {
            bookmarks().stopAccessing(FolderPaths::path(*m_accessedALSURL));
            // Cleared before the new scope is tried: if that is refused, the member must not name
            // a scope that has already been stopped.
            m_accessedALSURL.reset();
        }
        if (!bookmarks().startAccessing(alsPath)) {
            throw SelectionError(SelectionError::Case::accessDenied);
        }
        m_accessedALSURL = alsURL;
        startedALS = true;
    }
    if (!m_accessedProjectURL || FolderPaths::path(*m_accessedProjectURL) != projectPath) {
        if (m_accessedProjectURL) {
            bookmarks().stopAccessing(FolderPaths::path(*m_accessedProjectURL));
            m_accessedProjectURL.reset();
        }
        if (!bookmarks().startAccessing(projectPath)) {
            if (startedALS) {
                bookmarks().stopAccessing(alsPath);
                m_accessedALSURL.reset();
            }
            throw SelectionError(SelectionError::Case::accessDenied);
        }
        m_accessedProjectURL = projectURL;
    }

    // Starts from a copy, so the validation state and summary survive while the paths follow the
    // bookmarks, which may now resolve to another place.
    TemplateSelectionState refreshed = m_selection;
    refreshed.templateALSPath = alsPath;
    refreshed.templateProjectDir = projectPath;
    refreshed.templateDisplayName = FolderPaths::lastPathComponent(alsPath);
    publish(refreshed);
    return { alsPath, projectPath, FolderPaths::lastPathComponent(alsPath) };
}

// Gives none when the default template is selected, when activation fails for whatever reason, or
// when no token could be issued; it does not pass on activation errors.
std::optional<QString> TemplateBookmarkManager::issueSandboxTokenForSelectedALS(FolderAccessTokens& folderTokens)
{
    if (!m_selection.isCustom()) {
        return std::nullopt;
    }
    ActivatedTemplate activated;
    try {
        activated = activateSelectedTemplate();
    } catch (...) {
        return std::nullopt;
    }
    // Issued while the scope from the activation is still open; the scopes are closed only after
    // the token has been recorded.
    std::optional<QString> token = FolderAccessTokens::issueToken(activated.alsPath, FolderAccessTokens::Access::read);
    if (token) {
        folderTokens.recordToken(activated.alsPath, *token);
    }
    stopAccessingTemplate();
    return token;
}

std::function<std::optional<QString>(const QString&)> TemplateBookmarkManager::sandboxTokenProvider()
{
    // The returned function may be kept longer than the manager lives; it then answers with none.
    QPointer<TemplateBookmarkManager> weak(this);
    return [weak](const QString& /*alsPath*/) -> std::optional<QString> {
        if (!weak) {
            return std::nullopt;
        }
        // Lives for this one call, so only the returned token text reaches the caller.
        FolderAccessTokens folderTokens;
        return weak->issueSandboxTokenForSelectedALS(folderTokens);
    };
}

void TemplateBookmarkManager::stopAccessingTemplate()
{
    // Each scope is checked on its own and forgotten once stopped, so calling this twice, or with
    // nothing open, does nothing more.
    if (m_accessedALSURL) {
        bookmarks().stopAccessing(FolderPaths::path(*m_accessedALSURL));
        m_accessedALSURL.reset();
    }
    if (m_accessedProjectURL) {
        bookmarks().stopAccessing(FolderPaths::path(*m_accessedProjectURL));
        m_accessedProjectURL.reset();
    }
}

void TemplateBookmarkManager::recordValidation(
    std::optional<TemplateValidationState> state, std::optional<QString> summary)
{
    if (!m_selection.isCustom()) {
        return;
    }
    TemplateSelectionState updated = m_selection;
    // An unset path becomes an empty string, so a recorded custom selection has both paths set.
    updated.templateALSPath = m_selection.templateALSPath.value_or(QString());
    updated.templateProjectDir = m_selection.templateProjectDir.value_or(QString());
    updated.validationState = state;
    updated.validationSummary = std::move(summary);
    publish(std::move(updated));
    // Calls back into settlePendingValidation, because the cache may already hold the answer to a
    // check just marked pending. The recursion is short: pending with a warm entry records pass,
    // and the nested call returns at once since the state is no longer pending.
    settlePendingValidation();
}

void TemplateBookmarkManager::followPreflightCache()
{
    // Without this, attaching the same cache twice would run the slot twice for each signal, and a
    // replaced cache would go on driving the selection.
    disconnect(m_preflightWatch);
    if (m_preflightCache) {
        m_preflightWatch = connect(m_preflightCache, &CTPreflightCache::entriesChanged, this,
            &TemplateBookmarkManager::settlePendingValidation);
    }
}

// "Checking your template…" tells what the preflight cache does for the selected Live set; once it
// has an answer (which may have come before the selection was marked pending, for a set chosen
// again), the selection says how the check ended.
void TemplateBookmarkManager::settlePendingValidation()
{
    // Acts only on a pending check, so later cache changes do not overwrite an outcome already
    // recorded.
    if (!m_selection.isCustom() || m_selection.validationState != TemplateValidationState::pending
        || !m_preflightCache) {
        return;
    }
    // A request still under way matches none of the cases below, so the selection stays pending
    // until the next entriesChanged.
    const QString alsPath = m_selection.templateALSPath.value_or(QString());
    const auto entry = m_preflightCache->entries().constFind(alsPath);
    if (entry == m_preflightCache->entries().constEnd()) {
        // Nothing checks the set (it could not be examined): a generation's own check will tell.
        recordValidation(std::nullopt, std::nullopt);
    } else if (entry->isWarm()) {
        recordValidation(TemplateValidationState::pass, L10n::string(u"generate.template.validation_ready"_s));
    } else if (const CTPreflightCache::CacheState::Failed* failure = entry->failure()) {
        // The engine's own words for a missing credential or an engine that could not be reached
        // are not the user's language; the check runs again by itself once that is mended.
        recordValidation(TemplateValidationState::warn,
            failure->wantsEngineAccess ? L10n::string(u"generate.template.validation_waiting_for_engine"_s)
                                       : failure->message);
    }
}
