#pragma once

// A song-structure question the engine asks about a custom template, with its options. The engine
// writes these in several shapes over time, so most keys fall back to a sibling key or a default;
// the fallbacks matter because the generation flow reads `choice`, `executable` and `terminal`.

#include "protocol/templates/CTJSONValue.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

struct CTSongStructureOption {
    QString id;
    QString choice;
    QString label;
    std::optional<QString> optionDescription;
    bool executable = true;
    bool terminal = false;
    std::optional<QString> disabledReason;

    bool operator==(const CTSongStructureOption&) const = default;

    static CTSongStructureOption fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

struct CTSongStructureQuestion {
    QString id;
    QString stableRef;
    std::optional<QString> kind;
    QString prompt;
    QString questionDescription;
    std::optional<QString> defaultChoice;
    std::vector<CTSongStructureOption> options;
    std::optional<CTJSONValue> workflowSurfaces;
    std::optional<CTJSONValue> answerSchema;

    bool operator==(const CTSongStructureQuestion&) const = default;

    static CTSongStructureQuestion fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
