#include "discovery/FolderReader.h"

#include <QStringDecoder>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvl::discovery {

bool decodeEntryName(std::string_view bytes, QString& name)
{
    const qsizetype length = qsizetype(bytes.size());
    bool ascii = true;
    for (qsizetype i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        name = QString::fromLatin1(bytes.data(), length);
        return true;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    name = decoder(QByteArrayView(bytes.data(), length));
    return !decoder.hasError();
}

namespace {

FolderEntry::Kind kindOf(int dirFd, const char* name, unsigned char type)
{
    switch (type) {
    case DT_DIR:
        return FolderEntry::Kind::folder;
    case DT_UNKNOWN:
        break;
    default:
        return FolderEntry::Kind::notFolder;
    }
    // Some file systems do not fill in the type: ask for the entry itself, not its target.
    struct stat info {};
    if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return FolderEntry::Kind::unknown;
    }
    return S_ISDIR(info.st_mode) ? FolderEntry::Kind::folder : FolderEntry::Kind::notFolder;
}

} // namespace

QString rootFolderPath(const QString& root)
{
    QString path = root;
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    return path;
}

QString childPath(const QString& parent, const QString& name)
{
    return parent.endsWith(u'/') ? parent + name : parent + u'/' + name;
}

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
    // Names were read as valid UTF-8, so encoding them again gives back the bytes on disk.
    const QByteArray native = entry.name.toUtf8();
    return openChild(std::string_view(native.constData(), size_t(native.size())), counts);
}

FolderReader FolderReader::openChild(std::string_view nativeName, SkippedEntryCounts& counts) const
{
    if (m_fd < 0) {
        return FolderReader();
    }
    // Entry names hold no NUL; the copy ends the name for the call.
    char name[NAME_MAX + 1];
    if (nativeName.empty() || nativeName.size() > NAME_MAX) {
        return FolderReader();
    }
    std::memcpy(name, nativeName.data(), nativeName.size());
    name[nativeName.size()] = '\0';
    const int fd = ::openat(m_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP) {
        // The folder was replaced by a link after it was listed: it is not followed.
        return FolderReader();
    }
    return fromOpenResult(fd, counts);
}

namespace {

// Hands `visit` each entry of the folder behind `fd` except "." names, through the raw listing call
// on the reader's own descriptor: no directory stream to set up and tear down, which matters when a
// walk lists thousands of folders. False when the listing fails part-way.
template <typename Visit> bool forEachListedEntry(int fd, Visit visit)
{
    alignas(dirent64) char buffer[32 * 1024];
    while (true) {
        const ssize_t length = ::getdents64(fd, buffer, sizeof buffer);
        if (length == 0) {
            return true;
        }
        if (length < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            if (entry->d_name[0] != '.') {
                visit(*entry);
            }
        }
    }
}

} // namespace

bool FolderReader::readEntries(std::vector<FolderEntry>& entries, SkippedEntryCounts& counts) const
{
    entries.clear();
    if (m_fd < 0) {
        return false;
    }
    qint64 undecodable = 0;
    const bool listed = forEachListedEntry(m_fd, [&](const dirent64& entry) {
        FolderEntry read;
        if (!decodeEntryName(entry.d_name, read.name)) {
            ++undecodable;
            return;
        }
        read.kind = kindOf(m_fd, entry.d_name, entry.d_type);
        entries.push_back(std::move(read));
    });
    if (!listed) {
        entries.clear();
        ++counts.unreadableFolders;
        return false;
    }
    counts.undecodableNames += undecodable;
    return true;
}

bool FolderReader::readRawEntries(
    std::vector<RawFolderEntry>& entries, std::string& names, SkippedEntryCounts& counts) const
{
    entries.clear();
    names.clear();
    if (m_fd < 0) {
        return false;
    }
    const bool listed = forEachListedEntry(m_fd, [&](const dirent64& entry) {
        const size_t nameLength = std::strlen(entry.d_name);
        entries.push_back({ quint32(names.size()), quint32(nameLength), kindOf(m_fd, entry.d_name, entry.d_type) });
        names.append(entry.d_name, nameLength);
    });
    if (!listed) {
        entries.clear();
        names.clear();
        ++counts.unreadableFolders;
        return false;
    }
    return true;
}

} // namespace cvl::discovery
