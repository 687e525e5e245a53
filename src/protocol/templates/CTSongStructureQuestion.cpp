/*
 * Reads song-structure questions and their options, letting sibling keys stand in for each other,
 * and writes them back. The fallbacks run in a fixed order, since a later field may take its value
 * from one resolved before it. Writing uses the resolved fields, so a question that came with one
 * identifier goes out with both.
 */
#include "protocol/templates/CTSongStructureQuestion.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

CTSongStructureOption CTSongStructureOption::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    const std::optional<QString> rawChoice = object.getOptional<QString>(u"choice"_s);
    const std::optional<QString> rawID = object.getOptional<QString>(u"id"_s);
    // The choice falls back to the id and, below, the id to the choice. {"id": "full_song"} gives
    // "full_song" for both, and an option with neither key gets two empty strings.
    const QString choice = rawChoice ? *rawChoice : rawID.value_or(QString());

    CTSongStructureOption option;
    option.choice = choice;
    option.id = rawID ? *rawID : choice;
    if (auto label = object.getOptional<QString>(u"label"_s)) {
        option.label = *label;
    } else {
        // Works on a copy because replace() changes the string in place and the choice must keep
        // its underscores: "full_song" is labelled "full song".
        option.label = QString(choice).replace(u'_', u' ');
    }
    option.optionDescription = object.getOptional<QString>(u"description"_s);
    // An option that says nothing about itself can be executed and is not terminal, the same
    // defaults as the struct's own.
    option.executable = object.getOr<bool>(u"executable"_s, true);
    option.terminal = object.getOr<bool>(u"terminal"_s, false);
    option.disabledReason = object.getOptional<QString>(u"disabled_reason"_s);
    return option;
}

QJsonObject CTSongStructureOption::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"id"_s, id)
        .set(u"choice"_s, choice)
        .set(u"label"_s, label)
        .setOptional(u"description"_s, optionDescription)
        .set(u"executable"_s, executable)
        .set(u"terminal"_s, terminal)
        .setOptional(u"disabled_reason"_s, disabledReason);
}

CTSongStructureQuestion CTSongStructureQuestion::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    const std::optional<QString> rawID = object.getOptional<QString>(u"id"_s);
    const std::optional<QString> rawStableRef = object.getOptional<QString>(u"stable_ref"_s);

    CTSongStructureQuestion question;
    question.id = rawID ? *rawID : rawStableRef.value_or(QString());
    // Uses the id resolved on the line before, so the order matters. With only "stable_ref": "s1"
    // both become "s1"; with only "id" the reference copies it.
    question.stableRef = rawStableRef ? *rawStableRef : question.id;
    question.kind = object.getOptional<QString>(u"kind"_s);
    // Absent prompt and description become empty strings and are written back as "", while an
    // absent kind or default choice stays absent.
    question.prompt = object.getOr<QString>(u"prompt"_s, QString());
    question.questionDescription = object.getOr<QString>(u"description"_s, QString());
    question.defaultChoice = object.getOptional<QString>(u"default_choice"_s);
    question.options = object.getOr<std::vector<CTSongStructureOption>>(u"options"_s, {});
    question.workflowSurfaces = object.getOptional<CTJSONValue>(u"workflow_surfaces"_s);
    question.answerSchema = object.getOptional<CTJSONValue>(u"answer_schema"_s);
    return question;
}

QJsonObject CTSongStructureQuestion::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"id"_s, id)
        .set(u"stable_ref"_s, stableRef)
        .setOptional(u"kind"_s, kind)
        .set(u"prompt"_s, prompt)
        .set(u"description"_s, questionDescription)
        .setOptional(u"default_choice"_s, defaultChoice)
        .set(u"options"_s, options)
        .setOptional(u"workflow_surfaces"_s, workflowSurfaces)
        .setOptional(u"answer_schema"_s, answerSchema);
}
