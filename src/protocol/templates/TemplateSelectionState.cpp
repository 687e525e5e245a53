/*
 * Builds the template choice in its two starting forms and converts it, with its two enums, to and
 * from JSON. One table per enum pairs each case with its text, and the rawValue functions, the
 * lookups from text and the JSON decoders all go through it, so writing and reading cannot drift
 * apart. The states are filled by position, in the order the struct declares its members.
 */
#include "protocol/templates/TemplateSelectionState.h"

#include "support/json/RawValueTable.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// These texts are the stored form: changing one changes what is written and also stops the old
// text from being read.
constexpr cvl::json::RawValueTable<TemplateMode, 2> modeValues { {
    { TemplateMode::defaultTemplate, u"default" },
    { TemplateMode::customCompatible, u"custom_compatible" },
} };

constexpr cvl::json::RawValueTable<TemplateValidationState, 3> validationValues { {
    { TemplateValidationState::pending, u"pending" },
    { TemplateValidationState::pass, u"pass" },
    { TemplateValidationState::warn, u"warn" },
} };

// The last component of a path ("/a/b.als" gives "b.als"; trailing slashes do not count).
QString lastPathComponent(const QString& path)
{
    // Stops at one character, so "///" shrinks to "/" and is answered by the case below. An empty
    // path skips the loop and comes out empty.
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == u'/') {
        --end;
    }
    const QStringView trimmed = QStringView(path).first(end);
    if (trimmed == u"/") {
        return u"/"_s;
    }
    // For "/a/b.als/" the end drops from 9 to 8, the last slash left is at 2, and the text from 3
    // on is "b.als". Without a slash lastIndexOf gives -1, so the text is taken from 0, whole.
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1).toString();
}

} // namespace

QString rawValue(TemplateMode mode)
{
    return cvl::json::rawValueIn(modeValues, mode);
}

QString rawValue(TemplateValidationState state)
{
    return cvl::json::rawValueIn(validationValues, state);
}

std::optional<TemplateMode> templateModeFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(modeValues, raw);
}

std::optional<TemplateValidationState> templateValidationStateFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(validationValues, raw);
}

TemplateMode cvl::json::Decode<TemplateMode>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(modeValues, v, u"TemplateMode");
}

TemplateValidationState cvl::json::Decode<TemplateValidationState>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(validationValues, v, u"TemplateValidationState");
}

TemplateSelectionState TemplateSelectionState::defaultSelection()
{
    // The validation state is left empty, not set to pass: the default template carries no
    // validation result.
    return { TemplateMode::defaultTemplate, std::nullopt, std::nullopt, u"Corvalune Default Template"_s, std::nullopt,
        std::nullopt };
}

TemplateSelectionState TemplateSelectionState::freshCustom(const QString& alsPath, const QString& projectDir)
{
    return { TemplateMode::customCompatible, alsPath, projectDir, lastPathComponent(alsPath),
        TemplateValidationState::pending,
        u"Corvalune will validate it before generation and preserve your original template."_s };
}

TemplateSelectionState TemplateSelectionState::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    // The optional strings sit next to each other and share a type, so a changed order here would
    // compile and mix up the paths.
    return { object.get<TemplateMode>(u"template_mode"_s), object.getOptional<QString>(u"template_als_path"_s),
        object.getOptional<QString>(u"template_project_dir"_s), object.get<QString>(u"template_display_name"_s),
        object.getOptional<TemplateValidationState>(u"validation_state"_s),
        object.getOptional<QString>(u"validation_summary"_s) };
}

QJsonObject TemplateSelectionState::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"template_mode"_s, templateMode)
        .setOptional(u"template_als_path"_s, templateALSPath)
        .setOptional(u"template_project_dir"_s, templateProjectDir)
        .set(u"template_display_name"_s, templateDisplayName)
        .setOptional(u"validation_state"_s, validationState)
        .setOptional(u"validation_summary"_s, validationSummary);
}
