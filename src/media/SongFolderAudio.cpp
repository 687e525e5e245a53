#include "media/SongFolderAudio.h"

#include "media/AudioFiles.h"
#include "support/text/NaturalOrder.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace cvl::media {

namespace {

struct Found {
    QString name;
    QString path;
};

// One folder read with the kind of each entry the listing itself gives, so that a song's folder
// costs a couple of system calls rather than one per file. Entries whose kind the listing leaves
// open (links, some network file systems) are looked at; a link is taken for what it points at,
// and one pointing nowhere is left out. Hidden entries (dot files, and with them the "._"
// companions a Mac leaves beside every stem on a shared drive) are left out.
void listFolder(const QString& folder, std::vector<Found>& files, QStringList* folders)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        bool isFile = entry->d_type == DT_REG;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(::dirfd(dir), entry->d_name, &status, 0) != 0)
                continue;
            isFile = S_ISREG(status.st_mode);
            isFolder = S_ISDIR(status.st_mode);
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (isFile && !audioBaseName(QStringView(name)).isNull())
            files.push_back({name, folder + QLatin1Char('/') + name});
        else if (isFolder && folders != nullptr)
            folders->append(folder + QLatin1Char('/') + name);
    }
    ::closedir(dir);
}

} // namespace

std::vector<QString> audioFilesInSongFolder(const QString& folder)
{
    std::vector<Found> found;
    QStringList subFolders;
    QString top = QDir(folder).absolutePath();
    if (top.endsWith(QLatin1Char('/')))
        top.chop(1); // the root
    listFolder(top, found, &subFolders);
    for (const QString& sub : subFolders)
        listFolder(sub, found, nullptr);

    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        const int byName = text::naturalCompare(a.name, b.name);
        return byName != 0 ? byName < 0 : text::naturalLess(a.path, b.path);
    });
    std::vector<QString> paths;
    paths.reserve(found.size());
    for (Found& file : found)
        paths.push_back(std::move(file.path));
    return paths;
}

} // namespace cvl::media
