/*
 * Checks the answers to song-structure questions, ties them to their question set's fingerprint
 * and maps both to and from JSON. As with the track-role envelope, only make() applies the checks;
 * fromJson() takes an empty answer list or a null fingerprint as it comes.
 */
#include "protocol/templates/CTSongStructureAnswersEnvelope.h"

#include "support/json/JsonEncoder.h"
#include "support/text/Trim.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

CTSongStructureAnswer CTSongStructureAnswer::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    // Both values are strings matched by position, id first; swapping them would compile.
    return { object.get<QString>(u"id"_s), object.get<QString>(u"choice"_s) };
}

QJsonObject CTSongStructureAnswer::toJson() const
{
    return cvl::json::ObjectWriter().set(u"id"_s, id).set(u"choice"_s, choice);
}

std::optional<CTSongStructureAnswersEnvelope> CTSongStructureAnswersEnvelope::make(
    std::optional<CTJSONValue> questionSetFingerprint, std::vector<CTSongStructureAnswer> answers)
{
    // The presence test must come before hasContent(), which dereferences the optional.
    if (answers.empty() || !questionSetFingerprint || !questionSetFingerprint->hasContent()) {
        return std::nullopt;
    }
    const bool anyBlank = std::any_of(answers.begin(), answers.end(), [](const CTSongStructureAnswer& answer) {
        return cvl::text::isBlank(answer.id) || cvl::text::isBlank(answer.choice);
    });
    // A single blank id or choice refuses all the answers rather than dropping the one, so the
    // caller never gets a partly filled envelope.
    if (anyBlank) {
        return std::nullopt;
    }
    return CTSongStructureAnswersEnvelope { std::move(*questionSetFingerprint), std::move(answers) };
}

CTSongStructureAnswersEnvelope CTSongStructureAnswersEnvelope::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    // Required, but a null fingerprint is the null value rather than a missing one.
    return { object.at(u"song_structure_question_set_fingerprint"_s).as<CTJSONValue>(),
        object.get<std::vector<CTSongStructureAnswer>>(u"answers"_s) };
}

QJsonObject CTSongStructureAnswersEnvelope::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"song_structure_question_set_fingerprint"_s, questionSetFingerprint)
        .set(u"answers"_s, answers);
}
