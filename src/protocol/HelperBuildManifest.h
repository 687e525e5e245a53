#pragma once

// The contents of helper_build_manifest.json, shipped with the engine helper to describe its
// build; the engine host checks it against the application's own version and architecture.

#include "support/json/JsonDecoder.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct HelperBuildManifest {
    std::optional<qint64> manifestVersion;
    std::optional<QString> version;
    std::optional<QString> buildNumber;
    std::optional<QString> appRepoSHA;
    std::optional<QString> engineRepoSHA;
    std::optional<QString> pythonVersion;
    std::optional<QString> pyInstallerVersion;
    std::optional<QString> dependencyLockHash;
    std::optional<QString> lockID;
    std::optional<QString> helperArch;
    std::optional<QString> whisperModelChecksum;

    bool operator==(const HelperBuildManifest&) const = default;

    static inline const QString fileName = QStringLiteral("helper_build_manifest.json");

    // Where the manifest of the helper at `executablePath` may lie, in the order tried:
    // "_internal/" beside the executable, then "Resources/_internal/" and "Resources/" in the
    // executable folder's parent (the bundle's contents folder).
    static QStringList lookupPaths(const QString& executablePath);

    // The first manifest along lookupPaths that `readFile` can read and that decodes; a place whose
    // file is missing, unreadable or malformed is passed over. None when no place serves.
    static std::optional<HelperBuildManifest> locate(
        const QString& executablePath, const std::function<std::optional<QByteArray>(const QString&)>& readFile);

    static HelperBuildManifest fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
