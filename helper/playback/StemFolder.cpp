/*
 * Takes stock of a stems folder: scanStemFolder() inspects the song's audio files and counts what
 * else lies beside them, and the methods then answer from that list without going back to the
 * disk. The common rate and the length rest on readable files only. A folder that is missing or
 * cannot be listed gives an empty scan, for which both are 0.
 */
#include "helper/playback/StemFolder.h"

#include "helper/stems/SongFolderAudio.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>

namespace cvl::helper {

std::vector<const StemFile*> StemFolder::readable() const
{
    // The pointers lead into `audio`, so they hold only while this scan lives and its list is
    // unchanged.
    std::vector<const StemFile*> files;
    for (const StemFile& file : audio) {
        if (file.info.readable) {
            files.push_back(&file);
        }
    }
    return files;
}

int StemFolder::commonSampleRate() const
{
    std::map<int, int> counts;
    for (const StemFile* file : readable()) {
        ++counts[file->info.sampleRate];
    }
    int rate = 0;
    int most = 0;
    for (const auto& [candidate, count] : counts) {
        // The map runs from low to high rates, so on a tie the later, higher one wins: two stems
        // at 44100 and two at 48000 give 48000.
        if (count >= most) {
            rate = candidate;
            most = count;
        }
    }
    return rate;
}

qint64 StemFolder::durationMs() const
{
    double longest = 0;
    for (const StemFile* file : readable()) {
        longest = std::max(longest, file->info.durationSeconds);
    }
    return std::llround(longest * 1000.0);
}

StemFolder scanStemFolder(const QString& folder)
{
    StemFolder scan;
    const QDir top(folder);
    // An empty path would make QDir mean the working directory, hence the check on the text
    // itself.
    if (folder.trimmed().isEmpty() || !top.exists() || !top.isReadable()) {
        return scan;
    }
    scan.found = true;
    scan.folderName = QFileInfo(top.absolutePath()).fileName();
    for (const QString& path : audioFilesInSongFolder(top.absolutePath())) {
        StemFile file;
        file.path = path;
        file.name = top.relativeFilePath(path);
        file.info = inspectAudioFile(path);
        file.role = stemRoleForFileName(path);
        scan.audio.push_back(std::move(file));
    }
    // Counted over the same folders the audio comes from: the folder and its visible sub-folders.
    const auto countOthers = [&scan](const QDir& dir) {
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
            // The dot is tested first, so "._Bass.wav" counts as hidden despite its audio ending.
            if (entry.fileName().startsWith(QLatin1Char('.'))) {
                ++scan.hiddenFileCount;
            } else if (!isAudioFileName(entry.fileName())) {
                ++scan.ignoredFileCount;
            }
        }
    };
    countOthers(top);
    for (const QFileInfo& sub : top.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
        countOthers(QDir(sub.absoluteFilePath()));
    }
    return scan;
}

} // namespace cvl::helper
