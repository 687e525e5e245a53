#include "helper/generation/StemCollector.h"

#include "helper/generation/ProjectClaim.h"
#include "helper/generation/SpaceErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// Kept well inside Windows' 260-character paths: the project folder's own path comes first.
constexpr qsizetype longestFolderName = 48;
constexpr qsizetype longestFileName = 64;
// Room left beside the stems for the set itself and the file system's own bookkeeping.
constexpr quint64 headroomBytes = 16ull << 20;
constexpr size_t copyChunk = 64u << 20;
// Progress is told about fifty times over a collection, and at least every this many bytes copied.
constexpr int progressSteps = 50;
constexpr qint64 progressBytes = 256ll << 20;
// A carry's note lists a few hundred files; far beyond this it is no note of ours.
constexpr qint64 longestJournal = qint64(16) << 20;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// Windows gives these names to devices, whatever extension follows them.
bool windowsDeviceName(const QString& name)
{
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList fixed { u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s, u"CONIN$"_s, u"CONOUT$"_s };
    if (fixed.contains(stem)) {
        return true;
    }
    if (stem.size() == 4 && (stem.startsWith(u"COM"_s) || stem.startsWith(u"LPT"_s))) {
        const QChar n = stem.at(3);
        return (n >= u'0' && n <= u'9') || n == u'\u00B9' || n == u'\u00B2' || n == u'\u00B3';
    }
    return false;
}

// At most `length` UTF-16 units, cut between whole characters (an accent stays with its letter).
QString cutToLength(const QString& text, qsizetype length)
{
    if (text.size() <= length) {
        return text;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0 && at <= length; at = graphemes.toNextBoundary()) {
        cut = at;
    }
    return text.left(cut);
}

// Windows drops trailing dots and spaces from a name; the name would no longer be the one written.
QString trimmedForWindows(QString text)
{
    while (!text.isEmpty() && (text.endsWith(u'.') || text.at(text.size() - 1).isSpace())) {
        text.chop(1);
    }
    while (!text.isEmpty() && text.at(0).isSpace()) {
        text.remove(0, 1);
    }
    return text;
}

// Two names one file system of the three would take for the same: case and normalisation blind.
QString nameKey(const QString& name)
{
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// A path below the project folder made of plain steps: none empty, "." or "..", none holding a
// separator, so that it names nothing outside.
bool plainRelativePath(const QString& relative)
{
    if (relative.isEmpty()) {
        return false;
    }
    for (const QString& step : relative.split(u'/')) {
        if (step.isEmpty() || step == u"."_s || step == u".."_s || step.contains(u'\\') || step.contains(QChar(0))) {
            return false;
        }
    }
    return true;
}

} // namespace

int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) {
        return error;
    }
    // A file system without it: a link fails as well where the name is taken.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    error = errno;
    if (error == EEXIST) {
        return error;
    }
    // Nor hard links (FAT, exFAT): the name looked at first.
    struct stat there { };
    if (::lstat(to.constData(), &there) == 0) {
        return EEXIST;
    }
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

namespace {

// Every folder that holds `relative` (a file's path in the project), up to the project folder ("").
void addHoldingFolders(const QString& relative, std::set<QString>& folders)
{
    QString folder = relative;
    while (!folder.isEmpty()) {
        const qsizetype slash = folder.lastIndexOf(u'/');
        folder = slash < 0 ? QString() : folder.left(slash);
        folders.insert(folder);
    }
}

// Why placing `source` failed with `error`, the project folder's output folder named.
EngineFailure carryFailure(const QString& projectFolder, const QString& source, int error)
{
    const QString outputFolder = QFileInfo(projectFolder).absolutePath();
    if (spaceError(error)) {
        return jobFailure(u"insufficient_disk_space"_s,
            u"The output folder ran out of space while the stems were carried into the project (at %1). "
            u"Nothing was kept."_s.arg(QFileInfo(source).fileName()),
            { { u"output_path"_s, outputFolder }, { u"stem_path"_s, source } });
    }
    return jobFailure(u"samples_not_collected"_s,
        u"The stem %1 could not be carried into the project: %2. Nothing was kept."_s.arg(
            QDir::toNativeSeparators(source), systemReason(error)),
        { { u"output_path"_s, outputFolder }, { u"stem_path"_s, source } });
}

// All of `length` bytes written through `fs`: 0 or an errno value.
int writeAll(CollectorFileSystem& fs, int to, const char* bytes, size_t length)
{
    for (size_t at = 0; at < length;) {
        const ssize_t put = fs.write(to, bytes + at, length - at);
        if (put == -EINTR) {
            continue;
        }
        if (put <= 0) {
            return put == 0 ? EIO : static_cast<int>(-put);
        }
        at += static_cast<size_t>(put);
    }
    return 0;
}

} // namespace

std::optional<CollectorFileSystem::Space> CollectorFileSystem::space(const QByteArray& path)
{
    struct statvfs info { };
    if (::statvfs(path.constData(), &info) != 0) {
        return std::nullopt;
    }
    Space out;
    out.freeBytes = static_cast<quint64>(info.f_bavail) * info.f_frsize;
    if (info.f_files != 0) {
        out.freeFiles = info.f_favail;
    }
    return out;
}

int CollectorFileSystem::clone(int from, int to)
{
    return ::ioctl(to, FICLONE, from) == 0 ? 0 : errno;
}

int CollectorFileSystem::link(const QByteArray& from, const QByteArray& to)
{
    // A stem that is a symbolic link is linked as the file it names: the link itself would point
    // back into the library.
    return ::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

ssize_t CollectorFileSystem::copyRange(int from, int to, size_t length)
{
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, length, 0);
    return copied < 0 ? -errno : copied;
}

ssize_t CollectorFileSystem::write(int to, const char* bytes, size_t length)
{
    const ssize_t written = ::write(to, bytes, length);
    return written < 0 ? -errno : written;
}

int CollectorFileSystem::rename(const QByteArray& from, const QByteArray& to)
{
    return renameNoReplace(from, to);
}

int CollectorFileSystem::makeFolder(const QByteArray& path)
{
    return ::mkdir(path.constData(), 0777) == 0 ? 0 : errno;
}

namespace {

std::atomic<CollectorFileSystem*> replacement { nullptr };

} // namespace

CollectorFileSystem& CollectorFileSystem::system()
{
    static CollectorFileSystem fileSystem;
    CollectorFileSystem* replaced = replacement.load();
    return replaced != nullptr ? *replaced : fileSystem;
}

ScopedCollectorFileSystem::ScopedCollectorFileSystem(CollectorFileSystem& fileSystem)
    : previous_(replacement.exchange(&fileSystem))
{
}

ScopedCollectorFileSystem::~ScopedCollectorFileSystem()
{
    replacement.store(previous_);
}

QString portableFileName(const QString& wanted, qsizetype maxLength, const QString& fallback, bool keepExtension)
{
    QString name;
    for (const QChar c : wanted.normalized(QString::NormalizationForm_C)) {
        static const QString reserved = u"<>:\"/\\|?*"_s;
        if (reserved.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            name.append(u'_');
        } else {
            name.append(c);
        }
    }
    name = trimmedForWindows(name);
    // A leading dot hides a file on macOS and Linux.
    while (name.startsWith(u'.')) {
        name.remove(0, 1);
    }
    name = trimmedForWindows(name);
    QString extension;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (keepExtension && dot > 0 && name.size() - dot <= 10) {
        extension = name.mid(dot);
        name = trimmedForWindows(name.left(dot));
    }
    if (name.isEmpty()) {
        name = fallback;
    }
    if (windowsDeviceName(name)) {
        name.append(u'_');
    }
    name = trimmedForWindows(cutToLength(name, std::max<qsizetype>(1, maxLength - extension.size())));
    if (name.isEmpty() || windowsDeviceName(name)) {
        name = fallback;
    }
    return name + extension;
}

StemCollector::StemCollector(QString projectFolder, CollectorFileSystem& fileSystem)
    : StemCollector(std::move(projectFolder), CarryJob {}, fileSystem)
{
}

StemCollector::StemCollector(QString projectFolder, CarryJob job, CollectorFileSystem& fileSystem)
    : projectFolder_(QDir::cleanPath(QFileInfo(projectFolder).absoluteFilePath()))
    , fs_(fileSystem)
    , jobID_(ProjectClaim::plainJobID(job.jobID) ? job.jobID : QUuid::createUuid().toString(QUuid::Id128))
{
    if (ProjectClaim::plainJobID(job.previousJob)) {
        previousStaging_ = encoded(projectFolder_ + u'/' + QLatin1String(stagingPrefix) + job.previousJob);
        readLeftovers();
    }
}

QString StemCollector::stagingFolder() const
{
    return projectFolder_ + u'/' + QLatin1String(stagingPrefix) + jobID_;
}

void StemCollector::clearStaging(const QByteArray& folder)
{
    QDir dir(QFile::decodeName(folder));
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray path = folder + '/' + encoded(name);
        struct stat info { };
        if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode)) {
            ::unlink(path.constData());
        }
    }
    ::rmdir(folder.constData());
}

void StemCollector::readLeftovers()
{
    struct stat staging { };
    if (::lstat(previousStaging_.constData(), &staging) != 0 || !S_ISDIR(staging.st_mode)) {
        return;
    }
    const QByteArray path = previousStaging_ + '/' + QByteArray(recordName);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    QByteArray bytes;
    struct stat info { };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= longestJournal) {
        bytes.resize(static_cast<qsizetype>(info.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += n;
        }
        bytes.truncate(got);
    }
    ::close(fd);
    const QJsonObject note = QJsonDocument::fromJson(bytes).object();
    // Where each listed path leads, symbolic links followed, must be where it says: in the project.
    const QString project = QFileInfo(projectFolder_).canonicalFilePath();
    if (note.isEmpty() || project.isEmpty()) {
        return;
    }
    const auto leadsWhereItSays = [&](const QString& relative) {
        const QString at = relative.isEmpty() ? projectFolder_ : projectFolder_ + u'/' + relative;
        return QFileInfo(at).canonicalFilePath() == (relative.isEmpty() ? project : project + u'/' + relative);
    };
    for (const QJsonValue& value : note.value(u"folders"_s).toArray()) {
        const QString relative = value.toString();
        struct stat folder { };
        if ((relative.isEmpty() || plainRelativePath(relative))
            && ::lstat(encoded(relative.isEmpty() ? projectFolder_ : projectFolder_ + u'/' + relative).constData(), &folder)
                == 0
            && S_ISDIR(folder.st_mode) && leadsWhereItSays(relative)) {
            leftoverFolders_.insert(relative);
        }
    }
    const QString imported = QLatin1String(importedFolder) + u'/';
    const auto plainFile = [&](const QString& relative, struct stat& file) {
        return ::lstat(encoded(projectFolder_ + u'/' + relative).constData(), &file) == 0 && S_ISREG(file.st_mode)
            && leadsWhereItSays(relative);
    };
    for (const QJsonValue& value : note.value(u"files"_s).toArray()) {
        const QString relative = value.toObject().value(u"path"_s).toString();
        const QString source = value.toObject().value(u"source"_s).toString();
        const qint64 notedSize = value.toObject().value(u"size"_s).toInteger(-1);
        if (!relative.startsWith(imported) || !plainRelativePath(relative)) {
            continue;
        }
        struct stat file { };
        // A file under its own name is the carry's only while it is still the stem it was carried
        // from (a hard link to it, or a copy of its size, or its WAV's, and its time): one changed
        // since is the user's, and stays as any file of theirs.
        struct stat stem { };
        if (!plainFile(relative, file) || source.isEmpty() || ::stat(encoded(source).constData(), &stem) != 0) {
            continue;
        }
        const bool sameFile = file.st_dev == stem.st_dev && file.st_ino == stem.st_ino;
        const bool wholeCopy = file.st_size == (notedSize >= 0 ? notedSize : stem.st_size)
            && file.st_mtim.tv_sec == stem.st_mtim.tv_sec && file.st_mtim.tv_nsec == stem.st_mtim.tv_nsec;
        if (sameFile || wholeCopy) {
            leftoverFiles_[relative] = { source, file.st_dev, file.st_ino, file.st_size, file.st_mtim };
        }
    }
}

qint64 StemCollector::carriedSize(const Entry& entry, const struct stat& source) const
{
    return entry.decoded ? decodedWavBytes(*entry.decoded) : static_cast<qint64>(source.st_size);
}

std::vector<bool> StemCollector::settleLeftovers(const std::vector<struct stat>& sources)
{
    std::vector<bool> reuse(entries_.size(), false);
    // The copies the carry was still writing go with its staging folder.
    if (!previousStaging_.isEmpty()) {
        clearStaging(previousStaging_);
        previousStaging_.clear();
    }
    if (leftoverFiles_.empty() && leftoverFolders_.empty()) {
        return reuse;
    }
    std::set<QString> kept;
    std::set<QString> usedFolders;
    for (size_t i = 0; i < entries_.size(); ++i) {
        addHoldingFolders(entries_[i].relative, usedFolders);
        const auto left = leftoverFiles_.find(entries_[i].relative);
        if (left == leftoverFiles_.end()) {
            continue;
        }
        const Leftover& file = left->second;
        const struct stat& source = sources[i];
        // The stem itself (a hard link), or a whole copy of this very stem (or of its WAV).
        const bool sameFile = !entries_[i].decoded && file.device == source.st_dev && file.inode == source.st_ino;
        const bool wholeCopy = file.source == entries_[i].source && file.size == carriedSize(entries_[i], source)
            && file.modified.tv_sec == source.st_mtim.tv_sec && file.modified.tv_nsec == source.st_mtim.tv_nsec;
        if (sameFile || wholeCopy) {
            reuse[i] = true;
            kept.insert(left->first);
        }
    }
    // Whole copies this set does not want go; each only while it is still the
    // file the note led to, not one put there since.
    const auto remove = [this](const QString& relative, const Leftover& file) {
        const QByteArray path = encoded(projectFolder_ + u'/' + relative);
        struct stat now { };
        if (::lstat(path.constData(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == file.device
            && now.st_ino == file.inode) {
            ::unlink(path.constData());
        }
    };
    for (const auto& [relative, file] : leftoverFiles_) {
        if (kept.count(relative) == 0) {
            remove(relative, file);
        }
    }
    leftoverFiles_.clear();
    // Folders the carry made that this one does not use go when empty (deepest first); the rest
    // are this carry's own, removed with it when it fails.
    for (auto folder = leftoverFolders_.rbegin(); folder != leftoverFolders_.rend(); ++folder) {
        if (usedFolders.count(*folder) == 0) {
            ::rmdir(encoded(projectFolder_ + u'/' + *folder).constData());
        }
    }
    for (const QString& folder : leftoverFolders_) {
        if (usedFolders.count(folder) != 0) {
            madeFolders_.push_back(encoded(folder.isEmpty() ? projectFolder_ : projectFolder_ + u'/' + folder));
        }
    }
    leftoverFolders_.clear();
    return reuse;
}

void StemCollector::writeJournal()
{
    QJsonArray folders;
    const QByteArray project = encoded(projectFolder_);
    for (const QByteArray& folder : madeFolders_) {
        if (folder == staging_) {
            continue; // it goes whole
        }
        if (folder == project) {
            folders.append(QString());
        } else if (folder.startsWith(project + '/')) {
            folders.append(QFile::decodeName(folder.mid(project.size() + 1)));
        }
    }
    QJsonArray files;
    for (const Entry& entry : entries_) {
        QJsonObject file { { u"path"_s, entry.relative }, { u"source"_s, entry.source } };
        if (entry.decoded) {
            file.insert(u"size"_s, decodedWavBytes(*entry.decoded)); // not the stem's: its WAV's
        }
        files.append(file);
    }
    const QByteArray note
        = QJsonDocument(QJsonObject { { u"folders"_s, folders }, { u"files"_s, files } }).toJson(QJsonDocument::Compact);
    const QByteArray path = staging_ + '/' + QByteArray(recordName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return; // without its record a carry cut off is carried again in full: no worse than that
    }
    journal_ = path;
    qsizetype put = 0;
    while (put < note.size()) {
        const ssize_t n = ::write(fd, note.constData() + put, static_cast<size_t>(note.size() - put));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        put += n;
    }
    ::close(fd);
}

void StemCollector::finish()
{
    if (!staging_.isEmpty()) {
        clearStaging(staging_);
        staging_.clear();
    }
    journal_.clear();
    madeFiles_.clear();
    madeFolders_.clear();
}

void StemCollector::adoptFinished()
{
    counts_.files = static_cast<int>(entries_.size());
    counts_.reused = counts_.files;
    leftoverFiles_.clear();
    leftoverFolders_.clear();
    if (!previousStaging_.isEmpty()) {
        clearStaging(previousStaging_);
        previousStaging_.clear();
    }
    finish();
}

std::optional<EngineFailure> StemCollector::openStaging()
{
    if (!staging_.isEmpty()) {
        return std::nullopt;
    }
    const QString name = QLatin1String(stagingPrefix) + jobID_;
    if (auto failure = makeFolder(name)) {
        return failure;
    }
    staging_ = encoded(projectFolder_ + u'/' + name);
    // Made just now, or left by this very job before a relaunch (its leftovers were read first).
    if (std::find(madeFolders_.begin(), madeFolders_.end(), staging_) == madeFolders_.end()) {
        madeFolders_.push_back(staging_);
    }
    return std::nullopt;
}

bool StemCollector::takeName(const QString& parentKey, const QString& name)
{
    return takenKeys_.insert(parentKey + u'/' + nameKey(name)).second;
}

QString StemCollector::uniqueName(
    const QString& parent, const QString& wanted, qsizetype maxLength, const QString& fallback, bool isFile)
{
    const QString base = portableFileName(wanted, maxLength, fallback, isFile);
    const qsizetype dot = isFile ? base.lastIndexOf(u'.') : -1;
    const QString stem = dot > 0 ? base.left(dot) : base;
    const QString extension = dot > 0 ? base.mid(dot) : QString();
    const QString parentKey = nameKey(parent);
    // Names already in a project folder that was there before are taken as well, case-blind.
    if (scannedFolders_.insert(parentKey).second) {
        const QDir existing(projectFolder_ + u'/' + parent);
        for (const QString& name :
            existing.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            // What a carry that was cut off left is this carry's to take again.
            const QString relative = parent + u'/' + name;
            if (leftoverFiles_.count(relative) == 0 && leftoverFolders_.count(relative) == 0) {
                takeName(parentKey, name);
            }
        }
    }
    for (int n = 1;; ++n) {
        QString candidate = base;
        if (n > 1) {
            const QString suffix = u" (%1)"_s.arg(n);
            candidate = trimmedForWindows(cutToLength(stem, maxLength - suffix.size() - extension.size())) + suffix
                + extension;
        }
        if (takeName(parentKey, candidate)) {
            return candidate;
        }
    }
}

QString StemCollector::reserveFolder(const QString& wanted)
{
    return uniqueName(QString::fromLatin1(importedFolder), wanted, longestFolderName, u"Song"_s, false);
}

QString StemCollector::reserve(const QString& folder, const QString& source, const QString& fileName)
{
    const QString parent = QString::fromLatin1(importedFolder) + u'/' + folder;
    const QString relative = parent + u'/' + uniqueName(parent, fileName, longestFileName, u"Audio"_s, true);
    placeOfSource_.emplace(source, entries_.size());
    entries_.push_back({ source, relative, std::nullopt });
    return relative;
}

QString StemCollector::reserveFile(const QString& folder, const QString& sourcePath)
{
    const QString source = QFileInfo(sourcePath).absoluteFilePath();
    if (const auto known = placeOfSource_.find(source); known != placeOfSource_.end()) {
        return entries_[known->second].relative;
    }
    return reserve(folder, source, QFileInfo(source).fileName());
}

void StemCollector::reserveStem(
    const QString& folder, const QString& song, const InspectedStem& stem, LiveRelease playsIn)
{
    const QString source = QFileInfo(stem.path).absoluteFilePath();
    if (placeOfSource_.count(source) != 0) {
        return;
    }
    LiveCarry carry = liveCarry(stem.info, QFileInfo(source).fileName(), playsIn);
    std::optional<DecodedWav> wav;
    QString problem;
    if (carry.kind == LiveCarry::Kind::decoded) {
        wav = planDecodedWav(source, stem.info, problem);
        if (!wav) {
            carry.kind = LiveCarry::Kind::asIs;
            carry.fileName = QFileInfo(source).fileName();
        }
    }
    const QString relative = reserve(folder, source, carry.fileName);
    entries_.back().decoded = wav;
    if (!carry.reason.isEmpty()) {
        forLive_.push_back({ song, source, relative, carry.kind, carry.reason, problem });
    }
}

void StemCollector::reserveSongs(const BuildPlan& spec, const std::vector<InspectedSong>& songs, LiveRelease playsIn)
{
    for (size_t index = 0; index < songs.size() && index < spec.songs.size(); ++index) {
        if (songs[index].readable.empty()) {
            continue;
        }
        const QString title = spec.songs[index].title.trimmed();
        const QString folder = reserveFolder(title.isEmpty() ? u"Song %1"_s.arg(index + 1) : title);
        for (const InspectedStem& stem : songs[index].readable) {
            reserveStem(folder, spec.songs[index].title, stem, playsIn);
        }
    }
}

void StemCollector::pointClipsAt(LiveSetDocument& document) const
{
    for (LiveSetAudioTrack& track : document.tracks) {
        for (LiveSetAudioClip& clip : track.clips) {
            const auto place = placeOfSource_.find(QFileInfo(clip.sample.absolutePath).absoluteFilePath());
            if (place == placeOfSource_.end()) {
                continue;
            }
            const Entry& entry = entries_[place->second];
            clip.sample.relativePath = entry.relative;
            clip.sample.absolutePath = projectFolder_ + u'/' + entry.relative;
            if (const std::optional<DecodedWav>& wav = entry.decoded) {
                clip.sample.fileSize = decodedWavBytes(*wav);
                clip.sample.frames = wav->frames;
                clip.sample.sampleRate = wav->sampleRate;
                clip.sample.channels = wav->channels;
                clip.sample.durationSeconds = double(wav->frames) / wav->sampleRate;
            }
        }
    }
}

void StemCollector::carryTemplateSamples(
    LiveSetElement& root, const QString& templateProject, const QString& templateName)
{
    const QDir from(templateProject);
    const auto carry = [&](LiveSetElement& fileRef) {
        // Live 10's file references (their relative path a list of folders) are left as they are.
        if (fileRef.child(u"Path"_s) == nullptr) {
            return;
        }
        const QString type = fileRef.value(u"RelativePathType"_s);
        const QString relative = fileRef.value(u"RelativePath"_s);
        const QString path = fileRef.value(u"Path"_s);
        // 3: inside the template's project; 1: outside it, reached with "../". Pack content and
        // Live's own resources are found by Live itself.
        if (type != u"3"_s && type != u"1"_s) {
            return;
        }
        QString source = relative.isEmpty() ? QString() : QDir::cleanPath(from.absoluteFilePath(relative));
        if (!QFileInfo(source).isFile() && type == u"1"_s && QFileInfo(path).isFile()) {
            source = path;
        }
        if (source.isEmpty() || !QFileInfo(source).isFile()) {
            missing_.append(relative.isEmpty() ? path : relative);
            if (!source.isEmpty()) {
                fileRef.setValue(u"RelativePath"_s, QDir(projectFolder_).relativeFilePath(source));
                fileRef.setValue(u"RelativePathType"_s, u"1"_s);
            }
            return;
        }
        if (templateFolder_.isEmpty()) {
            templateFolder_ = reserveFolder(QFileInfo(templateName).completeBaseName());
        }
        const QString placed = reserveFile(templateFolder_, source);
        fileRef.setValue(u"RelativePathType"_s, u"3"_s);
        fileRef.setValue(u"RelativePath"_s, placed);
        fileRef.setValue(u"Path"_s, projectFolder_ + u'/' + placed);
        fileRef.setValue(u"Type"_s, u"2"_s); // a POSIX path, as the writer marks the stems'
    };
    const std::function<void(LiveSetElement&)> walk = [&](LiveSetElement& node) {
        // Where an imported sample came from, kept by Live for its browser: not what the set plays.
        if (node.name == u"OriginalFileRef"_s) {
            return;
        }
        if (node.name == u"FileRef"_s) {
            carry(node);
            return;
        }
        for (LiveSetElement& child : node.children) {
            walk(child);
        }
    };
    walk(root);
}

std::optional<EngineFailure> StemCollector::makeFolder(const QString& relative)
{
    // The output folder too, when it is not there yet: the folders from the first missing one down.
    QStringList steps;
    QString path = projectFolder_;
    while (!QFileInfo::exists(path) && QFileInfo(path).absolutePath() != path) {
        steps.prepend(QFileInfo(path).fileName());
        path = QFileInfo(path).absolutePath();
    }
    steps += relative.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        path += (path.endsWith(u'/') ? u""_s : u"/"_s) + steps.at(i);
        const QByteArray name = encoded(path);
        const int error = fs_.makeFolder(name);
        if (error == 0) {
            madeFolders_.push_back(name);
            continue;
        }
        struct stat info { };
        if (error == EEXIST && ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        if (spaceError(error)) {
            return jobFailure(u"insufficient_disk_space"_s,
                u"The output folder ran out of space while the stems were carried into the project. Nothing was kept."_s,
                { { u"output_path"_s, QFileInfo(projectFolder_).absolutePath() } });
        }
        return jobFailure(u"output_folder_unwritable"_s,
            u"The output folder cannot be written: %1 (%2)."_s.arg(QDir::toNativeSeparators(path), systemReason(error)),
            { { u"output_path"_s, QFileInfo(projectFolder_).absolutePath() } });
    }
    return std::nullopt;
}

std::optional<EngineFailure> StemCollector::collect(const BuildReporter& reporter)
{
    stopped_ = false;
    if (entries_.empty()) {
        settleLeftovers({});
        if (auto failure = openStaging()) {
            discard();
            return failure;
        }
        return std::nullopt;
    }
    const QString outputFolder = QFileInfo(projectFolder_).absolutePath();
    const QJsonObject where { { u"output_path"_s, outputFolder } };
    const auto stemFailure = [&](const QString& source, int error) {
        return jobFailure(u"samples_not_collected"_s,
            u"The stem %1 could not be carried into the project: %2. Nothing was kept."_s.arg(
                QDir::toNativeSeparators(source), systemReason(error)),
            { { u"output_path"_s, outputFolder }, { u"stem_path"_s, source } });
    };

    // The space the copies take is known before anything is written. A file on the project's own
    // file system that may be linked takes none.
    QString existing = projectFolder_;
    while (!QFileInfo::exists(existing) && QFileInfo(existing).absolutePath() != existing) {
        existing = QFileInfo(existing).absolutePath();
    }
    struct stat target { };
    if (::stat(encoded(existing).constData(), &target) != 0) {
        return jobFailure(
            u"output_folder_unwritable"_s, u"The output folder cannot be read: %1."_s.arg(systemReason(errno)), where);
    }
    const long linkMax = ::pathconf(encoded(existing).constData(), _PC_LINK_MAX);
    qint64 bytesTotal = 0;
    quint64 bytesNeeded = headroomBytes;
    std::vector<struct stat> sources(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        struct stat& info = sources[i];
        if (::stat(encoded(entry.source).constData(), &info) != 0) {
            return stemFailure(entry.source, errno);
        }
        if (!S_ISREG(info.st_mode)) {
            return stemFailure(entry.source, EINVAL);
        }
        bytesTotal += info.st_size;
    }
    const std::vector<bool> reuse = settleLeftovers(sources);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        const struct stat& info = sources[i];
        if (reuse[i]) {
            continue;
        }
        const bool mayLink = !entry.decoded && info.st_dev == target.st_dev && linkMax > 1
            && (info.st_uid == ::geteuid() || ::access(encoded(entry.source).constData(), R_OK | W_OK) == 0);
        if (!mayLink) {
            const quint64 block = target.st_blksize > 0 ? static_cast<quint64>(target.st_blksize) : 4096;
            bytesNeeded += (static_cast<quint64>(carriedSize(entry, info)) + block - 1) / block * block;
        }
    }
    if (const auto space = fs_.space(encoded(existing))) {
        const quint64 filesNeeded = entries_.size() + 64;
        if (space->freeBytes < bytesNeeded || (space->freeFiles && *space->freeFiles < filesNeeded)) {
            QJsonObject details = where;
            details.insert(u"bytes_needed"_s, static_cast<qint64>(bytesNeeded));
            details.insert(u"bytes_free"_s, static_cast<qint64>(space->freeBytes));
            return jobFailure(u"insufficient_disk_space"_s,
                u"There is not enough free space in %1 to carry the stems into the project: %2 needed, %3 free. "
                u"Nothing was written."_s.arg(QDir::toNativeSeparators(outputFolder),
                    sizeText(static_cast<qint64>(bytesNeeded)), sizeText(static_cast<qint64>(space->freeBytes))),
                details);
        }
    }

    // Progress in words the app's progress card reads as the building stage.
    const int total = static_cast<int>(entries_.size());
    int done = 0;
    qint64 bytesDone = 0;
    int lastStep = -1;
    qint64 lastBytes = 0;
    const qint64 byteStep = std::max(bytesTotal / progressSteps, progressBytes);
    const auto tell = [&](bool force) {
        const int step = done * progressSteps / total;
        if (!reporter.progress || (!force && step == lastStep && bytesDone - lastBytes < byteStep)) {
            return;
        }
        lastStep = step;
        lastBytes = bytesDone;
        reporter.progress(u"Wiring the stems into the project folder: %1 of %2"_s.arg(done).arg(total),
            { { u"stage"_s, QString::fromUtf16(buildStage::collecting) }, { u"stems_carried"_s, done },
                { u"stems_total"_s, total }, { u"bytes_carried"_s, bytesDone }, { u"bytes_total"_s, bytesTotal } });
    };
    tell(true);

    const auto fail = [&](EngineFailure failure) {
        discard();
        return std::optional<EngineFailure>(std::move(failure));
    };
    if (auto failure = openStaging()) {
        return fail(std::move(*failure));
    }
    std::set<QString> folders;
    for (const Entry& entry : entries_) {
        const QString folder = entry.relative.section(u'/', 0, -2);
        if (folders.insert(folder).second) {
            if (auto failure = makeFolder(folder)) {
                return fail(std::move(*failure));
            }
        }
    }
    writeJournal();
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        if (reporter.shouldStop && reporter.shouldStop()) {
            stopped_ = true;
            discard();
            return EngineFailure {};
        }
        if (reuse[i]) {
            madeFiles_.push_back(encoded(projectFolder_ + u'/' + entry.relative));
            ++counts_.reused;
            bytesDone += sources[i].st_size;
            ++done;
            tell(done == total);
            continue;
        }
        const auto progressed = [&] { tell(false); };
        if (auto failure = entry.decoded ? placeDecoded(entry, sources[i], bytesDone, progressed)
                                         : place(entry, sources[i], bytesDone, progressed)) {
            return fail(std::move(*failure));
        }
        ++done;
        tell(done == total);
    }
    counts_.files = total;
    return std::nullopt;
}

std::optional<EngineFailure> StemCollector::place(
    const Entry& entry, const struct stat& known, qint64& bytesDone, const std::function<void()>& copied)
{
    const QByteArray source = encoded(entry.source);
    const QByteArray destination = encoded(projectFolder_ + u'/' + entry.relative);
    const auto failure = [&](int error) { return carryFailure(projectFolder_, entry.source, error); };

    // Once a file system has refused a reflink, a link needs no open file.
    const auto tryLink = [&](dev_t device) -> std::optional<std::optional<EngineFailure>> {
        struct stat before { };
        const bool watched = linkWatcher_ && ::stat(source.constData(), &before) == 0;
        const int error = fs_.link(source, destination);
        if (error == 0) {
            struct stat after { };
            if (watched && ::lstat(destination.constData(), &after) == 0) {
                linkWatcher_(entry.source, before, after);
            }
            madeFiles_.push_back(destination);
            ++counts_.linked;
            bytesDone += known.st_size;
            return std::optional<EngineFailure> {};
        }
        if (error == EXDEV) {
            noLink_.insert(device);
        } else if (error == EEXIST || spaceError(error)) {
            return failure(error);
        }
        return std::nullopt;
    };
    bool linkTried = false;
    if (noClone_.count(known.st_dev) != 0 && noLink_.count(known.st_dev) == 0) {
        linkTried = true;
        if (auto linked = tryLink(known.st_dev)) {
            return *linked;
        }
    }

    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return failure(errno);
    }
    const auto closeIn = std::unique_ptr<const int, void (*)(const int*)>(&in, [](const int* fd) { ::close(*fd); });
    struct stat info { };
    if (::fstat(in, &info) != 0) {
        return failure(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return failure(EINVAL);
    }
    const QByteArray partial = staging_ + '/' + QByteArray::number(partials_++) + ".carrying";
    const auto create = [&]() {
        const int fd = ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            madeFiles_.push_back(partial);
        }
        return fd;
    };
    const auto unmake = [&](int fd) {
        ::close(fd);
        ::unlink(partial.constData());
        madeFiles_.pop_back();
    };
    // The whole file under its own name.
    const auto publish = [&]() {
        const int error = renameNoReplace(partial, destination);
        if (error == 0) {
            madeFiles_.back() = destination;
        }
        return error;
    };
    // The copy keeps the stem's time, which the set records as the file's LastModDate.
    const std::array<timespec, 2> times { info.st_atim, info.st_mtim };

    if (noClone_.count(info.st_dev) == 0) {
        const int out = create();
        if (out < 0) {
            return failure(errno);
        }
        const int error = fs_.clone(in, out);
        if (error == 0) {
            ::futimens(out, times.data());
            if (::close(out) != 0) {
                return failure(errno);
            }
            if (const int published = publish()) {
                return failure(published);
            }
            ++counts_.cloned;
            bytesDone += info.st_size;
            return std::nullopt;
        }
        unmake(out);
        if (error == EOPNOTSUPP || error == ENOTTY || error == EXDEV || error == EINVAL || error == ENOSYS) {
            noClone_.insert(info.st_dev);
        }
    }
    if (!linkTried && noLink_.count(info.st_dev) == 0) {
        if (auto linked = tryLink(info.st_dev)) {
            return *linked;
        }
    }

    const int out = create();
    if (out < 0) {
        return failure(errno);
    }
    bool kernelCopy = true;
    bool anyCopied = false;
    std::unique_ptr<char[]> buffer;
    constexpr size_t bufferSize = 1u << 20;
    const qint64 bytesBefore = bytesDone;
    const auto stop = [&](int error) {
        ::close(out);
        return failure(error);
    };
    // Only the file's data is copied: a file with holes keeps them, as cp keeps them.
    off_t position = 0;
    while (position < info.st_size) {
        off_t data = ::lseek(in, position, SEEK_DATA);
        if (data < 0 && errno == ENXIO) {
            break; // a hole to the end
        }
        if (data < 0) {
            data = position; // a file system that cannot tell: all of it
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > info.st_size) {
            hole = info.st_size;
        }
        if (::lseek(in, data, SEEK_SET) < 0 || ::lseek(out, data, SEEK_SET) < 0) {
            return stop(errno);
        }
        while (data < hole) {
            const auto want = static_cast<size_t>(hole - data);
            ssize_t n = 0;
            if (kernelCopy) {
                n = fs_.copyRange(in, out, std::min(want, copyChunk));
                // Between two kinds of file system the kernel may not copy; nothing was copied then.
                if (n < 0 && !anyCopied && (n == -EXDEV || n == -EINVAL || n == -ENOSYS || n == -EOPNOTSUPP)) {
                    kernelCopy = false;
                    continue;
                }
            } else {
                if (!buffer) {
                    buffer = std::make_unique<char[]>(bufferSize);
                }
                n = ::read(in, buffer.get(), std::min(want, bufferSize));
                if (n < 0) {
                    n = -errno;
                } else if (const int error = writeAll(fs_, out, buffer.get(), static_cast<size_t>(n))) {
                    n = -error;
                }
            }
            if (n == -EINTR) {
                continue;
            }
            if (n < 0) {
                return stop(static_cast<int>(-n));
            }
            if (n == 0) {
                return stop(EIO); // the file ended before its size: it changed under us
            }
            anyCopied = true;
            data += n;
            bytesDone += n;
            counts_.bytesCopied += n;
            copied();
        }
        position = hole;
    }
    if (::ftruncate(out, info.st_size) != 0) {
        return stop(errno);
    }
    bytesDone = bytesBefore + info.st_size;
    ::futimens(out, times.data());
    if (::close(out) != 0) {
        return failure(errno);
    }
    if (const int published = publish()) {
        return failure(published);
    }
    ++counts_.copied;
    return std::nullopt;
}

std::optional<EngineFailure> StemCollector::placeDecoded(
    const Entry& entry, const struct stat& known, qint64& bytesDone, const std::function<void()>& progressed)
{
    const auto failure = [&](int error) { return carryFailure(projectFolder_, entry.source, error); };
    const QByteArray destination = encoded(projectFolder_ + u'/' + entry.relative);
    const QByteArray partial = staging_ + '/' + QByteArray::number(partials_++) + ".carrying";
    const int out = ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        return failure(errno);
    }
    madeFiles_.push_back(partial);
    const DecodeResult decoded = decodeToWav(
        entry.source, *entry.decoded,
        [&](const char* bytes, qsizetype length) { return writeAll(fs_, out, bytes, static_cast<size_t>(length)); },
        [&](qint64) {
            progressed();
            return true;
        });
    if (decoded.writeError != 0) {
        ::close(out);
        return failure(decoded.writeError);
    }
    // The WAV keeps the stem's time, which the set records as the file's LastModDate.
    const std::array<timespec, 2> times { known.st_atim, known.st_mtim };
    ::futimens(out, times.data());
    if (::close(out) != 0) {
        return failure(errno);
    }
    if (const int error = renameNoReplace(partial, destination)) {
        return failure(error);
    }
    madeFiles_.back() = destination;
    if (!decoded.problem.isEmpty()) {
        for (ForLive& stem : forLive_) {
            stem.problem = stem.source == entry.source ? decoded.problem : stem.problem;
        }
    }
    ++counts_.decoded;
    bytesDone += known.st_size;
    return std::nullopt;
}

void StemCollector::discard()
{
    for (auto file = madeFiles_.rbegin(); file != madeFiles_.rend(); ++file) {
        ::unlink(file->constData());
    }
    journal_.clear();
    if (!staging_.isEmpty()) {
        clearStaging(staging_);
        staging_.clear();
    }
    // A folder someone put a file into meanwhile is not empty and stays.
    for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder) {
        ::rmdir(folder->constData());
    }
    madeFiles_.clear();
    madeFolders_.clear();
}

namespace {

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

QJsonObject StemCollector::resultJson() const
{
    QJsonObject result { { u"folder"_s, QString::fromLatin1(importedFolder) }, { u"files"_s, counts_.files },
        { u"reflinked"_s, counts_.cloned }, { u"hard_linked"_s, counts_.linked }, { u"copied"_s, counts_.copied },
        { u"reused"_s, counts_.reused }, { u"decoded"_s, counts_.decoded }, { u"bytes_copied"_s, counts_.bytesCopied } };
    QJsonArray forLive;
    for (const ForLive& stem : forLive_) {
        static const std::map<LiveCarry::Kind, QString> changes { { LiveCarry::Kind::asIs, u"none"_s },
            { LiveCarry::Kind::renamed, u"renamed"_s }, { LiveCarry::Kind::decoded, u"decoded"_s },
            { LiveCarry::Kind::macOnly, u"none"_s } };
        QJsonObject entry { { u"stem_path"_s, stem.source }, { u"carried_as"_s, stem.relative },
            { u"change"_s, changes.at(stem.kind) }, { u"reason"_s, stem.reason } };
        if (!stem.problem.isEmpty()) {
            entry.insert(u"problem"_s, stem.problem);
        }
        forLive.append(entry);
    }
    if (!forLive.isEmpty()) {
        result.insert(u"carried_for_live"_s, forLive);
    }
    return result;
}

QJsonArray StemCollector::playbackIssues() const
{
    QJsonArray issues;
    for (const ForLive& stem : forLive_) {
        QString reason;
        QString message;
        if (stem.kind == LiveCarry::Kind::macOnly) {
            reason = u"macos_only_format"_s;
            message = u"%1: %2."_s.arg(fileName(stem.source), stem.reason);
        } else if (stem.kind == LiveCarry::Kind::asIs) {
            reason = u"unplayable_stem"_s;
            message = u"Live cannot play %1 (%2) and it could not be decoded: %3. It was carried as it is."_s.arg(
                fileName(stem.source), stem.reason, stem.problem);
        } else if (stem.kind == LiveCarry::Kind::decoded && !stem.problem.isEmpty()) {
            reason = u"partly_decoded"_s;
            message = u"%1 was decoded for Live only in part (%2): the rest of its clip is silent."_s.arg(
                fileName(stem.source), stem.problem);
        } else {
            continue;
        }
        issues.append(QJsonObject { { u"reason"_s, reason }, { u"song"_s, stem.song },
            { u"stem_path"_s, stem.source }, { u"message"_s, message } });
    }
    return issues;
}

void StemCollector::logWhatWasCarried(const BuildReporter& reporter) const
{
    if (!reporter.log) {
        return;
    }
    if (!entries_.empty()) {
        QString line = u"Carried %1 audio files into the project's %2: %3 reflinked, %4 hard-linked, %5 copied (%6)"_s
                           .arg(counts_.files)
                           .arg(QString::fromLatin1(importedFolder))
                           .arg(counts_.cloned)
                           .arg(counts_.linked)
                           .arg(counts_.copied)
                           .arg(sizeText(counts_.bytesCopied));
        if (counts_.decoded > 0) {
            line += u", %1 decoded into WAV files Live plays"_s.arg(counts_.decoded);
        }
        if (counts_.reused > 0) {
            line += u", %1 kept as a build that was cut off had carried them"_s.arg(counts_.reused);
        }
        reporter.log(line, resultJson());
    }
    for (const ForLive& stem : forLive_) {
        if (stem.kind == LiveCarry::Kind::decoded || stem.kind == LiveCarry::Kind::renamed) {
            reporter.log(u"Carried %1 as %2: %3"_s.arg(fileName(stem.source), fileName(stem.relative), stem.reason),
                { { u"stem_path"_s, stem.source } });
        }
    }
    for (const QJsonValue& issue : playbackIssues()) {
        reporter.log(issue.toObject().value(u"message"_s).toString(),
            { { u"stream"_s, u"stderr"_s }, { u"stem_path"_s, issue.toObject().value(u"stem_path"_s) } });
    }
    for (const QString& sample : missing_) {
        reporter.log(u"A sample of the template is missing and stays outside the project: %1"_s.arg(sample),
            { { u"stream"_s, u"stderr"_s } });
    }
}

} // namespace cvl::helper
