#pragma once

// A song's audio files are read as the app's preview of a build reads them: the media vocabulary's
// listing, named here as the engine's own.
#include "media/SongFolderAudio.h"

namespace cvl::helper {

using media::audioFilesInSongFolder;

} // namespace cvl::helper
