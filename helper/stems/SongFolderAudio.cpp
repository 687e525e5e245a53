#include "helper/stems/SongFolderAudio.h"

#include "helper/audio/AudioInspector.h"
#include "support/text/NaturalOrder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace cvl::helper {

std::vector<QString> audioFilesInSongFolder(const QString& folder)
{
    struct Found {
        QString name;
        QString path;
    };
    std::vector<Found> found;
    // Without QDir::Hidden the listing leaves out dot files, among them the "._" companions a Mac
    // leaves beside every stem on a shared drive; without QDir::System, dangling links.
    const auto addAudioFiles = [&found](const QDir& dir) {
        for (const QFileInfo& file : dir.entryInfoList(QDir::Files, QDir::NoSort)) {
            if (isAudioFileName(file.fileName()))
                found.push_back({file.fileName(), file.absoluteFilePath()});
        }
    };
    const QDir top(folder);
    addAudioFiles(top);
    for (const QFileInfo& sub : top.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort))
        addAudioFiles(QDir(sub.absoluteFilePath()));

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

} // namespace cvl::helper
