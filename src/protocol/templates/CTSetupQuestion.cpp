/*
 * Reads a track-role question, fills its gaps from sibling keys and works out which roles the user
 * may choose. Role texts stay plain strings in the struct and are parsed only when
 * allowedHandlerRoles() is called. allowsRole() builds on that same list, so the roles offered and
 * the roles accepted cannot differ.
 */
#include "protocol/templates/CTSetupQuestion.h"

#include "support/json/JsonEncoder.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

CTSetupQuestion CTSetupQuestion::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    CTSetupQuestion question;
    question.stableRef = object.get<QString>(u"stable_ref"_s);
    // Only an absent name leads to the other key: an empty "track_name" still counts as present
    // and is kept.
    if (auto name = object.getOptional<QString>(u"track_name"_s)) {
        question.trackName = *name;
    } else {
        question.trackName = object.getOr<QString>(u"track"_s, QString());
    }
    // Has to be read before the best guess, which may take its first entry.
    question.candidateRoles = object.getOr<std::vector<QString>>(u"candidate_roles"_s, {});
    if (auto guess = object.getOptional<QString>(u"current_best_guess_role"_s)) {
        question.currentBestGuessRole = *guess;
    } else if (!question.candidateRoles.empty()) {
        // Candidates ["synth_key", "stem_lane"] without a guess give "synth_key". With no
        // candidates either, the guess stays empty.
        question.currentBestGuessRole = question.candidateRoles.front();
    }
    question.evidence = object.getOr<std::vector<QString>>(u"evidence"_s, {});
    question.whyUncertain = object.getOr<QString>(u"why_uncertain"_s, QString());
    question.prompt = object.getOptional<QString>(u"prompt"_s);
    question.questionDescription = object.getOptional<QString>(u"description"_s);
    question.allowedRoles = object.getOptional<std::vector<QString>>(u"allowed_roles"_s);
    question.stemRoles = object.getOptional<std::vector<QString>>(u"stem_roles"_s);
    question.bestGuessStems = object.getOptional<QString>(u"best_guess_stems"_s);
    question.rolesWithoutTrack = object.getOptional<std::vector<QString>>(u"roles_without_track"_s);
    return question;
}

QJsonObject CTSetupQuestion::toJson() const
{
    // The guess is written as resolved, so one taken from the candidates can no longer be told
    // from one the engine sent.
    return cvl::json::ObjectWriter()
        .set(u"stable_ref"_s, stableRef)
        .set(u"track_name"_s, trackName)
        .set(u"current_best_guess_role"_s, currentBestGuessRole)
        .set(u"evidence"_s, evidence)
        .set(u"why_uncertain"_s, whyUncertain)
        .set(u"candidate_roles"_s, candidateRoles)
        .setOptional(u"prompt"_s, prompt)
        .setOptional(u"description"_s, questionDescription)
        .setOptional(u"allowed_roles"_s, allowedRoles)
        .setOptional(u"stem_roles"_s, stemRoles)
        .setOptional(u"best_guess_stems"_s, bestGuessStems)
        .setOptional(u"roles_without_track"_s, rolesWithoutTrack);
}

std::vector<CTHandlerRole> CTSetupQuestion::allowedHandlerRoles() const
{
    const std::vector<QString>& source = allowedRoles ? *allowedRoles : candidateRoles;
    std::vector<QString> seen;
    std::vector<CTHandlerRole> roles;
    for (const QString& text : source) {
        // Repeats are found by text, which is enough because parsing is exact. For example,
        // ["synth_key", "lead", "synth_key", "stem_lane"] gives synthKey and stemLane: "lead"
        // names no role, and the second "synth_key" is skipped.
        if (std::find(seen.begin(), seen.end(), text) != seen.end()) {
            continue;
        }
        seen.push_back(text);
        if (auto role = ctHandlerRoleFromRawValue(text)) {
            roles.push_back(*role);
        }
    }
    return roles;
}

bool CTSetupQuestion::allowsRole(QStringView role) const
{
    const std::vector<CTHandlerRole> roles = allowedHandlerRoles();
    // Compares with the texts of the parsed roles, not with the received list, so a text such as
    // "lead" is refused even when the engine listed it.
    return std::any_of(roles.begin(), roles.end(), [role](CTHandlerRole allowed) { return rawValue(allowed) == role; });
}
