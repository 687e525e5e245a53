#pragma once

// The output folder and Live version a Set Builder session mirrors from Generate, with the notes
// and the status the workspace shows for them.

#include "sources/SetBuilderReadinessStatus.h"

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

enum class SetBuilderOutputFolderReadiness { ready, needsReview, blocked, notSelected };

[[nodiscard]] const std::array<SetBuilderOutputFolderReadiness, 4>& allSetBuilderOutputFolderReadinesses();

// "ready", "needs_review", "blocked", "not_selected".
[[nodiscard]] QString rawValue(SetBuilderOutputFolderReadiness readiness);
[[nodiscard]] std::optional<SetBuilderOutputFolderReadiness> setBuilderOutputFolderReadinessFromRawValue(
    QStringView raw);

// A default value has no folder (not selected), no Live version and the compatibility text,
// preview only.
struct SetBuilderOutputSettings {
    std::optional<QString> outputPath;
    bool isDefaultOutputPath = false; // the application's default folder, not one the user chose
    SetBuilderOutputFolderReadiness folderReadiness = SetBuilderOutputFolderReadiness::notSelected;
    std::optional<QString> abletonVersion;
    std::optional<QString> abletonDisplayName;
    QString compatibilityText = defaultCompatibilityText();
    QStringList warnings;
    SetBuilderReadinessStatus status = SetBuilderReadinessStatus::previewOnly;

    bool operator==(const SetBuilderOutputSettings&) const = default;

    // "Ableton Live 10, 11, and 12 supported. Live 12 recommended."
    [[nodiscard]] static QString defaultCompatibilityText();

    // In order, each at most once: no folder yet (an empty path text counts as a folder), the
    // default folder in effect, a folder that is too broad to use as it is.
    [[nodiscard]] static QStringList makeWarnings(const std::optional<QString>& outputPath, bool isDefaultOutputPath,
        SetBuilderOutputFolderReadiness folderReadiness);

    // Needs review without a folder; otherwise the folder's readiness, with "not selected" read as
    // needs review.
    [[nodiscard]] static SetBuilderReadinessStatus computeStatus(
        const std::optional<QString>& outputPath, SetBuilderOutputFolderReadiness folderReadiness);

    // Every key may be missing or null and takes its default; nothing is derived.
    static SetBuilderOutputSettings fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

template <> struct cvl::json::Decode<SetBuilderOutputFolderReadiness> {
    static SetBuilderOutputFolderReadiness decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<SetBuilderOutputFolderReadiness> {
    static QJsonValue encode(SetBuilderOutputFolderReadiness v) { return rawValue(v); }
};
