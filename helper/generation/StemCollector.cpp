#include "helper/generation/StemCollector.h"

#include "helper/generation/SpaceErrors.h"

#include "helper/generation/CarryProgress.h"
#include "helper/generation/CarrySpace.h"
#include "helper/generation/ProjectClaim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// Kept well inside Windows' 260-character paths: the project folder's own path comes first.
constexpr qsizetype longestFolderName = 48;
constexpr qsizetype longestFileName = 64;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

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

// Why carrying `source` failed with `error`, the project folder's output folder named.
EngineFailure carryFailure(const QString& projectFolder, const QString& source, int error)
{
    const QString outputFolder = QFileInfo(projectFolder).absolutePath();
    if (spaceError(error)) {
        return diskFullFailure(outputFolder,
            u"the stems could not be carried into the project (at %1)"_s.arg(QFileInfo(source).fileName()),
            std::nullopt, { { u"stem_path"_s, source } });
    }
    return jobFailure(u"samples_not_collected"_s,
        u"The stem %1 could not be carried into the project: %2. Nothing was kept."_s.arg(
            QDir::toNativeSeparators(source), systemReason(error)),
        { { u"output_path"_s, outputFolder }, { u"stem_path"_s, source } });
}

} // namespace

StemCollector::StemCollector(QString projectFolder, CollectorFileSystem& fileSystem)
    : StemCollector(std::move(projectFolder), CarryJob {}, fileSystem)
{
}

StemCollector::StemCollector(QString projectFolder, CarryJob job, CollectorFileSystem& fileSystem)
    : projectFolder_(QDir::cleanPath(QFileInfo(projectFolder).absoluteFilePath()))
    , fs_(fileSystem)
    , placer_(fileSystem)
    , names_(projectFolder_, [this](const QString& relative) { return leftovers_.holds(relative); })
    , jobID_(ProjectClaim::plainJobID(job.jobID) ? job.jobID : QUuid::createUuid().toString(QUuid::Id128))
{
    if (ProjectClaim::plainJobID(job.previousJob)) {
        previousStaging_ = encoded(projectFolder_ + u'/' + QLatin1String(stagingPrefix) + job.previousJob);
        leftovers_ = readCarryRecord(projectFolder_, previousStaging_);
    }
}

QString StemCollector::stagingFolder() const
{
    return projectFolder_ + u'/' + QLatin1String(stagingPrefix) + jobID_;
}

qint64 StemCollector::carriedSize(const Entry& entry, const struct stat& source) const
{
    return entry.decoded ? decodedWavBytes(*entry.decoded) : static_cast<qint64>(source.st_size);
}

// ---- Naming and reserving ---------------------------------------------------------------------

QString StemCollector::reserveFolder(const QString& wanted)
{
    return names_.unique(QString::fromLatin1(importedFolder), wanted, longestFolderName, u"Song"_s, false);
}

QString StemCollector::reserve(const QString& folder, const QString& source, const QString& fileName)
{
    const QString parent = QString::fromLatin1(importedFolder) + u'/' + folder;
    const QString relative = parent + u'/' + names_.unique(parent, fileName, longestFileName, u"Audio"_s, true);
    placeOfSource_.emplace(source, entries_.size());
    entries_.push_back({ { relative, std::nullopt }, source });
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

// ---- References to the carried files ------------------------------------------------------------

void StemCollector::pointClipsAt(LiveSetDocument& document) const
{
    cvl::helper::pointClipsAt(document, projectFolder_, [this](const QString& source) -> const CarriedPlace* {
        const auto place = placeOfSource_.find(source);
        return place == placeOfSource_.end() ? nullptr : &entries_[place->second];
    });
}

void StemCollector::carryTemplateSamples(
    LiveSetElement& root, const QString& templateProject, const QString& templateName)
{
    const QDir from(templateProject);
    const auto place = [&](const QString& source) {
        if (templateFolder_.isEmpty()) {
            templateFolder_ = reserveFolder(QFileInfo(templateName).completeBaseName());
        }
        return reserveFile(templateFolder_, source);
    };
    forEachSampleReference(
        root, [&](LiveSetElement& fileRef) { carryTemplateReference(fileRef, from, projectFolder_, place, missing_); });
}

// ---- The carry ------------------------------------------------------------------------------------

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
    auto target = carryTarget(projectFolder_);
    if (EngineFailure* failure = std::get_if<EngineFailure>(&target)) {
        return std::move(*failure);
    }
    std::vector<struct stat> sources(entries_.size());
    if (auto failure = statSources(sources)) {
        return failure;
    }
    const std::vector<bool> reuse = settleLeftovers(sources);
    std::vector<CarriedFile> files;
    files.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        files.push_back({ entries_[i].source, sources[i], carriedSize(entries_[i], sources[i]),
            entries_[i].decoded.has_value(), reuse[i] });
    }
    if (auto failure
        = checkCarrySpace(std::get<CarryTarget>(target), files, QFileInfo(projectFolder_).absolutePath(), fs_)) {
        return failure;
    }
    return placeAll(reporter, sources, reuse);
}

std::optional<EngineFailure> StemCollector::statSources(std::vector<struct stat>& sources) const
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (::stat(encoded(entries_[i].source).constData(), &sources[i]) != 0) {
            return carryFailure(projectFolder_, entries_[i].source, errno);
        }
        if (!S_ISREG(sources[i].st_mode)) {
            return carryFailure(projectFolder_, entries_[i].source, EINVAL);
        }
    }
    return std::nullopt;
}

std::optional<EngineFailure> StemCollector::placeAll(
    const BuildReporter& reporter, const std::vector<struct stat>& sources, const std::vector<bool>& reuse)
{
    const int total = static_cast<int>(entries_.size());
    qint64 bytesTotal = 0;
    for (const struct stat& source : sources) {
        bytesTotal += source.st_size;
    }
    CarryProgress progress(reporter, total, bytesTotal);
    progress.start();
    const auto fail = [&](EngineFailure failure) {
        discard();
        return std::optional<EngineFailure>(std::move(failure));
    };
    if (auto failure = prepareFolders()) {
        return fail(std::move(*failure));
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (reporter.shouldStop && reporter.shouldStop()) {
            stopped_ = true;
            discard();
            return EngineFailure {};
        }
        if (reuse[i]) {
            madeFiles_.push_back(encoded(projectFolder_ + u'/' + entries_[i].relative));
            ++counts_.reused;
            progress.fileDone(sources[i].st_size);
            continue;
        }
        if (auto failure = entries_[i].decoded ? placeDecoded(entries_[i], sources[i], progress)
                                               : placeOne(entries_[i], sources[i], progress)) {
            return fail(std::move(*failure));
        }
    }
    counts_.files = total;
    return std::nullopt;
}

std::optional<EngineFailure> StemCollector::placeOne(
    const Entry& entry, const struct stat& known, CarryProgress& progress)
{
    const FilePlacer::Outcome placed
        = placer_.place({ entry.source, encoded(projectFolder_ + u'/' + entry.relative), staging_, known }, madeFiles_,
            [&](qint64 bytes) { progress.copied(bytes); });
    if (placed.error != 0) {
        return carryFailure(projectFolder_, entry.source, placed.error);
    }
    switch (placed.way) {
    case FilePlacer::Way::cloned:
        ++counts_.cloned;
        break;
    case FilePlacer::Way::linked:
        ++counts_.linked;
        break;
    case FilePlacer::Way::copied:
        ++counts_.copied;
        break;
    }
    counts_.bytesCopied += placed.bytesCopied;
    progress.fileDone(placed.size);
    return std::nullopt;
}

std::optional<EngineFailure> StemCollector::placeDecoded(
    const Entry& entry, const struct stat& known, CarryProgress& progress)
{
    const auto failure = [&](int error) { return carryFailure(projectFolder_, entry.source, error); };
    const QByteArray partial = placer_.partialIn(staging_);
    const int out = ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        return failure(errno);
    }
    madeFiles_.push_back(partial);
    const DecodeResult decoded = decodeToWav(
        entry.source, *entry.decoded,
        [&](const char* bytes, qsizetype length) { return writeAll(fs_, out, bytes, static_cast<size_t>(length)); },
        [&](qint64) {
            progress.copied(0);
            return true;
        });
    if (decoded.writeError != 0) {
        ::close(out);
        return failure(decoded.writeError);
    }
    if (const int error
        = publishPlacedFile(out, known, partial, encoded(projectFolder_ + u'/' + entry.relative), madeFiles_)) {
        return failure(error);
    }
    if (!decoded.problem.isEmpty()) {
        for (ForLive& stem : forLive_) {
            stem.problem = stem.source == entry.source ? decoded.problem : stem.problem;
        }
    }
    ++counts_.decoded;
    progress.fileDone(known.st_size);
    return std::nullopt;
}

// ---- Folders, the staging folder and the record ------------------------------------------------

std::optional<EngineFailure> StemCollector::prepareFolders()
{
    if (auto failure = openStaging()) {
        return failure;
    }
    std::set<QString> folders;
    for (const Entry& entry : entries_) {
        const QString folder = entry.relative.section(u'/', 0, -2);
        if (folders.insert(folder).second) {
            if (auto failure = makeFolder(folder)) {
                return failure;
            }
        }
    }
    return writeRecord();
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
            return diskFullFailure(QFileInfo(projectFolder_).absolutePath(),
                u"the project's folders for the stems could not be made"_s);
        }
        return jobFailure(u"output_folder_unwritable"_s,
            u"The output folder cannot be written: %1 (%2)."_s.arg(QDir::toNativeSeparators(path), systemReason(error)),
            { { u"output_path"_s, QFileInfo(projectFolder_).absolutePath() } });
    }
    return std::nullopt;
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

std::optional<EngineFailure> StemCollector::writeRecord()
{
    QStringList folders;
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
    std::vector<CarryRecordFile> files;
    files.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        files.push_back({ entry.relative, entry.source,
            entry.decoded ? std::optional(decodedWavBytes(*entry.decoded)) : std::nullopt });
    }
    const int error = writeCarryRecord(fs_, staging_ + '/' + QByteArray(recordName), folders, files);
    if (error == 0) {
        return std::nullopt;
    }
    const QString outputFolder = QFileInfo(projectFolder_).absolutePath();
    if (spaceError(error)) {
        return diskFullFailure(outputFolder, u"the list of the stems to carry could not be written"_s);
    }
    return jobFailure(u"samples_not_collected"_s,
        u"The list of the stems to carry could not be written in %1: %2. Nothing was kept."_s.arg(
            QDir::toNativeSeparators(projectFolder_), systemReason(error)),
        { { u"output_path"_s, outputFolder } });
}

std::vector<bool> StemCollector::settleLeftovers(const std::vector<struct stat>& sources)
{
    std::vector<bool> reuse(entries_.size(), false);
    // The copies the carry was still writing go with its staging folder.
    if (!previousStaging_.isEmpty()) {
        clearStaging(previousStaging_);
        previousStaging_.clear();
    }
    if (leftovers_.files.empty() && leftovers_.folders.empty()) {
        return reuse;
    }
    std::set<QString> kept;
    std::set<QString> usedFolders;
    for (size_t i = 0; i < entries_.size(); ++i) {
        addHoldingFolders(entries_[i].relative, usedFolders);
        const auto left = leftovers_.files.find(entries_[i].relative);
        if (left == leftovers_.files.end()) {
            continue;
        }
        const CarryLeftovers::File& file = left->second;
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
    dropLeftovers(kept, usedFolders);
    return reuse;
}

void StemCollector::dropLeftovers(const std::set<QString>& kept, const std::set<QString>& usedFolders)
{
    // Whole copies this set does not want go.
    for (const auto& [relative, file] : leftovers_.files) {
        if (kept.count(relative) == 0) {
            removeLeftover(projectFolder_, relative, file);
        }
    }
    leftovers_.files.clear();
    // Folders the carry made that this one does not use go when empty (deepest first); the rest
    // are this carry's own, removed with it when it fails.
    for (auto folder = leftovers_.folders.rbegin(); folder != leftovers_.folders.rend(); ++folder) {
        if (usedFolders.count(*folder) == 0) {
            ::rmdir(encoded(projectFolder_ + u'/' + *folder).constData());
        }
    }
    for (const QString& folder : leftovers_.folders) {
        if (usedFolders.count(folder) != 0) {
            madeFolders_.push_back(encoded(folder.isEmpty() ? projectFolder_ : projectFolder_ + u'/' + folder));
        }
    }
    leftovers_.folders.clear();
}

void StemCollector::discard()
{
    for (auto file = madeFiles_.rbegin(); file != madeFiles_.rend(); ++file) {
        ::unlink(file->constData());
    }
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

void StemCollector::finish()
{
    if (!staging_.isEmpty()) {
        clearStaging(staging_);
        staging_.clear();
    }
    madeFiles_.clear();
    madeFolders_.clear();
}

void StemCollector::adoptFinished()
{
    counts_.files = static_cast<int>(entries_.size());
    counts_.reused = counts_.files;
    leftovers_ = {};
    if (!previousStaging_.isEmpty()) {
        clearStaging(previousStaging_);
        previousStaging_.clear();
    }
    finish();
}

// ---- What the result and the log say -----------------------------------------------------------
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
        { u"reused"_s, counts_.reused }, { u"decoded"_s, counts_.decoded },
        { u"bytes_copied"_s, counts_.bytesCopied } };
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
        issues.append(QJsonObject { { u"reason"_s, reason }, { u"song"_s, stem.song }, { u"stem_path"_s, stem.source },
            { u"message"_s, message } });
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
                           .arg(carrySizeText(counts_.bytesCopied));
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
