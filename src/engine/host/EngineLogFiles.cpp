/*
 * Writes batches of stamped lines to one of two log files and rotates a file by size. A batch
 * picks its slot by source, has that slot's file reused or reopened, goes out in a single write
 * and is then added to the slot's size. Each slot has its own handle, size and timer, so a
 * rotation or failed open of one stream leaves the other alone. A slot without a file is opened by
 * its next batch.
 */
#include "engine/host/EngineLogFiles.h"

#include "support/settings/PlatformPaths.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

EngineLogFiles::EngineLogFiles(QString directory, qint64 rotationBytes)
    : m_directory(std::move(directory))
    , m_rotationBytes(rotationBytes)
{
}

EngineLogFiles::~EngineLogFiles() = default;

QString EngineLogFiles::fileName(EngineLogSource source)
{
    return source == EngineLogSource::engineStdout ? u"engine-stdout.log"_s : u"engine-stderr.log"_s;
}

EngineLogFiles::OpenFile& EngineLogFiles::slot(EngineLogSource source)
{
    return source == EngineLogSource::engineStdout ? m_stdout : m_stderr;
}

bool EngineLogFiles::ensureOpen(OpenFile& open, const QString& path)
{
    // The path is compared because the folder is looked up again for each batch. The name check
    // comes last, since it needs an open file.
    if (open.file && open.path == path && !lostItsName(open)) {
        return true;
    }
    open.file.reset();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        return false;
    }
    // Appending keeps what an earlier run left, so the count starts there: with the default limit,
    // a 9 MiB file rotates after 1 MiB more.
    open.size = file->size();
    open.path = path;
    open.file = std::move(file);
    open.nameChecked.start();
    return true;
}

bool EngineLogFiles::lostItsName(OpenFile& open)
{
    // A file deleted behind our back has no link left: told by the open file alone, at every batch.
    struct stat held { };
    if (::fstat(open.file->handle(), &held) != 0 || held.st_nlink == 0) {
        return true;
    }
    // One moved away, or another put in its place, is told only by its name: looked up once a
    // second, not at every batch.
    if (open.nameChecked.isValid() && open.nameChecked.elapsed() < kNameCheckMilliseconds) {
        return false;
    }
    open.nameChecked.start();
    struct stat named { };
    // Inode numbers are unique only within one file system, so the device must match too.
    return ::stat(QFile::encodeName(open.path).constData(), &named) != 0 || named.st_dev != held.st_dev
        || named.st_ino != held.st_ino;
}

void EngineLogFiles::appendEngineLogLine(const QString& line, EngineLogSource source)
{
    appendEngineLogLines({ line }, source, QDateTime::currentDateTimeUtc());
}

void EngineLogFiles::appendEngineLogLines(const QStringList& lines, EngineLogSource source, const QDateTime& now)
{
    if (lines.isEmpty()) {
        return;
    }
    const QString directory = m_directory.isEmpty() ? cvl::PlatformPaths::logsDirectory() : m_directory;
    const QString path = QDir(directory).filePath(fileName(source));
    OpenFile& open = slot(source);
    if (!ensureOpen(open, path)) {
        return;
    }
    const QByteArray prefix = '[' + now.toUTC().toString(Qt::ISODate).toUtf8() + "] ";
    QByteArray bytes;
    bytes.reserve(lines.size() * 96);
    for (const QString& line : lines) {
        bytes += prefix;
        bytes += line.toUtf8();
        bytes += '\n';
    }
    const qint64 written = open.file->write(bytes);
    // A failed write returns -1, which must not reduce the size.
    if (written > 0) {
        open.size += written;
    }
    open.file->flush();
    // Checked after the write, so a batch stays in one file and may carry it past the limit.
    if (open.size >= m_rotationBytes) {
        open.file.reset();
        const QString rotated = path + u".1"_s;
        // QFile::rename does not overwrite an existing file, so the previous one has to go first.
        QFile::remove(rotated);
        QFile::rename(path, rotated);
    }
}
