#include "model/SetBuilderGenerationOptionsState.h"

#include "support/json/RawValueTable.h"
#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Options = SetBuilderGenerationOptionsState;

// The texts for a marker mode: its table row, or the text standing for itself.
Options::MarkerModeRow markerModeTexts(QStringView markerMode)
{
    if (auto row = Options::markerModeRow(markerMode)) {
        return *row;
    }
    return { markerMode.toString(), markerMode.toString(), QString(), std::nullopt };
}

QString guideLanguageLabelFor(QStringView code)
{
    if (auto row = Options::guideLanguageRow(code)) {
        return row->label;
    }
    return code.toString();
}

} // namespace

const std::vector<Options::GuideLanguageRow>& SetBuilderGenerationOptionsState::guideLanguageTable()
{
    static const std::vector<GuideLanguageRow> rows {
        { u"en"_s, u"English"_s },
        { u"es"_s, u"Español"_s },
        { u"pt"_s, u"Português"_s },
    };
    return rows;
}

const std::vector<Options::MarkerModeRow>& SetBuilderGenerationOptionsState::markerModeTable()
{
    // The marker modes' own texts, kept in one place with the protocol's.
    static const std::vector<MarkerModeRow> rows = [] {
        std::vector<MarkerModeRow> table;
        for (const GenerationMarkerMode mode : allGenerationMarkerModes()) {
            table.push_back({ rawValue(mode), label(mode), detail(mode), ::locatorMode(mode) });
        }
        return table;
    }();
    return rows;
}

std::optional<Options::GuideLanguageRow> SetBuilderGenerationOptionsState::guideLanguageRow(QStringView code)
{
    for (const GuideLanguageRow& row : guideLanguageTable()) {
        if (row.code == code) {
            return row;
        }
    }
    return std::nullopt;
}

std::optional<Options::MarkerModeRow> SetBuilderGenerationOptionsState::markerModeRow(QStringView markerMode)
{
    for (const MarkerModeRow& row : markerModeTable()) {
        if (row.markerMode == markerMode) {
            return row;
        }
    }
    return std::nullopt;
}

SetBuilderGenerationOptionsState SetBuilderGenerationOptionsState::make(
    QStringView markerMode, QStringView guideLanguage)
{
    const MarkerModeRow marker = markerModeTexts(markerMode);
    SetBuilderGenerationOptionsState state;
    state.guideLanguage = guideLanguage.toString();
    state.guideLanguageLabel = guideLanguageLabelFor(guideLanguage);
    state.markerMode = marker.markerMode;
    state.markerModeLabel = marker.label;
    state.markerModeDetail = marker.detail;
    state.locatorMode = marker.locatorMode;
    return state;
}

SetBuilderGenerationOptionsState SetBuilderGenerationOptionsState::make(
    GenerationMarkerMode markerMode, GuideLanguage guideLanguage)
{
    // The tables are keyed by the texts both enumerations are stored and sent as.
    QStringView marker = u"regular";
    switch (markerMode) {
    case GenerationMarkerMode::regular:
        marker = u"regular";
        break;
    case GenerationMarkerMode::ableset:
        marker = u"ableset";
        break;
    case GenerationMarkerMode::sections:
        marker = u"sections";
        break;
    case GenerationMarkerMode::off:
        marker = u"off";
        break;
    }
    QStringView language = u"en";
    switch (guideLanguage) {
    case GuideLanguage::english:
        language = u"en";
        break;
    case GuideLanguage::spanish:
        language = u"es";
        break;
    case GuideLanguage::portuguese:
        language = u"pt";
        break;
    }
    return make(marker, language);
}

SetBuilderGenerationOptionsState SetBuilderGenerationOptionsState::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderGenerationOptionsState state;
    state.guideLanguage = object.getOr<QString>(u"guide_language"_s, u"en"_s);
    state.markerMode = object.getOr<QString>(u"marker_mode"_s, u"regular"_s);
    state.guideLanguageLabel
        = object.getOr<QString>(u"guide_language_label"_s, guideLanguageLabelFor(state.guideLanguage));
    const MarkerModeRow marker = markerModeTexts(state.markerMode);
    state.markerModeLabel = object.getOr<QString>(u"marker_mode_label"_s, marker.label);
    state.markerModeDetail = object.getOr<QString>(u"marker_mode_detail"_s, marker.detail);
    state.locatorMode
        = object.hasValue(u"locator_mode"_s) ? object.getOptional<QString>(u"locator_mode"_s) : marker.locatorMode;
    state.status = object.getOr<SetBuilderReadinessStatus>(u"status"_s, SetBuilderReadinessStatus::previewOnly);
    state.warnings = cvl::json::textListOrEmpty(object, u"warnings"_s);
    return state;
}

QJsonObject SetBuilderGenerationOptionsState::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"guide_language"_s, guideLanguage)
        .set(u"guide_language_label"_s, guideLanguageLabel)
        .set(u"marker_mode"_s, markerMode)
        .set(u"marker_mode_label"_s, markerModeLabel)
        .set(u"marker_mode_detail"_s, markerModeDetail)
        .setOptional(u"locator_mode"_s, locatorMode)
        .set(u"status"_s, status)
        .set(u"warnings"_s, warnings);
}
