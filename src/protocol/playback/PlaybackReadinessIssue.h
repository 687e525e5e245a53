#pragma once

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <vector>

// One finding of a check. Severity, category, code and entity type are the engine's own words and are
// neither checked nor normalised.
struct PlaybackReadinessIssue {
    QString severity;
    std::optional<QString> category;
    QString code;
    QString message;
    std::optional<QString> entityType;
    std::optional<QString> entityID;
    std::optional<qint64> positionMs;
    std::optional<QString> sectionName;
    std::optional<QString> recommendation;

    // The row identity: severity, category, code, entity type, entity id and message ("" for absent
    // ones), then the position when present, joined with "|" and not escaped. Section name and
    // recommendation take no part, so two issues differing only there share an identity.
    [[nodiscard]] QString id() const;

    static PlaybackReadinessIssue fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessIssue& other) const;

private:
    [[nodiscard]] auto tied() const
    {
        return std::tie(
            severity, category, code, message, entityType, entityID, positionMs, sectionName, recommendation);
    }
};
