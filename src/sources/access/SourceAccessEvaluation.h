#pragma once

// The per-song source access check: from the facts a caller gathered about a song's source to the
// verdict the Set Builder keeps on the song (which folder covers the source, what to grant, the
// media counts, the status, the notes and the reason). Pure functions of their arguments; they
// read no settings and start no access.

#include "sources/SetBuilderReadinessStatus.h"
#include "sources/SetBuilderSongSourceType.h"
#include "sources/SetBuilderSourceAccessPreflightInput.h"
#include "sources/SetBuilderSourceAccessState.h"

#include <QString>
#include <QStringList>

#include <optional>

// The whole check. Never fails: an input that holds nothing usable ends as unsupported with its
// reason.
[[nodiscard]] SetBuilderSourceAccessState evaluate(const SetBuilderSourceAccessPreflightInput& input);

// The check again after the user granted `grantedPath` as the song's project folder: the granted
// folder (standardised) becomes the access root and the project folder, and everything the
// previous verdict knew about the source is taken as readable. The result is access ready.
[[nodiscard]] SetBuilderSourceAccessState evaluateSelectedFolder(
    const SetBuilderSourceAccessState& state, const QString& grantedPath);

// How ready one way of using the source is under the verdict: stems need a stem folder, a song
// session needs a song session, both need both; missing media blocks anything that plays the
// session's media, and media out of reach keeps a song session in review.
[[nodiscard]] SetBuilderReadinessStatus optionReadiness(
    const SetBuilderSourceAccessState& state, SetBuilderSongSourceType option, bool hasStemFolder, bool hasSongSession);

// Whether the source lies inside the user's File Access root: File Access is on, it has a root that
// is not blank, and the source path is inside it.
[[nodiscard]] bool isInsideFileAccessRoot(const SetBuilderSourceAccessPreflightInput& input);

// Whether access to the song's project folder is covered: granted, or by the File Access root.
[[nodiscard]] bool isProjectFolderAccessCovered(const SetBuilderSourceAccessPreflightInput& input);
