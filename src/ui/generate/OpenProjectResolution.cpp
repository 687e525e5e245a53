/*
 * Turns a job's recorded output path into a Live set to open, or into the reason there is none.
 * resolveProjectOpenTarget drives the steps in order: it opens access to the output folder, finds
 * the set, then checks that the set lies inside that folder. The inner steps throw
 * ProgressOpenResolveFailureReason and the driver turns it into a failure value. A success hands
 * the folder access on while it is still open, so the caller must stop it; a failure after access
 * was gained stops it here.
 */
#include "ui/generate/OpenProjectResolution.h"

#include "platform/linux/BookmarkBackend.h"
#include "services/L10n.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>

#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// Compares only the text after the last dot, in lower case: "Set.ALS" passes and "set.als.bak"
// does not. The file's contents are not read.
bool isLiveSet(const QString& fileName)
{
    return QFileInfo(fileName).suffix().toLower() == u"als"_s;
}

// Folds missing and blank text into one case, so callers need a single isEmpty() test.
QString trimmedOrEmpty(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

// Entry names of a folder in the order the file system lists them, hidden entries left out. A
// folder that cannot be opened gives the system's description of the reason.
struct Listing {
    QStringList names;
    std::optional<QString> error;
};

Listing listFolder(const QString& path)
{
    Listing listing;
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (dir == nullptr) {
        // errno is copied at once because the calls that build the message below may change it.
        const int error = errno;
        listing.error = L10n::format(u"progress.open.folder_unreadable"_s, QFileInfo(path).fileName(),
            QString::fromLocal8Bit(std::strerror(error)));
        return listing;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        // This also drops "." and "..", which readdir reports; otherwise the walk would treat the
        // folder itself and its parent as subfolders.
        if (name.startsWith(u'.')) {
            continue;
        }
        listing.names.append(name);
    }
    ::closedir(dir);
    return listing;
}

QString resolvedPath(const QUrl& url)
{
    const QString path = QDir::cleanPath(url.toLocalFile());
    // canonicalFilePath resolves symbolic links but answers an empty string for a path that does
    // not exist; the cleaned path then stands in.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

QString ProgressOpenResolveFailureReason::userMessage() const
{
    switch (m_kind) {
    case Kind::projectNotFound:
        return L10n::format(u"progress.open_error.project_not_found"_s, m_payload);
    case Kind::notALS:
        return L10n::format(u"progress.open_error.not_als"_s, m_payload);
    case Kind::message:
        return m_payload;
    case Kind::lostOutputAccess:
        return L10n::string(u"progress.open_error.lost_output_access"_s);
    case Kind::noPath:
        return L10n::string(u"progress.open_error.no_path"_s);
    case Kind::noALSInProject:
        return L10n::string(u"progress.open_error.no_als_in_project"_s);
    case Kind::outsideOutput:
        return L10n::string(u"progress.open_error.outside_output"_s);
    }
    // Reached only when m_kind holds a value outside the enum. The switch has no default, so the
    // compiler can warn about a new kind that has no text.
    return {};
}

void ProgressViewOutputFolderAccess::stop() const
{
    // Nothing here records that the scope has ended, so a second call on this value, or on a copy
    // of it, would reach stopAccessing again.
    if (didStartAccess && bookmarks != nullptr) {
        bookmarks->stopAccessing(rootURL.toLocalFile());
    }
}

ProjectOpenResolutionResult ProgressViewOpenHelper::resolveProjectOpenTarget(
    const ProjectOpenResolutionSnapshot& snapshot)
{
    // Worked out before any access is opened, so that every failure below can carry it.
    const std::optional<QUrl> fallbackURL = existingFallbackURL(snapshot.outputPath);
    if (!snapshot.outputPath || snapshot.outputPath->isEmpty()) {
        return ProjectOpenFailure { ProgressOpenResolveFailureReason::noPath(), fallbackURL };
    }
    ProgressViewOutputFolderAccess access;
    try {
        access
            = beginOutputFolderAccess(snapshot.outputFolderSnapshot, snapshot.bookmarks, snapshot.fallbackOutputPath);
    } catch (const ProgressOpenResolveFailureReason&) {
        // No stop() is needed here: beginOutputFolderAccess throws its reason only where no scope
        // has been started.
        return ProjectOpenFailure { ProgressOpenResolveFailureReason::lostOutputAccess(), fallbackURL };
    }
    try {
        const QUrl project = resolveProjectALS(*snapshot.outputPath, snapshot.expectedProjectName);
        if (isInsideOutputFolder(project, access.rootURL)) {
            return ProjectOpenTarget { project, access };
        }
        access.stop();
        return ProjectOpenFailure { ProgressOpenResolveFailureReason::outsideOutput(), fallbackURL };
    } catch (const ProgressOpenResolveFailureReason& reason) {
        access.stop();
        return ProjectOpenFailure { reason, fallbackURL };
    } catch (const std::exception& error) {
        // ProgressOpenResolveFailureReason does not derive from std::exception, so it has its own
        // handler above; this one turns other standard exceptions into a message.
        access.stop();
        return ProjectOpenFailure { ProgressOpenResolveFailureReason::message(QString::fromUtf8(error.what())),
            fallbackURL };
    }
}

std::optional<QUrl> ProgressViewOpenHelper::existingFallbackURL(const std::optional<QString>& path)
{
    if (trimmedOrEmpty(path).isEmpty()) {
        return std::nullopt;
    }
    const QUrl url = QUrl::fromLocalFile(*path);
    // Trimming serves only the blank test above; existence is checked on the path exactly as it
    // was recorded.
    if (!QFileInfo::exists(url.toLocalFile())) {
        return std::nullopt;
    }
    return url;
}

ProgressViewOutputFolderAccess ProgressViewOpenHelper::beginOutputFolderAccess(
    const CorvaluneFolderRegistry::Snapshot& snapshot, cvl::BookmarkBackend* bookmarks,
    const std::optional<QString>& fallbackPath)
{
    // A renewed snapshot the resolution may answer is dropped: opening a project never writes the
    // registry.
    const CorvaluneFolderRegistry::AccessResolution resolution = bookmarks != nullptr
        ? CorvaluneFolderRegistry::resolveAccessURL(FolderKey::outputFolder, snapshot, *bookmarks)
        : CorvaluneFolderRegistry::AccessResolution {};
    if (resolution.access) {
        const QUrl url = resolution.access->url;
        const bool scoped = resolution.access->usesSecurityScope;
        // A scoped folder counts as open only once startAccessing succeeds. A refusal ends the
        // attempt and does not go on to the fallback path.
        if (scoped && !bookmarks->startAccessing(url.toLocalFile())) {
            throw ProgressOpenResolveFailureReason::lostOutputAccess();
        }
        // The root is tidied for later use: "/a/b/../c/" becomes "/a/c". The backend is kept only
        // for a scoped folder, since stop() needs it there.
        return { url.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash), scoped,
            scoped ? bookmarks : nullptr };
    }
    if (!trimmedOrEmpty(fallbackPath).isEmpty()) {
        // No scope was started for a plain path, so stop() does nothing for this access.
        return { QUrl::fromLocalFile(QDir::cleanPath(*fallbackPath)), false };
    }
    throw ProgressOpenResolveFailureReason::lostOutputAccess();
}

// Searches from the nearest place outwards: the path itself when it is a file, then the folder's
// own entries, then the entries of its direct subfolders. Deeper folders are not visited.
QUrl ProgressViewOpenHelper::resolveProjectALS(const QString& outputPath, const std::optional<QString>& expectedName)
{
    const QUrl url = QUrl::fromLocalFile(outputPath);
    const QFileInfo info(url.toLocalFile());
    if (!info.exists()) {
        throw ProgressOpenResolveFailureReason::projectNotFound(url.toLocalFile());
    }
    if (!info.isDir()) {
        if (isLiveSet(info.fileName())) {
            return url;
        }
        throw ProgressOpenResolveFailureReason::notALS(info.fileName());
    }

    const QString root = info.filePath();
    const Listing top = listFolder(root);
    if (top.error) {
        throw ProgressOpenResolveFailureReason::message(*top.error);
    }
    // At the top level the first set wins, whatever its name.
    for (const QString& name : top.names) {
        if (isLiveSet(name)) {
            return QUrl::fromLocalFile(QDir(root).filePath(name));
        }
    }

    // One level down, a name match beats the first set found. With "Sunday" expected and
    // A/Old.als, B/Sunday 1.als and C/sunday 2.als met in that order, firstCandidate is A's set,
    // nameMatch ends as C's, and C's is returned. Without a match, A's would be.
    const QString expected = trimmedOrEmpty(expectedName);
    std::optional<QString> firstCandidate;
    std::optional<QString> nameMatch;
    for (const QString& name : top.names) {
        const QString folder = QDir(root).filePath(name);
        if (!QFileInfo(folder).isDir()) {
            continue;
        }
        // A folder that cannot be listed holds nothing to open.
        for (const QString& child : listFolder(folder).names) {
            if (!isLiveSet(child)) {
                continue;
            }
            const QString path = QDir(folder).filePath(child);
            if (!firstCandidate) {
                firstCandidate = path;
            }
            // Every string contains the empty string, so without the isEmpty() test a missing name
            // would match every set and the last one found would win instead of the first.
            if (!expected.isEmpty() && child.contains(expected, Qt::CaseInsensitive)) {
                nameMatch = path; // the last match in walk order wins
            }
        }
    }
    if (nameMatch) {
        return QUrl::fromLocalFile(*nameMatch);
    }
    if (firstCandidate) {
        return QUrl::fromLocalFile(*firstCandidate);
    }
    throw ProgressOpenResolveFailureReason::noALSInProject();
}

// Both paths go through resolvedPath, so an existing set is judged by where its symbolic links
// lead, not by how its path is written.
bool ProgressViewOpenHelper::isInsideOutputFolder(const QUrl& candidate, const QUrl& root)
{
    const QString candidatePath = resolvedPath(candidate);
    const QString rootPath = resolvedPath(root);
    if (candidatePath == rootPath) {
        return true;
    }
    // The closing slash keeps sibling folders apart: with root "/out", "/output/a.als" does not
    // start with "/out/". The root "/" already ends in one, and adding another would give "//",
    // which no resolved path here would match.
    const QString prefix = rootPath == u"/"_s ? rootPath : rootPath + u'/';
    return candidatePath.startsWith(prefix);
}

// Works on the path's text alone: "/out/Set/a.als" gives that path, the folder "/out/Set", and the
// same folder as a URL.
ProgressViewOpenHelper::FileManagerRevealPlan ProgressViewOpenHelper::revealPlan(const QUrl& projectURL)
{
    const QString path = projectURL.toLocalFile();
    const QString folder = QFileInfo(path).absolutePath();
    return { path, folder, QUrl::fromLocalFile(folder) };
}
