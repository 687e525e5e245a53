#pragma once

// The template choice that the template bookmark manager publishes: the built-in default template
// or a custom template (a project folder holding one Live set), with the state of its validation.
// The generation screen, the generation view model and the Set Builder read it.

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <optional>

enum class TemplateMode {
    defaultTemplate, // "default" (a C++ keyword, hence the longer name)
    customCompatible,
};

enum class TemplateValidationState {
    pending,
    pass,
    warn,
};

// "default", "custom_compatible".
[[nodiscard]] QString rawValue(TemplateMode mode);
// "pending", "pass", "warn".
[[nodiscard]] QString rawValue(TemplateValidationState state);
// Exact texts only.
[[nodiscard]] std::optional<TemplateMode> templateModeFromRawValue(QStringView raw);
[[nodiscard]] std::optional<TemplateValidationState> templateValidationStateFromRawValue(QStringView raw);

template <> struct cvl::json::Decode<TemplateMode> {
    static TemplateMode decode(const cvl::json::Value& v);
};
template <> struct cvl::json::Encode<TemplateMode> {
    static QJsonValue encode(TemplateMode v) { return rawValue(v); }
};
template <> struct cvl::json::Decode<TemplateValidationState> {
    static TemplateValidationState decode(const cvl::json::Value& v);
};
template <> struct cvl::json::Encode<TemplateValidationState> {
    static QJsonValue encode(TemplateValidationState v) { return rawValue(v); }
};

struct TemplateSelectionState {
    TemplateMode templateMode = TemplateMode::defaultTemplate;
    std::optional<QString> templateALSPath;
    std::optional<QString> templateProjectDir;
    QString templateDisplayName;
    std::optional<TemplateValidationState> validationState;
    std::optional<QString> validationSummary;

    bool operator==(const TemplateSelectionState&) const = default;

    // "Corvalune Default Template", no paths, no validation.
    [[nodiscard]] static TemplateSelectionState defaultSelection();
    // A custom template just chosen or restored: both paths, the Live set's file name, pending.
    [[nodiscard]] static TemplateSelectionState freshCustom(const QString& alsPath, const QString& projectDir);

    [[nodiscard]] bool isCustom() const { return templateMode == TemplateMode::customCompatible; }

    static TemplateSelectionState fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
