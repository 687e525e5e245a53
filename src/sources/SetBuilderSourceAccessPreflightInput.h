#pragma once

// The facts about one song's source that a caller gathers before the source access check. It is
// only ever built in memory and has no JSON form. "Blank" below means empty after trimming white
// space and line breaks.

#include "sources/SetBuilderSourceAccessStatus.h"
#include "sources/SetBuilderSourceMediaReference.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct SetBuilderSourceAccessPreflightInput {
    QString selectedSourcePath; // a folder or a Live set file
    SetBuilderSelectedSourceKind selectedSourceKind = SetBuilderSelectedSourceKind::folder;
    bool selectedPathReadable = false;
    std::optional<QString> sourceAccessRootPath; // a root the caller already knows; used when not blank
    std::optional<SetBuilderSourceAccessRootKind> sourceAccessRootKind; // used whenever present
    std::optional<QString> fileAccessRootPath;
    bool fileAccessEnabled = false;
    std::optional<QString> recommendedAccessRootPath; // used when not blank
    std::optional<SetBuilderSourceAccessRootKind> recommendedAccessRootKind; // used whenever present
    QStringList recommendedFolderCandidates; // likely song folders inside the chosen folder
    std::optional<QString> alsPath;
    std::optional<QString> projectFolderPath;
    QStringList mediaFolderCandidates;
    std::vector<SetBuilderSourceMediaReference> mediaReferences;
    bool hasUsefulAudioFiles = false;
    bool hasUsefulProjectFiles = false;
    bool nestedStemFoldersFound = false;
    bool nestedStemFoldersAccessible = false;
    bool selectedFolderTooBroad = false;
    bool selectedFolderTooNarrow = false;
    bool projectFolderAccessGranted = false;
    bool likelyMediaNearby = false;
    bool relativeMediaReferencesCanResolveFromProjectRoot = false;
    bool externalDriveReferencesDetected = false; // counts as one more external-drive reference
    bool selectedSourceSupported = false;
    bool selectedSourceCorrupt = false;
    bool permissionBlocked = false;

    bool operator==(const SetBuilderSourceAccessPreflightInput&) const = default;
};
