#include "model/SetBuilderOutputSettings.h"

#include "support/json/RawValueTable.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Readiness = SetBuilderOutputFolderReadiness;

constexpr cvl::json::RawValueTable<Readiness, 4> readinessTexts { {
    { Readiness::ready, u"ready" },
    { Readiness::needsReview, u"needs_review" },
    { Readiness::blocked, u"blocked" },
    { Readiness::notSelected, u"not_selected" },
} };

} // namespace

const std::array<SetBuilderOutputFolderReadiness, 4>& allSetBuilderOutputFolderReadinesses()
{
    static const std::array<Readiness, 4> cases { Readiness::ready, Readiness::needsReview, Readiness::blocked,
        Readiness::notSelected };
    return cases;
}

QString rawValue(SetBuilderOutputFolderReadiness readiness)
{
    return cvl::json::rawValueIn(readinessTexts, readiness);
}

std::optional<SetBuilderOutputFolderReadiness> setBuilderOutputFolderReadinessFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(readinessTexts, raw);
}

SetBuilderOutputFolderReadiness cvl::json::Decode<SetBuilderOutputFolderReadiness>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(readinessTexts, v, u"SetBuilderOutputFolderReadiness");
}

QString SetBuilderOutputSettings::defaultCompatibilityText()
{
    return u"Ableton Live 10, 11, and 12 supported. Live 12 recommended."_s;
}

QStringList SetBuilderOutputSettings::makeWarnings(
    const std::optional<QString>& outputPath, bool isDefaultOutputPath, SetBuilderOutputFolderReadiness folderReadiness)
{
    QStringList notes;
    if (!outputPath) {
        notes.append(u"Choose an output folder in Generate before generating."_s);
    }
    if (isDefaultOutputPath) {
        notes.append(u"Using the debug default output folder until a folder is selected."_s);
    }
    if (folderReadiness == Readiness::needsReview) {
        notes.append(u"Output folder is broad; review it in Generate before exporting."_s);
    } else if (folderReadiness == Readiness::blocked) {
        notes.append(u"Output folder is too broad and must be changed in Generate."_s);
    }
    return notes;
}

SetBuilderReadinessStatus SetBuilderOutputSettings::computeStatus(
    const std::optional<QString>& outputPath, SetBuilderOutputFolderReadiness folderReadiness)
{
    if (!outputPath) {
        return SetBuilderReadinessStatus::needsReview;
    }
    switch (folderReadiness) {
    case Readiness::ready:
        return SetBuilderReadinessStatus::ready;
    case Readiness::blocked:
        return SetBuilderReadinessStatus::blocked;
    case Readiness::needsReview:
    case Readiness::notSelected:
        return SetBuilderReadinessStatus::needsReview;
    }
    return SetBuilderReadinessStatus::needsReview;
}

SetBuilderOutputSettings SetBuilderOutputSettings::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderOutputSettings settings;
    settings.outputPath = object.getOptional<QString>(u"output_path"_s);
    settings.isDefaultOutputPath = object.getOr<bool>(u"is_default_output_path"_s, false);
    settings.folderReadiness = object.getOr<Readiness>(u"folder_readiness"_s, Readiness::notSelected);
    settings.abletonVersion = object.getOptional<QString>(u"ableton_version"_s);
    settings.abletonDisplayName = object.getOptional<QString>(u"ableton_display_name"_s);
    settings.compatibilityText = object.getOr<QString>(u"compatibility_text"_s, defaultCompatibilityText());
    settings.warnings = cvl::json::textListOrEmpty(object, u"warnings"_s);
    settings.status = object.getOr<SetBuilderReadinessStatus>(u"status"_s, SetBuilderReadinessStatus::previewOnly);
    return settings;
}

QJsonObject SetBuilderOutputSettings::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"output_path"_s, outputPath)
        .set(u"is_default_output_path"_s, isDefaultOutputPath)
        .set(u"folder_readiness"_s, folderReadiness)
        .setOptional(u"ableton_version"_s, abletonVersion)
        .setOptional(u"ableton_display_name"_s, abletonDisplayName)
        .set(u"compatibility_text"_s, compatibilityText)
        .set(u"warnings"_s, warnings)
        .set(u"status"_s, status);
}
