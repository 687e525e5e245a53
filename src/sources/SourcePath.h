#pragma once

// Lexical path helpers shared by the song-source records. They work on the text alone: nothing is
// read from disk, symbolic links are not followed and the process's working folder plays no part.

#include <QString>
#include <QStringView>

namespace cvl::discovery {

// The last component of a path, trailing slashes ignored: "/m/Song/Stems/" gives "Stems", "/"
// gives "/", "" gives "".
[[nodiscard]] QString lastPathComponent(QStringView path);

// "." components and empty components dropped, ".." taking away the component before it (at the
// root it is dropped), no trailing slash except for the root itself. A relative path stays relative.
[[nodiscard]] QString standardizedPath(QStringView path);

// The folder that holds the last component of a standardised path: "/a/b.als" gives "/a",
// "/a" gives "/", "b.als" gives "" (a bare name has no folder in its text).
[[nodiscard]] QString parentPath(QStringView standardized);

// The extension of the last component, without its dot: "Song.ALS" gives "ALS". A name whose
// only dot leads it (".als") has none.
[[nodiscard]] QString pathExtension(QStringView path);

} // namespace cvl::discovery
