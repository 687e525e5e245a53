#pragma once

// One song of a plan as the engine lists it. Optional fields have no default: what the engine does
// not send stays absent.

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

struct EnginePlanSong {
    QString title;
    QString key;
    std::optional<double> bpm;
    std::optional<QString> timeSignature;
    std::optional<qint64> length;
    std::optional<std::vector<QString>> sections;
    std::optional<QString> pcoItemID;
    std::optional<QString> serviceItemID;
    std::optional<QString> pcoSongID;
    std::optional<QString> pcoArrangementID;

    bool operator==(const EnginePlanSong&) const = default;

    static EnginePlanSong fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
