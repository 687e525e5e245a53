#pragma once

#include <QString>

#include <vector>

namespace cvl::media {

// The paths of the audio files in a song's folder: its own files and those one level down, since
// stems are often kept in a sub-folder ("Stems/", "Multitracks/"). Hidden files and folders and
// files without an audio extension are left out. Sorted by file name in natural order ("Track 2"
// before "Track 10"), then by path. Empty when the folder cannot be read. The engine builds from
// these files, and the app's preview of a build reads the same. Blocking.
[[nodiscard]] std::vector<QString> audioFilesInSongFolder(const QString& folder);

} // namespace cvl::media
