#pragma once

#include "protocol/playback/PlaybackReadinessManifestSummary.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <vector>

// One label and value pair of the engine's display model; the texts are opaque to the application.
struct PlaybackReadinessDisplayRow {
    QString label;
    QString value;
    std::optional<QString> tone;

    // label|value|tone, "" for an absent tone (so the identity then ends with the bar); not escaped.
    [[nodiscard]] QString id() const;

    static PlaybackReadinessDisplayRow fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessDisplayRow& other) const;

private:
    [[nodiscard]] auto tied() const { return std::tie(label, value, tone); }
};

// One titled group of display rows.
struct PlaybackReadinessDisplaySection {
    QString title;
    std::vector<PlaybackReadinessDisplayRow> rows;
    std::optional<QString> tone;

    // title|tone, "" for an absent tone; not escaped.
    [[nodiscard]] QString id() const;

    static PlaybackReadinessDisplaySection fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessDisplaySection& other) const;

private:
    [[nodiscard]] auto tied() const { return std::tie(title, rows, tone); }
};

// The display model the engine adds to a readiness reply when asked to. Every field is optional.
struct PlaybackReadinessViewModelPayload {
    std::optional<QString> statusLabel;
    std::optional<QString> statusTone;
    std::optional<QString> headline;
    std::optional<PlaybackReadinessManifestSummary> manifest;
    std::optional<std::vector<PlaybackReadinessDisplayRow>> summaryRows;
    std::optional<std::vector<PlaybackReadinessDisplaySection>> sections;

    static PlaybackReadinessViewModelPayload fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessViewModelPayload& other) const;

private:
    [[nodiscard]] auto tied() const
    {
        return std::tie(statusLabel, statusTone, headline, manifest, summaryRows, sections);
    }
};
