#pragma once

#include "helper/audio/AudioInspector.h"
#include "helper/stems/StemRoles.h"

#include <QString>

#include <vector>

namespace cvl::helper {

// One audio file of a stems folder as its header describes it.
struct StemFile {
    QString path;
    // Relative to the folder, "/" between parts ("Stems/Bass.wav"): what a reply names it by, so that
    // no answer carries where the user keeps their files.
    QString name;
    AudioFileInfo info;
    StemRole role = StemRole::other;
};

// What a playback check or a preview finds in a stems folder: the folder's own files and those one
// level down, as a generation finds a song's stems.
struct StemFolder {
    // The folder exists and can be listed.
    bool found = false;
    QString folderName;
    // In the order of audioFilesInSongFolder, readable or not.
    std::vector<StemFile> audio;
    // Files that are not audio, and the dot files (a Mac's "._" companions, .DS_Store) beside them.
    qint64 ignoredFileCount = 0;
    qint64 hiddenFileCount = 0;

    [[nodiscard]] std::vector<const StemFile*> readable() const;
    // The rate most readable stems share, the higher one on a tie; 0 when none is readable.
    [[nodiscard]] int commonSampleRate() const;
    // The longest readable stem, in milliseconds: how long the song plays.
    [[nodiscard]] qint64 durationMs() const;
};

[[nodiscard]] StemFolder scanStemFolder(const QString& folder);

} // namespace cvl::helper
