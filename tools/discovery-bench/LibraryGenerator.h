#pragma once

// A synthetic stems library for measuring song and stem discovery: artist folders holding song
// folders, each with a stems folder of audio files, a few other files and now and then a Live set
// with its backups. Names are made the way people and vendors make them: track numbers, keys,
// tempos, "Live" and "Acoustic" variants, vendor suffixes, punctuation and a few accents. The same
// seed always gives the same library.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace cvl::bench {

struct GeneratedLibrary {
    qint64 entries = 0; // files and folders written below the root
    QStringList songTitles; // every song's title as a plan would type it
};

// Writes the library below `root` (which must exist and be empty).
GeneratedLibrary generateLibrary(const QString& root, int songCount, std::uint32_t seed);

// `count` titles as a service plan would list them: most are songs of the library typed a little
// differently ("(Live)", a key, other capitals), a few are not in it.
QStringList planTitles(const GeneratedLibrary& library, int count, std::uint32_t seed);

// Names as found in such a library (folder names and audio file base names), without touching the
// disk; for measuring normalisation alone.
QStringList sampleNames(int count, std::uint32_t seed);

} // namespace cvl::bench
