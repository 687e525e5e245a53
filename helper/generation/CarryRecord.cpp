#include "helper/generation/CarryRecord.h"

#include "helper/generation/CollectorFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// A carry's record lists a few hundred files; far beyond this it is no record of ours.
constexpr qint64 longestRecord = qint64(16) << 20;
constexpr auto importedFolder = "Samples/Imported";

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

// The record's bytes: a plain file of a record's size at most, never one a link leads to.
QByteArray readRecordBytes(const QByteArray& staging)
{
    struct stat folder { };
    if (::lstat(staging.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        return {};
    }
    const QByteArray path = staging + '/' + QByteArray(carryRecordName);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    QByteArray bytes;
    struct stat info { };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= longestRecord) {
        bytes = readFromStart(fd, static_cast<qsizetype>(info.st_size));
    }
    ::close(fd);
    return bytes;
}

// Reads one record's lists against the project folder as it is now.
class RecordReader {
public:
    explicit RecordReader(const QString& projectFolder)
        : projectFolder_(projectFolder)
        , canonical_(QFileInfo(projectFolder).canonicalFilePath())
    {
    }
    [[nodiscard]] bool usable() const { return !canonical_.isEmpty(); }

    void readFolders(const QJsonArray& folders, CarryLeftovers& out) const
    {
        for (const QJsonValue& value : folders) {
            const QString relative = value.toString();
            struct stat folder { };
            if ((relative.isEmpty() || plainRelativePath(relative))
                && ::lstat(encoded(at(relative)).constData(), &folder) == 0 && S_ISDIR(folder.st_mode)
                && leadsWhereItSays(relative)) {
                out.folders.insert(relative);
            }
        }
    }

    void readFiles(const QJsonArray& files, CarryLeftovers& out) const
    {
        const QString imported = QLatin1String(importedFolder) + u'/';
        for (const QJsonValue& value : files) {
            const QString relative = value.toObject().value(u"path"_s).toString();
            const QString source = value.toObject().value(u"source"_s).toString();
            const qint64 notedSize = value.toObject().value(u"size"_s).toInteger(-1);
            if (!relative.startsWith(imported) || !plainRelativePath(relative)) {
                continue;
            }
            // A file under its own name is the carry's only while it is still the stem it was
            // carried from (a hard link to it, or a copy of its size, or its WAV's, and its time):
            // one changed since is the user's, and stays as any file of theirs.
            struct stat file { };
            struct stat stem { };
            if (!plainFile(relative, file) || source.isEmpty() || ::stat(encoded(source).constData(), &stem) != 0) {
                continue;
            }
            const bool sameFile = file.st_dev == stem.st_dev && file.st_ino == stem.st_ino;
            const bool wholeCopy = file.st_size == (notedSize >= 0 ? notedSize : stem.st_size)
                && file.st_mtim.tv_sec == stem.st_mtim.tv_sec && file.st_mtim.tv_nsec == stem.st_mtim.tv_nsec;
            if (sameFile || wholeCopy) {
                out.files[relative] = { source, file.st_dev, file.st_ino, file.st_size, file.st_mtim };
            }
        }
    }

private:
    [[nodiscard]] QString at(const QString& relative) const
    {
        return relative.isEmpty() ? projectFolder_ : projectFolder_ + u'/' + relative;
    }
    // Where a listed path leads, symbolic links followed, must be where it says: in the project.
    [[nodiscard]] bool leadsWhereItSays(const QString& relative) const
    {
        return QFileInfo(at(relative)).canonicalFilePath()
            == (relative.isEmpty() ? canonical_ : canonical_ + u'/' + relative);
    }
    bool plainFile(const QString& relative, struct stat& file) const
    {
        return ::lstat(encoded(at(relative)).constData(), &file) == 0 && S_ISREG(file.st_mode)
            && leadsWhereItSays(relative);
    }

    const QString& projectFolder_;
    QString canonical_;
};

} // namespace

CarryLeftovers readCarryRecord(const QString& projectFolder, const QByteArray& staging)
{
    CarryLeftovers out;
    const QJsonObject record = QJsonDocument::fromJson(readRecordBytes(staging)).object();
    const RecordReader reader(projectFolder);
    if (record.isEmpty() || !reader.usable()) {
        return out;
    }
    reader.readFolders(record.value(u"folders"_s).toArray(), out);
    reader.readFiles(record.value(u"files"_s).toArray(), out);
    return out;
}

int writeCarryRecord(
    CollectorFileSystem& fs, const QByteArray& path, const QStringList& folders, const std::vector<CarryRecordFile>& files)
{
    QJsonArray listed;
    for (const CarryRecordFile& file : files) {
        QJsonObject entry { { u"path"_s, file.relative }, { u"source"_s, file.source } };
        if (file.size) {
            entry.insert(u"size"_s, *file.size);
        }
        listed.append(entry);
    }
    const QByteArray record
        = QJsonDocument(QJsonObject { { u"folders"_s, QJsonArray::fromStringList(folders) }, { u"files"_s, listed } })
              .toJson(QJsonDocument::Compact);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    // One cut short is no record (read as none), so the carry must not go on without it.
    int error = writeAll(fs, fd, record.constData(), static_cast<size_t>(record.size()));
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

void clearStaging(const QByteArray& folder)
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

void removeLeftover(const QString& projectFolder, const QString& relative, const CarryLeftovers::File& file)
{
    const QByteArray path = encoded(projectFolder + u'/' + relative);
    struct stat now { };
    if (::lstat(path.constData(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == file.device
        && now.st_ino == file.inode) {
        ::unlink(path.constData());
    }
}

} // namespace cvl::helper
