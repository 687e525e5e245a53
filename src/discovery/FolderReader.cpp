#include "discovery/FolderReader.h"

#include <QStringDecoder>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvl::discovery {

namespace {

bool decodeName(const char* bytes, qsizetype length, QString& name)
{
    bool ascii = true;
    for (qsizetype i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        name = QString::fromLatin1(bytes, length);
        return true;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    name = decoder(QByteArrayView(bytes, length));
    return !decoder.hasError();
}

FolderEntry::Kind kindOf(int dirFd, const dirent* entry)
{
    switch (entry->d_type) {
    case DT_DIR:
        return FolderEntry::Kind::folder;
    case DT_UNKNOWN:
        break;
    default:
        return FolderEntry::Kind::notFolder;
    }
    // Some file systems do not fill in the type: ask for the entry itself, not its target.
    struct stat info {};
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return FolderEntry::Kind::unknown;
    }
    return S_ISDIR(info.st_mode) ? FolderEntry::Kind::folder : FolderEntry::Kind::notFolder;
}

} // namespace

SkippedEntryCounts& SkippedEntryCounts::operator+=(const SkippedEntryCounts& other)
{
    unreadableFolders += other.unreadableFolders;
    undecodableNames += other.undecodableNames;
    symlinkLoops += other.symlinkLoops;
    return *this;
}

FolderReader::FolderReader(FolderReader&& other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

FolderReader& FolderReader::operator=(FolderReader&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

FolderReader::~FolderReader()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

FolderReader FolderReader::fromOpenResult(int fd, SkippedEntryCounts& counts)
{
    if (fd >= 0) {
        return FolderReader(fd);
    }
    if (errno == ELOOP) {
        ++counts.symlinkLoops;
    } else if (errno != ENOENT && errno != ENOTDIR) {
        // A missing path or a file is simply not a folder; anything else is one we could not read.
        ++counts.unreadableFolders;
    }
    return FolderReader();
}

FolderReader FolderReader::open(const QString& path, SkippedEntryCounts& counts)
{
    if (path.isEmpty()) {
        return FolderReader();
    }
    const QByteArray native = path.toUtf8();
    return fromOpenResult(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), counts);
}

FolderReader FolderReader::openChild(const FolderEntry& entry, SkippedEntryCounts& counts) const
{
    if (m_fd < 0) {
        return FolderReader();
    }
    const int fd = ::openat(m_fd, entry.nativeName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP) {
        // The folder was replaced by a link after it was listed: it is not followed.
        return FolderReader();
    }
    return fromOpenResult(fd, counts);
}

bool FolderReader::readEntries(std::vector<FolderEntry>& entries, SkippedEntryCounts& counts) const
{
    entries.clear();
    if (m_fd < 0) {
        return false;
    }
    // The stream gets a descriptor of its own, so this reader's stays usable for opening children.
    const int streamFd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (streamFd < 0) {
        ++counts.unreadableFolders;
        return false;
    }
    DIR* stream = ::fdopendir(streamFd);
    if (!stream) {
        ::close(streamFd);
        ++counts.unreadableFolders;
        return false;
    }
    ::rewinddir(stream);
    qint64 undecodable = 0;
    bool failed = false;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            failed = errno != 0;
            break;
        }
        if (entry->d_name[0] == '.') {
            continue;
        }
        FolderEntry read;
        const qsizetype length = qsizetype(std::char_traits<char>::length(entry->d_name));
        if (!decodeName(entry->d_name, length, read.name)) {
            ++undecodable;
            continue;
        }
        read.nativeName = QByteArray(entry->d_name, length);
        read.kind = kindOf(::dirfd(stream), entry);
        entries.push_back(std::move(read));
    }
    ::closedir(stream);
    if (failed) {
        entries.clear();
        ++counts.unreadableFolders;
        return false;
    }
    counts.undecodableNames += undecodable;
    return true;
}

} // namespace cvl::discovery
