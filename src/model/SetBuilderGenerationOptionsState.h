#pragma once

// The guide language and marker mode that a Set Builder session mirrors from Generate, with the
// texts the workspace shows for them.

#include "sources/SetBuilderReadinessStatus.h"
#include "protocol/GenerationMarkerMode.h"
#include "protocol/GuideLanguage.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

// A default value is English with regular markers, preview only.
struct SetBuilderGenerationOptionsState {
    QString guideLanguage = QStringLiteral("en"); // "en", "es" or "pt"
    QString guideLanguageLabel = QStringLiteral("English");
    QString markerMode = QStringLiteral("regular"); // "regular", "ableset", "sections" or "off"
    QString markerModeLabel = label(GenerationMarkerMode::regular);
    QString markerModeDetail = detail(GenerationMarkerMode::regular);
    std::optional<QString> locatorMode;
    SetBuilderReadinessStatus status = SetBuilderReadinessStatus::previewOnly;
    QStringList warnings;

    bool operator==(const SetBuilderGenerationOptionsState&) const = default;

    // One row of the fixed guide-language table: "en" English, "es" Español, "pt" Português.
    struct GuideLanguageRow {
        QString code;
        QString label;
    };

    // One row of the fixed marker-mode table, keyed by the marker mode's text.
    struct MarkerModeRow {
        QString markerMode;
        QString label;
        QString detail;
        std::optional<QString> locatorMode; // absent for regular markers
    };

    [[nodiscard]] static const std::vector<GuideLanguageRow>& guideLanguageTable();
    [[nodiscard]] static const std::vector<MarkerModeRow>& markerModeTable();
    // The row whose code or text equals the given text exactly; none for any other text.
    [[nodiscard]] static std::optional<GuideLanguageRow> guideLanguageRow(QStringView code);
    [[nodiscard]] static std::optional<MarkerModeRow> markerModeRow(QStringView markerMode);

    // The options for a guide language code and a marker mode text, each taken whole from its
    // table row; always preview only and without notes. Codes or texts outside the tables stand
    // for themselves (own label, empty detail, no locator mode).
    [[nodiscard]] static SetBuilderGenerationOptionsState make(QStringView markerMode, QStringView guideLanguage);

    // The options for the marker mode and guide language chosen on the Generate screen.
    [[nodiscard]] static SetBuilderGenerationOptionsState make(
        GenerationMarkerMode markerMode, GuideLanguage guideLanguage);

    // Every key may be missing or null. The code and the marker mode default to "en" and
    // "regular"; missing labels, detail and locator mode come from the tables for the decoded
    // texts, and are kept as stored otherwise, even when they do not fit.
    static SetBuilderGenerationOptionsState fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
