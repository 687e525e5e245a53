#pragma once

// The path tests of the source access check. They are lexical: both sides are standardised as
// text ("." and ".." resolved, duplicate and trailing slashes dropped) and compared as text. Nothing
// is read from disk, links are not followed and the working folder plays no part, so a relative
// path is only ever inside a relative root.

#include "sources/SetBuilderFileAccessState.h"

#include <QString>
#include <QStringView>

#include <optional>

// Whether `path` is `root` or lies below it, both standardised as given (no trimming). A whole
// component must match: "/Music" holds "/Music/a.wav" but not "/MusicOld/a.wav"; "/" holds every
// absolute path. The comparison is case-sensitive. An empty root holds nothing: it names no
// folder, and reading it as "/" would grant every path.
[[nodiscard]] bool isPathInsideRoot(QStringView path, QStringView root);

// `isPathInsideRoot` on the trimmed texts; a blank path or a blank root is never inside anything.
// This is the test the evaluation uses throughout.
[[nodiscard]] bool isPathInsideTrimmedRoot(QStringView path, QStringView root);

// Whether the File Access root covers `path`: only when File Access is on, it has a root, and the
// path is present and not blank. The path and the root are then compared as they are.
[[nodiscard]] bool containsPath(const SetBuilderFileAccessState& state, const std::optional<QString>& path);

// The folder holding the trimmed, standardised path; none for a blank path or when nothing is left
// ("a.als" has no folder in its text).
[[nodiscard]] std::optional<QString> parentFolderPath(QStringView path);

// The folder to recommend when the chosen folder covers too little of a Live project: the folder
// above it, or, for Live's "Samples/Imported", "Samples/Processed" and "Samples/Recorded" (any
// letter case), the project folder that holds "Samples". None for a blank path.
[[nodiscard]] std::optional<QString> inferredMediaRootPath(QStringView path);
