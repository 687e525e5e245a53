#pragma once

// The result of the source access check for one song: which folder's access covers the source,
// what the user should grant when something is out of reach, the media counts and the verdict.
// Kept on a Set Builder song and on its source summary. JSON keys are snake_case; only the first
// four are required, every other key takes its default when missing or null.

#include "sources/SetBuilderSourceAccessStatus.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

struct SetBuilderSourceAccessState {
    QString selectedSourcePath;
    SetBuilderSelectedSourceKind selectedSourceKind = SetBuilderSelectedSourceKind::folder;
    QString sourceAccessRootPath; // the folder whose access covers the source
    SetBuilderSourceAccessRootKind sourceAccessRootKind = SetBuilderSourceAccessRootKind::selectedFolder;
    std::optional<QString> alsPath;
    std::optional<QString> projectFolderPath;
    QStringList mediaFolderCandidates;
    std::optional<QString> recommendedAccessRootPath; // the folder the user is advised to grant
    std::optional<SetBuilderSourceAccessRootKind> recommendedAccessRootKind;
    QStringList recommendedFolderCandidates;
    qint64 externalMediaReferenceCount = 0;
    qint64 externalDriveReferenceCount = 0;
    qint64 missingMediaCount = 0;
    qint64 inaccessibleMediaCount = 0;
    SetBuilderSourceAccessStatus accessStatus = SetBuilderSourceAccessStatus::unsupported;
    QStringList warnings; // without repeats
    QStringList unsupportedReasons; // empty when ready

    bool operator==(const SetBuilderSourceAccessState&) const = default;

    static SetBuilderSourceAccessState fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
