/*
 * Reads one setup question from JSON, tolerating sparse input: only `stable_ref` is read without a
 * fallback. Two fields have a second source, the track name and the best guess, and the guess
 * depends on the candidate roles having been read first.
 */
#include "templates/records/CTSetupQuestion.h"

using namespace Qt::Literals::StringLiterals;

CTSetupQuestion CTSetupQuestion::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    CTSetupQuestion question;
    question.stableRef = object.get<QString>(u"stable_ref"_s);
    if (auto name = object.getOptional<QString>(u"track_name"_s)) {
        question.trackName = *name;
    } else {
        question.trackName = object.getOr<QString>(u"track"_s, QString());
    }
    question.candidateRoles = object.getOr<std::vector<QString>>(u"candidate_roles"_s, {});
    // Without a guess the first candidate stands in: candidates "bass", "keys" give "bass". With
    // no candidates either, the field keeps its default.
    if (auto guess = object.getOptional<QString>(u"current_best_guess_role"_s)) {
        question.currentBestGuessRole = *guess;
    } else if (!question.candidateRoles.empty()) {
        question.currentBestGuessRole = question.candidateRoles.front();
    }
    question.evidence = object.getOr<std::vector<QString>>(u"evidence"_s, {});
    question.whyUncertain = object.getOr<QString>(u"why_uncertain"_s, QString());
    question.prompt = object.getOptional<QString>(u"prompt"_s);
    question.questionDescription = object.getOptional<QString>(u"description"_s);
    question.allowedRoles = object.getOptional<std::vector<QString>>(u"allowed_roles"_s);
    return question;
}
