/*
 * Keeps the chosen folders and their bookmarks as one snapshot in memory and mirrors it to a JSON
 * file. load reads the file once; later edits change the snapshot on the main thread and write it
 * through saveNow. Opening a folder works on a snapshot passed in and may return a refreshed copy
 * with a renewed bookmark, which either adopt or replaceSnapshot followed by saveAdoptedSnapshot
 * puts in place. Both routes number their writes on the main thread, so a late background write
 * does not replace a newer snapshot on disk.
 */
#include "services/CorvaluneFolderRegistry.h"

#include "services/FolderPaths.h"

#include "platform/linux/BookmarkBackend.h"
#include "support/async/SerialExecutor.h"
#include "support/files/AtomicFile.h"
#include "support/json/JsonEncoder.h"
#include "support/json/Uuid.h"
#include "support/log/Logger.h"
#include "support/settings/PlatformPaths.h"
#include "support/text/Trim.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

using namespace Qt::Literals::StringLiterals;
using cvl::FolderPaths;

namespace {

const QString kOutputFolder = u"outputFolder"_s;
const QString kOutputFolderBookmark = u"outputFolderBookmark"_s;
const QString kStemsFolder = u"stemsFolder"_s;
const QString kStemsFolderBookmark = u"stemsFolderBookmark"_s;
const QString kAdditionalStemsFolders = u"additionalStemsFolders"_s;
const QString kId = u"id"_s;
const QString kPath = u"path"_s;
const QString kBookmarkData = u"bookmarkData"_s;

// Shared with the output path manager and the folder picker.
const cvl::Logger& log()
{
    static const cvl::Logger logger(u"OutputPathManager"_s);
    return logger;
}

QByteArray decodeBase64(const cvl::json::Value& value)
{
    const QString text = value.toString();
    const QByteArray ascii = text.toLatin1();
    // Encoding the result again must give the same text: "QQ==" decodes to the byte 0x41 and
    // encodes back to "QQ==", while "QR==" holds the same byte with extra bits set and is refused.
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    // Only the canonical form is accepted: padding present, no line breaks, no stray bits.
    if (!decoded || QString::fromLatin1(decoded.decoded.toBase64()) != text) {
        value.fail(u"Invalid Base64 data."_s);
    }
    return decoded.decoded;
}

std::optional<QByteArray> optionalBase64(const cvl::json::Object& object, const QString& key)
{
    if (auto value = object.optional(key)) {
        return decodeBase64(*value);
    }
    return std::nullopt;
}

QString base64(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64());
}

bool sameBookmark(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b)
{
    return a == b;
}

std::optional<QString>& pathField(CorvaluneFolderRegistry::Snapshot& snapshot, FolderKey key)
{
    return key == FolderKey::outputFolder ? snapshot.outputFolder : snapshot.stemsFolder;
}

std::optional<QByteArray>& bookmarkField(CorvaluneFolderRegistry::Snapshot& snapshot, FolderKey key)
{
    return key == FolderKey::outputFolder ? snapshot.outputFolderBookmark : snapshot.stemsFolderBookmark;
}

const std::optional<QString>& pathField(const CorvaluneFolderRegistry::Snapshot& snapshot, FolderKey key)
{
    return key == FolderKey::outputFolder ? snapshot.outputFolder : snapshot.stemsFolder;
}

const std::optional<QByteArray>& bookmarkField(const CorvaluneFolderRegistry::Snapshot& snapshot, FolderKey key)
{
    return key == FolderKey::outputFolder ? snapshot.outputFolderBookmark : snapshot.stemsFolderBookmark;
}

// The pointer leads into the snapshot's own list, so it is valid only while that list lives
// unchanged; null when no entry has the id.
const CorvaluneFolderRegistry::AdditionalFolder* findAdditional(
    const CorvaluneFolderRegistry::Snapshot& snapshot, const QUuid& id)
{
    for (const auto& folder : snapshot.additionalStemsFolders) {
        if (folder.id == id) {
            return &folder;
        }
    }
    return nullptr;
}

// Writes the file through a temporary one; the error text on failure.
std::optional<QString> writeFile(const CorvaluneFolderRegistry::Snapshot& snapshot, const QString& filePath)
{
    if (filePath.isEmpty()) {
        return u"The registry has no file location."_s;
    }
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        return u"The folder \u201C%1\u201D couldn\u2019t be created."_s.arg(FolderPaths::lastPathComponent(folder));
    }
    if (const auto failure
        = cvl::files::writeAtomically(filePath, QJsonDocument(snapshot.toJson()).toJson(QJsonDocument::Compact))) {
        return failure->description();
    }
    return std::nullopt;
}

// A failed write is logged and otherwise dropped: callers get no result, and the file stays behind
// the snapshot in memory until a later write succeeds.
void writeAndLog(const CorvaluneFolderRegistry::Snapshot& snapshot, const QString& filePath)
{
    if (auto error = writeFile(snapshot, filePath)) {
        log().error(u"[folder-registry] save failed"_s).privateField(u"error"_s, *error);
    }
}

} // namespace

QString rawValue(FolderKey key)
{
    return key == FolderKey::outputFolder ? kOutputFolder : kStemsFolder;
}

std::optional<FolderKey> folderKeyFromRawValue(QStringView raw)
{
    if (raw == kOutputFolder) {
        return FolderKey::outputFolder;
    }
    if (raw == kStemsFolder) {
        return FolderKey::stemsFolder;
    }
    return std::nullopt;
}

// ---- records ---------------------------------------------------------------------------------

bool CorvaluneFolderRegistry::AdditionalFolder::operator==(const AdditionalFolder& other) const
{
    return id == other.id && FolderPaths::samePath(QStringView(path), QStringView(other.path))
        && bookmarkData == other.bookmarkData;
}

// Paths go through samePath, bookmarks are compared byte by byte, and the order of the additional
// folders counts. replaceSnapshot, renewBookmark and resolveOnSnapshot rest on this comparison to
// decide whether anything changed.
bool CorvaluneFolderRegistry::Snapshot::operator==(const Snapshot& other) const
{
    return FolderPaths::samePath(outputFolder, other.outputFolder)
        && sameBookmark(outputFolderBookmark, other.outputFolderBookmark)
        && FolderPaths::samePath(stemsFolder, other.stemsFolder)
        && sameBookmark(stemsFolderBookmark, other.stemsFolderBookmark)
        && additionalStemsFolders == other.additionalStemsFolders;
}

QJsonObject CorvaluneFolderRegistry::Snapshot::toJson() const
{
    QJsonObject object;
    if (outputFolder) {
        object.insert(kOutputFolder, *outputFolder);
    }
    if (outputFolderBookmark) {
        object.insert(kOutputFolderBookmark, base64(*outputFolderBookmark));
    }
    if (stemsFolder) {
        object.insert(kStemsFolder, *stemsFolder);
    }
    if (stemsFolderBookmark) {
        object.insert(kStemsFolderBookmark, base64(*stemsFolderBookmark));
    }
    QJsonArray folders;
    for (const auto& folder : additionalStemsFolders) {
        QJsonObject entry { { kId, cvl::json::uuidString(folder.id) }, { kPath, folder.path } };
        if (folder.bookmarkData) {
            entry.insert(kBookmarkData, base64(*folder.bookmarkData));
        }
        folders.append(entry);
    }
    // Written even when the list is empty, because fromJson fetches this member with at, not as an
    // optional one.
    object.insert(kAdditionalStemsFolders, folders);
    return object;
}

// One bad entry fails the whole decode instead of being skipped. load then marks the file
// unreadable, so it is copied aside before the first write; dropping the entry here would erase it
// from the file at the next save.
CorvaluneFolderRegistry::Snapshot CorvaluneFolderRegistry::Snapshot::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    Snapshot snapshot;
    snapshot.outputFolder = object.getOptional<QString>(kOutputFolder);
    snapshot.outputFolderBookmark = optionalBase64(object, kOutputFolderBookmark);
    snapshot.stemsFolder = object.getOptional<QString>(kStemsFolder);
    snapshot.stemsFolderBookmark = optionalBase64(object, kStemsFolderBookmark);
    const cvl::json::Array folders = object.at(kAdditionalStemsFolders).toArray();
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const cvl::json::Object entry = folders.at(i).toObject();
        AdditionalFolder folder;
        const cvl::json::Value id = entry.at(kId);
        const auto uuid = cvl::json::parseUuid(id.toString());
        if (!uuid) {
            id.fail(u"Attempted to decode UUID from invalid UUID string."_s);
        }
        folder.id = *uuid;
        folder.path = entry.get<QString>(kPath);
        folder.bookmarkData = optionalBase64(entry, kBookmarkData);
        snapshot.additionalStemsFolders.append(std::move(folder));
    }
    return snapshot;
}

// ---- the serial writer -----------------------------------------------------------------------

class CorvaluneFolderRegistry::Writer {
public:
    // With a null external the writer runs its background writes on an executor of its own; a
    // given one is not owned and must stay alive while writes are enqueued.
    Writer(QString filePath, bool keepUnreadableCopy, cvl::SerialExecutor* external)
        : m_state(std::make_shared<State>())
        , m_executor(external)
    {
        m_state->filePath = std::move(filePath);
        m_state->unreadableFilePending = keepUnreadableCopy;
        if (m_executor == nullptr) {
            m_own = std::make_unique<cvl::SerialExecutor>();
            m_executor = m_own.get();
        }
    }

    // Main thread: the order of versions is the order in which snapshots became current.
    quint64 takeVersion() { return ++m_nextVersion; }

    void writeNow(const Snapshot& snapshot, quint64 version) { m_state->write(snapshot, version); }

    void enqueue(Snapshot snapshot, quint64 version)
    {
        // The task is left to finish on its own; the job keeps only the shared state alive.
        (void)m_executor->run(
            [state = m_state, snapshot = std::move(snapshot), version] { state->write(snapshot, version); });
    }

    // Waits by queueing an empty job: the executor runs its jobs one after another, so once this
    // one has run, those queued earlier are done.
    QCoro::Task<> drain()
    {
        // A named callable: g++ 12 may destroy a temporary of a co_await expression twice.
        auto nothing = [] {};
        co_await m_executor->run(std::move(nothing));
    }

private:
    // Shared by main-thread and background writes. The mutex is held for the whole write, so two
    // writes never overlap and the version check still holds when the file is replaced.
    struct State {
        QMutex mutex;
        QString filePath;
        // Highest version for which a write was attempted; takeVersion starts at 1, so 0 lets the
        // first write through.
        quint64 lastWritten = 0;
        bool unreadableFilePending = false;

        void write(const Snapshot& snapshot, quint64 version)
        {
            QMutexLocker lock(&mutex);
            // Suppose version 1 is enqueued and the main thread writes version 2 before that job
            // runs: lastWritten is 2, so the job finds 1 <= 2 and leaves the newer file alone.
            if (version <= lastWritten) {
                return; // a newer snapshot is already on disk (or was attempted)
            }
            // On this return lastWritten is not raised and the flag stays set, so the next write
            // tries the copy again.
            if (unreadableFilePending && !copyUnreadableFileAside()) {
                return;
            }
            // Raised before the write and kept even if it fails, so an older snapshot still
            // waiting cannot land afterwards.
            lastWritten = version;
            writeAndLog(snapshot, filePath);
        }

        // The file could not be read at start: keep it before it is replaced, so nothing the user
        // had is lost to a bad read. Without a copy the file is left alone.
        bool copyUnreadableFileAside()
        {
            // The file has gone since the start, so there is nothing left to preserve.
            if (!QFile::exists(filePath)) {
                unreadableFilePending = false;
                return true;
            }
            const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss-zzz"_s);
            const cvl::files::SetAside aside
                = cvl::files::setAside(filePath, u".corrupt-"_s + stamp, cvl::files::AsideMode::copy);
            if (!aside) {
                log()
                    .error(u"[folder-registry] cannot copy unreadable registry aside; not saved"_s)
                    .field(u"path_label"_s, FolderPaths::lastPathComponent(filePath));
                return false;
            }
            unreadableFilePending = false;
            log()
                .error(u"[folder-registry] copied unreadable registry aside"_s)
                .field(u"backup_label"_s, FolderPaths::lastPathComponent(*aside.backupPath));
            return true;
        }
    };

    std::shared_ptr<State> m_state;
    std::unique_ptr<cvl::SerialExecutor> m_own;
    cvl::SerialExecutor* m_executor = nullptr;
    quint64 m_nextVersion = 0;
};

// ---- construction ----------------------------------------------------------------------------

CorvaluneFolderRegistry::CorvaluneFolderRegistry(QUrl fileURL, Snapshot snapshot, bool keepUnreadableCopy,
    cvl::SerialExecutor* writer, cvl::BookmarkBackend& bookmarks)
    : m_fileURL(std::move(fileURL))
    , m_snapshot(std::move(snapshot))
    , m_writer(std::make_unique<Writer>(FolderPaths::path(m_fileURL), keepUnreadableCopy, writer))
    , m_bookmarks(bookmarks)
{
}

// Defined here because unique_ptr needs the complete Writer type to destroy it, and Writer is
// defined above.
CorvaluneFolderRegistry::~CorvaluneFolderRegistry() = default;

QUrl CorvaluneFolderRegistry::defaultFileURL()
{
    return FolderPaths::fileURL(cvl::PlatformPaths::applicationSupportDirectory() + u"/folder-registry.json"_s);
}

// A missing file gives a default snapshot with nothing to preserve. A failed read or decode also
// starts without the stored folders but sets unreadable, which makes the first write copy the old
// file aside. Nothing is written during the load.
std::unique_ptr<CorvaluneFolderRegistry> CorvaluneFolderRegistry::load(
    cvl::BookmarkBackend& bookmarks, std::optional<QUrl> fileURL, cvl::SerialExecutor* writer)
{
    const QUrl url = fileURL.value_or(defaultFileURL());
    const QString filePath = FolderPaths::path(url);
    Snapshot snapshot;
    bool unreadable = false;
    const cvl::files::FileContent content = cvl::files::readWholeFile(filePath);
    if (content.status == cvl::files::FileContent::Status::failed) {
        unreadable = true;
    } else if (content.status == cvl::files::FileContent::Status::read) {
        try {
            snapshot = cvl::json::decode<Snapshot>(content.bytes);
        } catch (const std::exception&) {
            snapshot = Snapshot::empty();
            unreadable = true;
        }
    }
    return std::unique_ptr<CorvaluneFolderRegistry>(
        new CorvaluneFolderRegistry(url, std::move(snapshot), unreadable, writer, bookmarks));
}

// ---- main-thread operations ------------------------------------------------------------------

std::optional<QString> CorvaluneFolderRegistry::storedPath(FolderKey key) const
{
    const auto& path = pathField(m_snapshot, key);
    if (!path) {
        return std::nullopt;
    }
    QString trimmedPath = cvl::text::trimmed(*path);
    if (trimmedPath.isEmpty()) {
        return std::nullopt;
    }
    return trimmedPath;
}

std::optional<CorvaluneFolderRegistry::FolderAccessURL> CorvaluneFolderRegistry::accessURL(FolderKey key)
{
    return adopt(resolveAccessURL(key, m_snapshot, bookmarks()));
}

std::optional<CorvaluneFolderRegistry::FolderAccessURL> CorvaluneFolderRegistry::additionalFolderAccessURL(
    const QUuid& id)
{
    return adopt(resolveAdditionalFolderAccessURL(id, m_snapshot, bookmarks()));
}

// A refreshed snapshot replaces the current one without a comparison, which works because the
// callers resolve from m_snapshot in the same step. Work prepared elsewhere has to go through
// replaceSnapshot, or it could overwrite changes made meanwhile.
std::optional<CorvaluneFolderRegistry::FolderAccessURL> CorvaluneFolderRegistry::adopt(AccessResolution resolution)
{
    if (resolution.refreshedSnapshot) {
        m_snapshot = std::move(*resolution.refreshedSnapshot);
        saveNow();
    }
    return resolution.access;
}

QList<CorvaluneFolderRegistry::AdditionalFolder> CorvaluneFolderRegistry::additionalFolders() const
{
    // Works on a copy, so the stored paths stay as they are; a path that cannot be normalised is
    // returned as stored, not dropped.
    QList<AdditionalFolder> folders = m_snapshot.additionalStemsFolders;
    for (auto& folder : folders) {
        if (auto normalized = FolderPaths::normalized(folder.path)) {
            folder.path = *normalized;
        }
    }
    return folders;
}

void CorvaluneFolderRegistry::setPath(const std::optional<QString>& path, FolderKey key)
{
    pathField(m_snapshot, key) = path ? FolderPaths::normalized(*path) : std::nullopt;
    // resolveOnSnapshot tries the bookmark before the path, so one left over here would keep
    // opening the old folder.
    bookmarkField(m_snapshot, key).reset();
    saveNow();
}

void CorvaluneFolderRegistry::setFolder(const QUrl& url, const std::optional<QString>& path, FolderKey key)
{
    const std::optional<QString> normalized = FolderPaths::normalized(path.value_or(FolderPaths::path(url)));
    // Made before either field is assigned: createBookmark can throw, and then the snapshot and
    // the file keep their old path and bookmark together.
    QByteArray bookmark = bookmarks().createBookmark(FolderPaths::path(url));
    pathField(m_snapshot, key) = normalized;
    bookmarkField(m_snapshot, key) = std::move(bookmark);
    saveNow();
}

std::optional<CorvaluneFolderRegistry::AdditionalFolder> CorvaluneFolderRegistry::addAdditionalFolder(
    const QUrl& url, const std::optional<QString>& path)
{
    const std::optional<QString> normalized = FolderPaths::normalized(path.value_or(FolderPaths::path(url)));
    if (!normalized) {
        return std::nullopt;
    }
    QByteArray bookmark = bookmarks().createBookmark(FolderPaths::path(url));
    // Adding a folder that is already listed updates its entry and keeps its id, so whatever is
    // keyed by that id still finds it. Without this scan the same folder would be listed twice.
    for (auto& folder : m_snapshot.additionalStemsFolders) {
        const auto existing = FolderPaths::normalized(folder.path);
        if (existing && FolderPaths::samePath(QStringView(*existing), QStringView(*normalized))) {
            folder.path = *normalized;
            folder.bookmarkData = std::move(bookmark);
            AdditionalFolder updated = folder;
            saveNow();
            return updated;
        }
    }
    AdditionalFolder added { QUuid::createUuid(), *normalized, std::move(bookmark) };
    m_snapshot.additionalStemsFolders.append(added);
    saveNow();
    return added;
}

// An unknown id removes nothing but still writes the file.
void CorvaluneFolderRegistry::removeAdditionalFolder(const QUuid& id)
{
    m_snapshot.additionalStemsFolders.removeIf([&](const AdditionalFolder& folder) { return folder.id == id; });
    saveNow();
}

std::optional<CorvaluneFolderRegistry::Snapshot> CorvaluneFolderRegistry::replaceSnapshot(
    const Snapshot& refreshed, const Snapshot& expected)
{
    // `expected` is the snapshot the work started from. If a folder was added meanwhile, the
    // current snapshot differs and the refreshed copy, which lacks that folder, is refused. None
    // also comes back when the refreshed snapshot brings no change, so a returned value means
    // there is something new to save.
    if (!(m_snapshot == expected) || m_snapshot == refreshed) {
        return std::nullopt;
    }
    m_snapshot = refreshed;
    return m_snapshot;
}

// Takes the version now but writes in the background. A saveNow that follows gets a higher version
// and wins, whichever of the two writes runs first.
void CorvaluneFolderRegistry::saveAdoptedSnapshot(const Snapshot& snapshot)
{
    m_writer->enqueue(snapshot, m_writer->takeVersion());
}

QCoro::Task<> CorvaluneFolderRegistry::waitForPendingWrites()
{
    co_await m_writer->drain();
}

void CorvaluneFolderRegistry::saveNow()
{
    m_writer->writeNow(m_snapshot, m_writer->takeVersion());
}

// The bytes need not belong to the current snapshot; a renewal is stored only if some field there
// still holds them.
std::optional<QUrl> CorvaluneFolderRegistry::resolveBookmark(const QByteArray& data)
{
    auto resolved = resolveBookmarkData(data, bookmarks());
    if (!resolved) {
        return std::nullopt;
    }
    if (resolved->renewedBookmark) {
        renewBookmark(data, *resolved->renewedBookmark);
    }
    return resolved->url;
}

void CorvaluneFolderRegistry::renewBookmark(const QByteArray& oldData, const QByteArray& newData)
{
    // Editing a copy and comparing avoids a write when no field holds the old bytes or the renewed
    // bytes are the same.
    Snapshot renewed = m_snapshot;
    renewBookmarkInSnapshot(oldData, newData, renewed);
    if (renewed == m_snapshot) {
        return;
    }
    m_snapshot = std::move(renewed);
    saveNow();
}

// ---- operations on values --------------------------------------------------------------------

void CorvaluneFolderRegistry::save(const Snapshot& snapshot, const QUrl& fileURL)
{
    // Writes without the Writer, so neither its version order nor its copy of an unreadable file
    // applies.
    writeAndLog(snapshot, FolderPaths::path(fileURL));
}

std::optional<CorvaluneFolderRegistry::BookmarkDataResolution> CorvaluneFolderRegistry::resolveBookmarkData(
    const QByteArray& data, cvl::BookmarkBackend& bookmarks)
{
    cvl::BookmarkResolution resolution;
    try {
        resolution = bookmarks.resolveBookmark(data);
    } catch (const cvl::BookmarkError& error) {
        log()
            .error(u"[folder-registry] bookmark resolve failed"_s)
            .privateField(u"error"_s, error.localizedDescription());
        return std::nullopt;
    }
    std::optional<QByteArray> renewed;
    // A stale bookmark has still resolved, so its folder is used either way. The new one is made
    // from the path it resolved to; if that fails, the error is dropped, the old bookmark stays
    // stored and the next resolve that reports it stale tries again.
    if (resolution.isStale) {
        try {
            renewed = bookmarks.createBookmark(resolution.path);
        } catch (const cvl::BookmarkError&) {
        }
    }
    return BookmarkDataResolution { FolderPaths::fileURL(resolution.path), std::move(renewed) };
}

// Matches by bytes, not by field, so a bookmark held in several places is renewed in all of them:
// with output and stems both at A, renewing A to B changes both. A field without a bookmark never
// matches. The stored paths are not touched, even if the bookmark now resolves elsewhere.
void CorvaluneFolderRegistry::renewBookmarkInSnapshot(
    const QByteArray& oldData, const QByteArray& newData, Snapshot& snapshot)
{
    if (snapshot.outputFolderBookmark == oldData) {
        snapshot.outputFolderBookmark = newData;
    }
    if (snapshot.stemsFolderBookmark == oldData) {
        snapshot.stemsFolderBookmark = newData;
    }
    for (auto& folder : snapshot.additionalStemsFolders) {
        if (folder.bookmarkData == oldData) {
            folder.bookmarkData = newData;
        }
    }
}

namespace {

// Tries the bookmark first and falls back to the stored path. The flag in the result tells which
// one gave the folder: true for the bookmark, false for the plain path. The snapshot passed in is
// never changed; a renewal goes into a copy.
CorvaluneFolderRegistry::AccessResolution resolveOnSnapshot(const std::optional<QByteArray>& bookmark,
    const std::optional<QString>& path, const CorvaluneFolderRegistry::Snapshot& snapshot,
    cvl::BookmarkBackend& bookmarks)
{
    using Registry = CorvaluneFolderRegistry;
    if (bookmark) {
        if (auto resolved = Registry::resolveBookmarkData(*bookmark, bookmarks)) {
            std::optional<Registry::Snapshot> refreshed;
            if (resolved->renewedBookmark) {
                Registry::Snapshot copy = snapshot;
                Registry::renewBookmarkInSnapshot(*bookmark, *resolved->renewedBookmark, copy);
                // Renewal can return the same bytes; reporting that as a refresh would make adopt
                // save for nothing.
                if (!(copy == snapshot)) {
                    refreshed = std::move(copy);
                }
            }
            return { Registry::FolderAccessURL { resolved->url, true }, std::move(refreshed) };
        }
    }
    // Reached without a bookmark or when it did not resolve. A bookmark that failed stays in the
    // snapshot, so it is tried again at the next call.
    if (auto existing = Registry::existingDirectoryPath(path)) {
        return { Registry::FolderAccessURL { FolderPaths::fileURL(*existing), false }, std::nullopt };
    }
    return { std::nullopt, std::nullopt };
}

} // namespace

CorvaluneFolderRegistry::AccessResolution CorvaluneFolderRegistry::resolveAccessURL(
    FolderKey key, const Snapshot& snapshot, cvl::BookmarkBackend& bookmarks)
{
    return resolveOnSnapshot(bookmarkField(snapshot, key), pathField(snapshot, key), snapshot, bookmarks);
}

CorvaluneFolderRegistry::AccessResolution CorvaluneFolderRegistry::resolveAdditionalFolderAccessURL(
    const QUuid& id, const Snapshot& snapshot, cvl::BookmarkBackend& bookmarks)
{
    const AdditionalFolder* folder = findAdditional(snapshot, id);
    if (folder == nullptr) {
        return { std::nullopt, std::nullopt };
    }
    return resolveOnSnapshot(folder->bookmarkData, folder->path, snapshot, bookmarks);
}

CorvaluneFolderRegistry::PathResolution CorvaluneFolderRegistry::resolvedPath(
    FolderKey key, const Snapshot& snapshot, cvl::BookmarkBackend& bookmarks)
{
    // A refreshed snapshot is handed on, not stored: unless the caller adopts it, the renewed
    // bookmark is lost.
    auto [access, refreshed] = resolveAccessURL(key, snapshot, bookmarks);
    if (!access) {
        return { std::nullopt, std::move(refreshed) };
    }
    const QString path = FolderPaths::path(access->url);
    const auto normalized = FolderPaths::normalized(path);
    return { normalized.value_or(path), std::move(refreshed) };
}

std::optional<QString> CorvaluneFolderRegistry::existingDirectoryPath(const std::optional<QString>& path)
{
    if (!path) {
        return std::nullopt;
    }
    // The check holds only for the moment of the call; a path that names a file or a removed
    // folder gives none.
    auto normalized = FolderPaths::normalized(*path);
    if (!normalized || !FolderPaths::isExistingDirectory(*normalized)) {
        return std::nullopt;
    }
    return normalized;
}
