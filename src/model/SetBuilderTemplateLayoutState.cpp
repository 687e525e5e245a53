/*
 * Mirrors the Generate screen's template choice into a layout state with a status and warnings,
 * and converts that state to and from JSON. fromSelection derives the status and the warnings from
 * the fields it has just copied, while fromJson keeps whichever of the two is stored and derives
 * only what is absent. Both derivations are static functions that work on their arguments alone. A
 * later change to a field therefore leaves status and warnings as they were until they are
 * computed again.
 */
#include "model/SetBuilderTemplateLayoutState.h"

#include "support/json/RawValueTable.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Choice = SetBuilderTemplateLayoutChoice;

// These texts are the saved form of the choice and are used in both directions. A new choice also
// needs an entry in allSetBuilderTemplateLayoutChoices.
constexpr cvl::json::RawValueTable<Choice, 2> choiceTexts { {
    { Choice::defaultLayout, u"default_layout" },
    { Choice::customTemplate, u"custom_template" },
} };

} // namespace

const std::array<SetBuilderTemplateLayoutChoice, 2>& allSetBuilderTemplateLayoutChoices()
{
    static const std::array<Choice, 2> cases { Choice::defaultLayout, Choice::customTemplate };
    return cases;
}

QString rawValue(SetBuilderTemplateLayoutChoice choice)
{
    return cvl::json::rawValueIn(choiceTexts, choice);
}

std::optional<SetBuilderTemplateLayoutChoice> setBuilderTemplateLayoutChoiceFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(choiceTexts, raw);
}

SetBuilderTemplateLayoutChoice cvl::json::Decode<SetBuilderTemplateLayoutChoice>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(choiceTexts, v, u"SetBuilderTemplateLayoutChoice");
}

SetBuilderTemplateLayoutState SetBuilderTemplateLayoutState::fromSelection(const Selection& selection)
{
    // Returning a default value drops any path, name or validation the selection still carries, so
    // a default layout made here holds no traces of an earlier custom template.
    if (!selection.customCompatible) {
        return {};
    }
    SetBuilderTemplateLayoutState state;
    state.choice = Choice::customTemplate;
    state.templateALSPath = selection.templateALSPath;
    state.templateProjectDir = selection.templateProjectDir;
    // The display name is a plain string, so templateName is always set for a custom template, if
    // need be to an empty text.
    state.templateName = selection.templateDisplayName;
    state.validationState = selection.validationState;
    state.validationSummary = selection.validationSummary;
    state.status = computeStatus(state.choice, state.templateALSPath, state.validationState);
    state.warnings = makeWarnings(state.choice, state.templateALSPath, state.validationState, state.validationSummary);
    return state;
}

SetBuilderReadinessStatus SetBuilderTemplateLayoutState::computeStatus(SetBuilderTemplateLayoutChoice choice,
    const std::optional<QString>& templateALSPath, const std::optional<QString>& validationState)
{
    // Tested first so that a leftover path or validation state cannot affect the default layout.
    if (choice == Choice::defaultLayout) {
        return SetBuilderReadinessStatus::ready;
    }
    if (!templateALSPath || !validationState) {
        return SetBuilderReadinessStatus::needsReview;
    }
    // The comparison is exact and case-sensitive. Any other text, "warn" and "pending" included,
    // needs review.
    return *validationState == u"pass"_s ? SetBuilderReadinessStatus::ready : SetBuilderReadinessStatus::needsReview;
}

// The notes are independent of each other and can add up. No path, no validation state and the
// summary "Two tracks missing" give three notes in that order; a path with "warn" and the same
// summary gives two, the warnings note and then the summary.
QStringList SetBuilderTemplateLayoutState::makeWarnings(SetBuilderTemplateLayoutChoice choice,
    const std::optional<QString>& templateALSPath, const std::optional<QString>& validationState,
    const std::optional<QString>& validationSummary)
{
    QStringList notes;
    if (choice != Choice::customTemplate) {
        return notes;
    }
    if (!templateALSPath) {
        notes.append(u"Choose and verify a Custom Template in Generate before this layout can be used."_s);
    }
    // A missing validation state is treated as pending. Testing for it first also makes the
    // dereference in the next branch valid.
    if (!validationState || *validationState == u"pending"_s) {
        notes.append(u"Custom Template preflight should complete in Generate before export."_s);
    } else if (*validationState == u"warn"_s) {
        notes.append(u"Custom Template preflight returned warnings."_s);
    }
    // The summary is added whatever the validation state, so a layout that passed and is ready can
    // still carry a note.
    if (validationSummary && !validationSummary->isEmpty()) {
        notes.append(*validationSummary);
    }
    return notes;
}

SetBuilderTemplateLayoutState SetBuilderTemplateLayoutState::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderTemplateLayoutState state;
    state.choice = object.getOr<Choice>(u"choice"_s, Choice::defaultLayout);
    state.templateALSPath = object.getOptional<QString>(u"template_als_path"_s);
    state.templateProjectDir = object.getOptional<QString>(u"template_project_dir"_s);
    state.templateName = object.getOptional<QString>(u"template_name"_s);
    state.validationState = object.getOptional<QString>(u"validation_state"_s);
    state.validationSummary = object.getOptional<QString>(u"validation_summary"_s);
    if (auto stored = object.getOptional<SetBuilderReadinessStatus>(u"status"_s)) {
        state.status = *stored;
    } else {
        state.status = computeStatus(state.choice, state.templateALSPath, state.validationState);
    }
    // Settled separately from the status: one may be stored while the other is computed. A stored
    // empty list counts as stored, so no notes are made up for it.
    if (auto stored = object.optional(u"warnings"_s)) {
        state.warnings = stored->as<QStringList>();
    } else {
        state.warnings
            = makeWarnings(state.choice, state.templateALSPath, state.validationState, state.validationSummary);
    }
    return state;
}

QJsonObject SetBuilderTemplateLayoutState::toJson() const
{
    // Status and warnings are written too, so reading this output back keeps the notes as they
    // were instead of building them anew.
    return cvl::json::ObjectWriter()
        .set(u"choice"_s, choice)
        .setOptional(u"template_als_path"_s, templateALSPath)
        .setOptional(u"template_project_dir"_s, templateProjectDir)
        .setOptional(u"template_name"_s, templateName)
        .setOptional(u"validation_state"_s, validationState)
        .setOptional(u"validation_summary"_s, validationSummary)
        .set(u"status"_s, status)
        .set(u"warnings"_s, warnings);
}
