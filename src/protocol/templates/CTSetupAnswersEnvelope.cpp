/*
 * Checks the user's track-role answers and packs them with the two fingerprints, and maps the
 * result to and from JSON. The rules live in make() alone: fromJson() fills the same struct
 * without them, so an envelope that was read back may break them.
 */
#include "protocol/templates/CTSetupAnswersEnvelope.h"

#include "support/json/JsonEncoder.h"
#include "support/text/Trim.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

CTSetupAnswer CTSetupAnswer::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    // Matched to the fields by position: stableRef, role, branchTarget, stems. The neighbours
    // share a type, so a changed order would compile and swap their meaning.
    return { object.get<QString>(u"stable_ref"_s), object.get<QString>(u"role"_s),
        object.getOptional<QString>(u"branch_target"_s), object.getOptional<QString>(u"stems"_s) };
}

QJsonObject CTSetupAnswer::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"stable_ref"_s, stableRef)
        .set(u"role"_s, role)
        .setOptional(u"branch_target"_s, branchTarget)
        .setOptional(u"stems"_s, stems);
}

std::optional<CTSetupAnswersEnvelope> CTSetupAnswersEnvelope::make(std::optional<CTJSONValue> templateFingerprint,
    std::optional<CTJSONValue> questionSetFingerprint, std::vector<CTSetupAnswer> answers)
{
    // Each optional is tested before it is dereferenced, so the order of the conditions matters. A
    // fingerprint that is there but holds null, blank text or {} is refused like a missing one.
    if (answers.empty() || !templateFingerprint || !templateFingerprint->hasContent() || !questionSetFingerprint
        || !questionSetFingerprint->hasContent()) {
        return std::nullopt;
    }
    // Only an instrument-rack branch role needs a target; the role test is exact on purpose.
    const bool branchWithoutTarget = std::any_of(answers.begin(), answers.end(), [](const CTSetupAnswer& answer) {
        return answer.role == u"inst_rack_branch"_s
            && (!answer.branchTarget || cvl::text::isBlank(*answer.branchTarget));
    });
    // One such answer refuses the whole envelope: of five answers with a single branch target of "
    // ", none is packed.
    if (branchWithoutTarget) {
        return std::nullopt;
    }
    // Moves out of the parameters, so any further check on them has to come before this line.
    return CTSetupAnswersEnvelope { std::move(*templateFingerprint), std::move(*questionSetFingerprint),
        std::move(answers) };
}

CTSetupAnswersEnvelope CTSetupAnswersEnvelope::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    // Both fingerprints are required; a null one is the null value, not a missing key.
    return { object.at(u"template_fingerprint"_s).as<CTJSONValue>(),
        object.at(u"question_set_fingerprint"_s).as<CTJSONValue>(),
        object.get<std::vector<CTSetupAnswer>>(u"answers"_s) };
}

QJsonObject CTSetupAnswersEnvelope::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"template_fingerprint"_s, templateFingerprint)
        .set(u"question_set_fingerprint"_s, questionSetFingerprint)
        .set(u"answers"_s, answers);
}
