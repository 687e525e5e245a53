#pragma once

// The template a Set Builder session would be laid out with: the default layout, or a custom
// template chosen and checked on the Generate screen.

#include "sources/SetBuilderReadinessStatus.h"

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

enum class SetBuilderTemplateLayoutChoice { defaultLayout, customTemplate };

[[nodiscard]] const std::array<SetBuilderTemplateLayoutChoice, 2>& allSetBuilderTemplateLayoutChoices();

// "default_layout", "custom_template".
[[nodiscard]] QString rawValue(SetBuilderTemplateLayoutChoice choice);
[[nodiscard]] std::optional<SetBuilderTemplateLayoutChoice> setBuilderTemplateLayoutChoiceFromRawValue(QStringView raw);

// A default value is the default layout: nothing chosen, ready, no notes.
struct SetBuilderTemplateLayoutState {
    SetBuilderTemplateLayoutChoice choice = SetBuilderTemplateLayoutChoice::defaultLayout;
    std::optional<QString> templateALSPath;
    std::optional<QString> templateProjectDir;
    std::optional<QString> templateName;
    std::optional<QString> validationState; // "pending", "pass" or "warn" as Generate holds it
    std::optional<QString> validationSummary;
    SetBuilderReadinessStatus status = SetBuilderReadinessStatus::ready;
    QStringList warnings;

    bool operator==(const SetBuilderTemplateLayoutState&) const = default;

    // What the layout mirrors of the Generate screen's template choice. The template model keeps
    // that choice in a layer above this one, so its owner hands over these fields.
    struct Selection {
        bool customCompatible = false; // false: the default template
        std::optional<QString> templateALSPath;
        std::optional<QString> templateProjectDir;
        QString templateDisplayName;
        std::optional<QString> validationState; // the validation state's text: "pending", "pass", "warn"
        std::optional<QString> validationSummary;
    };

    // The default layout (whatever the selection still carries) or the custom template with its
    // paths, name and validation, its status and its notes.
    [[nodiscard]] static SetBuilderTemplateLayoutState fromSelection(const Selection& selection);

    // Ready for the default layout and for a custom template whose validation passed; needs
    // review for a custom template without a path (an empty text counts as one) or without a
    // passed validation.
    [[nodiscard]] static SetBuilderReadinessStatus computeStatus(SetBuilderTemplateLayoutChoice choice,
        const std::optional<QString>& templateALSPath, const std::optional<QString>& validationState);

    // The notes of a custom template: what is still missing, then the validation summary.
    [[nodiscard]] static QStringList makeWarnings(SetBuilderTemplateLayoutChoice choice,
        const std::optional<QString>& templateALSPath, const std::optional<QString>& validationState,
        const std::optional<QString>& validationSummary);

    // Every key may be missing; a missing or null status or warning list is computed from the rest.
    static SetBuilderTemplateLayoutState fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

template <> struct cvl::json::Decode<SetBuilderTemplateLayoutChoice> {
    static SetBuilderTemplateLayoutChoice decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<SetBuilderTemplateLayoutChoice> {
    static QJsonValue encode(SetBuilderTemplateLayoutChoice v) { return rawValue(v); }
};
