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

    static HelperBuildManifest fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
