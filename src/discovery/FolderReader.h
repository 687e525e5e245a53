#pragma once

// Reading folder listings the way discovery needs them: the immediate entries of one folder with
// each entry's own directory flag (a symbolic link is never taken for the folder it points to),
// hidden entries (names starting with ".") left out. Sub-folders are opened relative to their
// parent and never through a link, so a walk cannot be led out of its tree or round a loop.
//
// What cannot be read is skipped, never fatal: a folder that cannot be opened or listed, a name
// that is not valid UTF-8 (it could not be turned back into the same path) and a symbolic-link
// loop are counted in `SkippedEntryCounts` for the caller to report.

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace cvl::discovery {

// A search root as a folder path: trailing slashes go (the root "/" stays), the rest is kept as
// the caller wrote it, so that the paths formed below it start with the caller's text.
[[nodiscard]] QString rootFolderPath(const QString& root);
// The path of `name` inside `parent`.
[[nodiscard]] QString childPath(const QString& parent, const QString& name);

struct SkippedEntryCounts {
    qint64 unreadableFolders = 0; // could not be opened or listed
    qint64 undecodableNames = 0; // entry names that are not valid UTF-8
    qint64 symlinkLoops = 0; // roots that led round a loop of symbolic links

    [[nodiscard]] qint64 total() const { return unreadableFolders + undecodableNames + symlinkLoops; }
    SkippedEntryCounts& operator+=(const SkippedEntryCounts& other);
    bool operator==(const SkippedEntryCounts&) const = default;
};

struct FolderEntry {
    enum class Kind { folder, notFolder, unknown };

    QString name;
    Kind kind = Kind::unknown; // unknown: the flag could not be read
};

// An entry as the file system names it, for walks that look each distinct name up once instead of
// decoding every entry: its bytes are `bytes.substr(offset, length)` of the listing's buffer.
struct RawFolderEntry {
    quint32 offset = 0;
    quint32 length = 0;
    FolderEntry::Kind kind = FolderEntry::Kind::unknown;
};

// True when `bytes` are valid UTF-8, with the decoded text in `name`.
[[nodiscard]] bool decodeEntryName(std::string_view bytes, QString& name);

class FolderReader {
public:
    FolderReader() = default;
    FolderReader(FolderReader&& other) noexcept;
    FolderReader& operator=(FolderReader&& other) noexcept;
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;
    ~FolderReader();

    // The folder at `path`, symbolic links in the path followed (it is the folder someone chose).
    static FolderReader open(const QString& path, SkippedEntryCounts& counts);
    // The sub-folder `entry` of this folder, opened without following a link.
    [[nodiscard]] FolderReader openChild(const FolderEntry& entry, SkippedEntryCounts& counts) const;
    // The same for a sub-folder named by its bytes on disk.
    [[nodiscard]] FolderReader openChild(std::string_view nativeName, SkippedEntryCounts& counts) const;

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }

    // The folder's entries in the order the file system lists them, hidden ones and undecodable
    // names left out; false (and nothing in `entries`) when the listing failed. Read once per
    // reader: a second call lists nothing.
    bool readEntries(std::vector<FolderEntry>& entries, SkippedEntryCounts& counts) const;
    // The same listing with the names left as bytes in `names` (undecodable ones included: the
    // caller decodes, and counts those that are not UTF-8).
    bool readRawEntries(std::vector<RawFolderEntry>& entries, std::string& names, SkippedEntryCounts& counts) const;

private:
    explicit FolderReader(int fd)
        : m_fd(fd)
    {
    }
    static FolderReader fromOpenResult(int fd, SkippedEntryCounts& counts);

    int m_fd = -1;
};

} // namespace cvl::discovery
