#include "services/SongSourceAccessBookmarkManager.h"

#include "services/FolderPaths.h"
#include "services/PathLogLabel.h"

#include "sources/access/SourceAccessPaths.h"
#include "platform/linux/BookmarkBackend.h"
#include "support/json/Uuid.h"
#include "support/log/Logger.h"
#include "support/settings/UserDefaults.h"
#include "support/text/Trim.h"

#include <QFile>

#include <cerrno>

#include <dirent.h>

using namespace Qt::Literals::StringLiterals;
using cvl::FolderPaths;
using Status = SetBuilderFileAccessStatus;
using Error = SongSourceAccessBookmarkManager::AccessError;

const QString SongSourceAccessBookmarkManager::kBookmarkKey = u"com.corvalune.setBuilder.fileAccess.bookmark"_s;
const QString SongSourceAccessBookmarkManager::kRootPathKey = u"com.corvalune.setBuilder.fileAccess.rootPath"_s;
const QString SongSourceAccessBookmarkManager::kLastValidatedStatusKey =
    u"com.corvalune.setBuilder.fileAccess.lastValidatedStatus"_s;

namespace {

const cvl::Logger& log()
{
    static const cvl::Logger logger(u"SongSourceAccess"_s);
    return logger;
}

const QString kAllow = u"Allow Corvalune to read your song folders."_s;
const QString kUses = u"Corvalune uses this access to find stems, samples, Ableton sessions, and project files."_s;
const QString kNoChange = u"No files will be changed."_s;
const QString kStay = u"Files can stay in their original folders."_s;

QStringList listA() { return { kAllow, kUses, kNoChange, kStay }; }
QStringList listB() { return { kUses, kNoChange, kStay }; }
QStringList listC() { return { kAllow, kNoChange }; }
QStringList listD() { return { kAllow, kNoChange, kStay }; }

const QString kCouldNotSave = u"Corvalune could not save access to this folder."_s;
const QString kCouldNotReopen = u"Corvalune could not reopen access to this folder."_s;
const QString kCouldNotRead = u"Corvalune could not read this access folder."_s;
const QString kNoLongerAvailable = u"The selected access folder is no longer available."_s;

// The path of the standardised file URL of `path`. A missing or blank path names no folder (a
// file URL of the empty text would stand for the working folder).
std::optional<QString> standardizedRoot(const std::optional<QString>& path)
{
    if (!path || cvl::text::isBlank(*path)) {
        return std::nullopt;
    }
    return FolderPaths::standardized(*path);
}

SetBuilderFileAccessState state(bool isEnabled, std::optional<QString> root, bool hasBookmark, bool isAccessing,
                                Status status, QStringList warnings, QStringList reasons = {})
{
    return { isEnabled, std::move(root), hasBookmark, isAccessing, status, std::move(warnings), std::move(reasons) };
}

SetBuilderFileAccessState offState()
{
    return state(false, std::nullopt, false, false, Status::disabled, listA());
}

// Lists the folder without looking at the entries; the error text when it cannot be listed.
std::optional<QString> listingError(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    DIR* dir = ::opendir(native.constData());
    if (dir == nullptr) {
        return qt_error_string(errno);
    }
    errno = 0;
    while (::readdir(dir) != nullptr) {
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        return qt_error_string(error);
    }
    return std::nullopt;
}

} // namespace

SongSourceAccessBookmarkManager::AccessError::AccessError(Case errorCase)
    : m_case(errorCase)
{
    switch (errorCase) {
    case Case::bookmarkCreationFailed:
        m_description = u"Corvalune could not save access to this song source folder."_s;
        break;
    case Case::bookmarkResolutionFailed:
        m_description = u"Corvalune could not reopen access to this song source folder."_s;
        break;
    case Case::accessDenied:
        m_description = u"Corvalune could not read this song source folder."_s;
        break;
    }
    m_what = m_description.toStdString();
}

SongSourceAccessBookmarkManager::SongSourceAccessBookmarkManager(
    cvl::UserDefaults& defaults, cvl::BookmarkBackend& bookmarks, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_bookmarkBackend(bookmarks)
{
    m_fileAccessBookmark = m_defaults.bytesValue(kBookmarkKey);
    const auto rootPath = m_defaults.stringValue(kRootPathKey);
    if (!rootPath || cvl::text::isBlank(*rootPath) || !m_fileAccessBookmark) {
        m_fileAccessState = offState();
        return;
    }
    const auto storedStatus = m_defaults.stringValue(kLastValidatedStatusKey);
    const Status status = storedStatus ? setBuilderFileAccessStatusFromRawValue(*storedStatus).value_or(Status::needsValidation)
                                       : Status::needsValidation;
    m_fileAccessState = state(true, FolderPaths::standardized(*rootPath), true, false, status, listB());
}

SongSourceAccessBookmarkManager::~SongSourceAccessBookmarkManager() = default;

void SongSourceAccessBookmarkManager::publishFileAccessState(const SetBuilderFileAccessState& newState)
{
    m_fileAccessState = newState;
    m_defaults.setString(kLastValidatedStatusKey, rawValue(newState.lastValidatedStatus));
    Q_EMIT fileAccessStateChanged();
}

SetBuilderFileAccessState SongSourceAccessBookmarkManager::enableFileAccess(const QUrl& folderURL)
{
    const QString urlPath = FolderPaths::path(folderURL);
    const QString rootPath = FolderPaths::normalized(urlPath).value_or(urlPath);
    const QUrl rootURL = FolderPaths::fileURL(rootPath);
    const std::optional<QString> standardized = standardizedRoot(rootPath);

    QByteArray data;
    try {
        data = m_bookmarkBackend.createBookmark(rootPath);
    } catch (const cvl::BookmarkError& error) {
        publishFileAccessState(state(true, standardized, false, false, Status::permissionBlocked, listD(), { kCouldNotSave }));
        log().error(u"[file-access] bookmark creation failed"_s)
            .field(u"path_label"_s, logPathLabel(rootURL))
            .privateField(u"error"_s, error.localizedDescription());
        throw AccessError(AccessError::Case::bookmarkCreationFailed);
    }
    m_fileAccessBookmark = data;
    m_defaults.setBytes(kBookmarkKey, data);
    m_defaults.setString(kRootPathKey, standardized.value_or(rootPath));
    publishFileAccessState(state(true, standardized, true, false, Status::needsValidation, listA()));
    log().info(u"[file-access] stored read access bookmark"_s).field(u"path_label"_s, logPathLabel(rootURL));
    return m_fileAccessState;
}

QString SongSourceAccessBookmarkManager::startFileAccess()
{
    if (m_accessedFileAccessURL) {
        return FolderPaths::path(*m_accessedFileAccessURL);
    }
    if (!m_fileAccessBookmark) {
        throw AccessError(AccessError::Case::bookmarkResolutionFailed);
    }
    cvl::BookmarkResolution resolution;
    try {
        resolution = m_bookmarkBackend.resolveBookmark(*m_fileAccessBookmark);
    } catch (const cvl::BookmarkError&) {
        publishFileAccessState(state(true, standardizedRoot(m_fileAccessState.selectedRootPath), false, false,
                                     Status::permissionBlocked, listB(), { kCouldNotReopen }));
        throw AccessError(AccessError::Case::bookmarkResolutionFailed);
    }
    const QUrl url = FolderPaths::fileURL(resolution.path);
    if (resolution.isStale) {
        try {
            enableFileAccess(url);
        } catch (const AccessError&) {
            throw AccessError(AccessError::Case::bookmarkCreationFailed);
        }
    }
    if (!m_bookmarkBackend.startAccessing(resolution.path)) {
        publishFileAccessState(state(true, standardizedRoot(resolution.path), true, false, Status::permissionBlocked,
                                     listB(), { kCouldNotRead }));
        log().error(u"[file-access] startAccessing failed"_s).field(u"path_label"_s, logPathLabel(url));
        throw AccessError(AccessError::Case::accessDenied);
    }
    m_accessedFileAccessURL = url;
    const SetBuilderFileAccessState& current = m_fileAccessState;
    publishFileAccessState(state(true, standardizedRoot(resolution.path), true, true, current.lastValidatedStatus,
                                 current.warnings.isEmpty() ? listB() : current.warnings, current.unsupportedReasons));
    return resolution.path;
}

void SongSourceAccessBookmarkManager::stopFileAccess()
{
    if (!m_accessedFileAccessURL) {
        return;
    }
    const QString path = FolderPaths::path(*m_accessedFileAccessURL);
    m_accessedFileAccessURL.reset();
    m_bookmarkBackend.stopAccessing(path);
    const SetBuilderFileAccessState& current = m_fileAccessState;
    publishFileAccessState(state(true, standardizedRoot(path), m_fileAccessBookmark.has_value(), false,
                                 current.lastValidatedStatus, current.warnings.isEmpty() ? listB() : current.warnings,
                                 current.unsupportedReasons));
}

SetBuilderFileAccessState SongSourceAccessBookmarkManager::validateFileAccess()
{
    if (!m_fileAccessState.isEnabled || !m_fileAccessState.hasBookmark || !m_fileAccessBookmark) {
        publishFileAccessState(offState());
        return m_fileAccessState;
    }
    QString failure;
    try {
        const QString root = startFileAccess();
        if (!FolderPaths::isExistingDirectory(root)) {
            const SetBuilderFileAccessState missing = state(true, standardizedRoot(root), true, false,
                                                            Status::folderUnavailable, listC(), { kNoLongerAvailable });
            publishFileAccessState(missing);
            stopFileAccess();
            return missing;
        }
        if (const auto error = listingError(root)) {
            stopFileAccess();
            failure = *error;
        } else {
            publishFileAccessState(state(true, standardizedRoot(root), true, false, Status::accessReady, listB()));
            stopFileAccess();
            return m_fileAccessState;
        }
    } catch (const AccessError& error) {
        failure = error.localizedDescription();
    }
    const std::optional<QString> root = standardizedRoot(m_fileAccessState.selectedRootPath);
    const SetBuilderFileAccessState unreadable = state(true, root, m_fileAccessBookmark.has_value(), false,
                                                       Status::permissionBlocked, listC(), { kCouldNotRead });
    publishFileAccessState(unreadable);
    log().error(u"[file-access] validation failed"_s)
        .field(u"path_label"_s, logPathLabel(root.value_or(QString())))
        .privateField(u"error"_s, failure);
    return unreadable;
}

bool SongSourceAccessBookmarkManager::accessFileAccessRoot(const QString& path)
{
    if (!m_fileAccessState.isEnabled || !m_fileAccessState.selectedRootPath || cvl::text::isBlank(path)
        || !isPathInsideRoot(path, *m_fileAccessState.selectedRootPath)) {
        return false;
    }
    try {
        startFileAccess();
        return true;
    } catch (const AccessError&) {
        return false;
    }
}

std::optional<QString> SongSourceAccessBookmarkManager::fileAccessRoot(const std::optional<QString>& path) const
{
    if (containsPath(m_fileAccessState, path)) {
        return m_fileAccessState.selectedRootPath;
    }
    return std::nullopt;
}

QString SongSourceAccessBookmarkManager::storeProjectFolderBookmark(const QUrl& folderURL, const QUuid& songID)
{
    const QString path = FolderPaths::path(folderURL);
    QByteArray data;
    try {
        data = m_bookmarkBackend.createBookmark(path);
    } catch (const cvl::BookmarkError& error) {
        log().error(u"[song-source-access] bookmark creation failed"_s)
            .field(u"songID"_s, cvl::json::uuidString(songID))
            .field(u"path_label"_s, logPathLabel(folderURL))
            .privateField(u"error"_s, error.localizedDescription());
        throw AccessError(AccessError::Case::bookmarkCreationFailed);
    }
    m_bookmarks.insert(songID, data);
    log().info(u"[song-source-access] stored project folder bookmark"_s)
        .field(u"songID"_s, cvl::json::uuidString(songID))
        .field(u"path_label"_s, logPathLabel(folderURL));
    return path;
}

bool SongSourceAccessBookmarkManager::hasProjectFolderBookmark(const QUuid& songID) const
{
    return m_bookmarks.contains(songID);
}

SongSourceAccessBookmarkManager::GrantedAccess SongSourceAccessBookmarkManager::startProjectFolderAccess(const QUuid& songID)
{
    if (auto it = m_accessedURLs.constFind(songID); it != m_accessedURLs.constEnd()) {
        return { songID, FolderPaths::path(*it) };
    }
    const auto bookmark = m_bookmarks.constFind(songID);
    if (bookmark == m_bookmarks.constEnd()) {
        throw AccessError(AccessError::Case::bookmarkResolutionFailed);
    }
    cvl::BookmarkResolution resolution;
    try {
        resolution = m_bookmarkBackend.resolveBookmark(*bookmark);
    } catch (const cvl::BookmarkError&) {
        log().error(u"[song-source-access] bookmark resolution failed"_s).field(u"songID"_s, cvl::json::uuidString(songID));
        throw AccessError(AccessError::Case::bookmarkResolutionFailed);
    }
    const QUrl url = FolderPaths::fileURL(resolution.path);
    if (resolution.isStale) {
        storeProjectFolderBookmark(url, songID);
    }
    if (!m_bookmarkBackend.startAccessing(resolution.path)) {
        log().error(u"[song-source-access] startAccessing failed"_s)
            .field(u"songID"_s, cvl::json::uuidString(songID))
            .field(u"path_label"_s, logPathLabel(url));
        throw AccessError(AccessError::Case::accessDenied);
    }
    m_accessedURLs.insert(songID, url);
    return { songID, resolution.path };
}

void SongSourceAccessBookmarkManager::endProjectFolderAccess(const QUuid& songID)
{
    const auto url = m_accessedURLs.take(songID);
    if (!url.isEmpty()) {
        m_bookmarkBackend.stopAccessing(FolderPaths::path(url));
    }
}
