#pragma once

// One plan song's overrides in a service-plan generation request.

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>

struct PCOSongOverride {
    QString title;
    QString originalKey;
    qint64 index = 0;
    std::optional<QString> pcoItemID;
    std::optional<QString> serviceItemID;
    std::optional<QString> pcoSongID;
    std::optional<QString> pcoArrangementID;
    std::optional<QString> stemOverride;
    std::optional<QString> sourcePath;
    // A secret: never logged (see the request's redacted description).
    std::optional<QString> stemOverrideSandboxToken;
    std::optional<QString> keyOverride;
    std::optional<double> bpmOverride;
    std::optional<QString> timeSignatureOverride;

    bool operator==(const PCOSongOverride&) const = default;

    static PCOSongOverride fromJson(const cvl::json::Value& value);
    // A non-finite tempo fails with cvl::json::EncodingError.
    [[nodiscard]] QJsonObject toJson() const;
};
