/*
 * Turns a service-plan generation request into JSON and back, and derives changed copies of it for
 * resubmission. Decoding fills a local request key by key, handing the shared keys to the base
 * struct; encoding lets the base write its fields first and then adds the plan's own. The logging
 * path runs through that same encoding before secrets are hidden, so whatever makes encoding fail
 * reaches logging too.
 */
#include "protocol/EngineGenerationRequest.h"

#include "protocol/EngineSecretRedaction.h"

#include "support/json/JsonEncoder.h"
#include "support/text/Trim.h"

#include <QDebug>

using namespace Qt::Literals::StringLiterals;

// The presence test must come first, since reading an absent optional is undefined. An absent key
// and "  " both give false, "a1" gives true.
bool hasUsableIdempotencyKey(const std::optional<QString>& key)
{
    return key && !cvl::text::isBlank(*key);
}

EngineGenerationRequest::Options EngineGenerationRequest::Options::fromJson(const cvl::json::Value& value)
{
    // The member's default of false plays no part here: the value is read from the key.
    return Options { value.toObject().get<bool>(u"include_stems"_s) };
}

QJsonObject EngineGenerationRequest::Options::toJson() const
{
    return cvl::json::ObjectWriter().set(u"include_stems"_s, includeStems);
}

// Passing false stores a present false, which equality tells apart from an absent setting.
EngineGenerationRequest EngineGenerationRequest::withAllowPartialStems(bool allow) const
{
    EngineGenerationRequest copy = *this;
    copy.allowPartialStems = allow;
    return copy;
}

EngineGenerationRequest EngineGenerationRequest::withIdempotencyKey(const QString& key) const
{
    // A blank key counts as none and is replaced, while a usable one wins over the argument. With
    // "a1" stored, passing "b2" returns a copy that still holds "a1".
    if (hasUsableIdempotencyKey(idempotencyKey)) {
        return *this;
    }
    EngineGenerationRequest copy = *this;
    copy.idempotencyKey = key;
    return copy;
}

// Replaces the whole list and merges nothing; an empty vector leaves a present, empty list.
EngineGenerationRequest EngineGenerationRequest::withConfirmedStemMatches(std::vector<StemMatchEntry> matches) const
{
    EngineGenerationRequest copy = *this;
    copy.confirmedStemMatches = std::move(matches);
    return copy;
}

EngineGenerationRequest EngineGenerationRequest::withSongStructureAnswers(CTSongStructureAnswersEnvelope answers) const
{
    EngineGenerationRequest copy = *this;
    copy.songStructureAnswers = std::move(answers);
    return copy;
}

QString EngineGenerationRequest::redactedDescription() const
{
    // toJson() has to stay inside the try: it is the call that throws for a non-finite tempo, and
    // a log statement must still get some text then.
    try {
        return cvl::protocol::redactedDescription(u"EngineGenerationRequest", toJson());
    } catch (const cvl::json::EncodingError&) {
        // Still nothing secret: only the identifiers.
        return u"EngineGenerationRequest {service_type_id: %1, plan_id: %2, not encodable}"_s.arg(
            serviceTypeID, planID);
    }
}

QDebug operator<<(QDebug debug, const EngineGenerationRequest& request)
{
    // Restores the caller's quoting when the operator returns; without it noquote() would carry
    // over to whatever is streamed next.
    QDebugStateSaver saver(debug);
    debug.noquote() << request.redactedDescription();
    return debug;
}

EngineGenerationRequest EngineGenerationRequest::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    // A local object, so a read that throws discards the half-filled request.
    EngineGenerationRequest request;
    using Field = EngineGenerationRequestFields::Field;
    // The order of these reads is behaviour: with both "plan_id" and "options" malformed, the
    // error names "plan_id".
    request.readField(object, Field::token);
    request.serviceTypeID = object.get<QString>(u"service_type_id"_s);
    request.planID = object.get<QString>(u"plan_id"_s);
    request.outputPath = object.get<QString>(u"output_path"_s);
    request.outputPathSandboxToken = object.getOptional<QString>(u"output_path_sandbox_token"_s);
    request.stemsPath = object.getOptional<QString>(u"stems_path"_s);
    request.readField(object, Field::stemsRoots);
    request.projectName = object.getOptional<QString>(u"project_name"_s);
    request.abletonVersion = object.getOptional<QString>(u"ableton_version"_s);
    request.readField(object, Field::targetAbletonVersion);
    request.options = object.get<Options>(u"options"_s);
    request.includeDynamicSections = object.get<bool>(u"include_dynamic_sections"_s);
    request.readField(object, Field::transposeSemitones);
    request.projectLabelSource = object.getOptional<QString>(u"project_label_source"_s);
    request.readFields(object, { Field::allowPartialStems, Field::locatorMode, Field::guideLanguage });
    request.stemsSandboxToken = object.getOptional<QString>(u"stems_path_sandbox_token"_s);
    request.readFields(object,
        { Field::stemsRootsSandboxTokens, Field::templateStrategy, Field::selectedALSPath,
            Field::customTemplateProjectDir, Field::selectedALSSandboxToken, Field::templateProjectDirSandboxToken,
            Field::confirmedStemMatches });
    request.songs = object.getOptional<std::vector<PCOSongOverride>>(u"songs"_s);
    request.readFields(object,
        { Field::setupAnswers, Field::songStructureAnswers, Field::ctTemplateID, Field::idempotencyKey });
    return request;
}

QJsonObject EngineGenerationRequest::toJson() const
{
    cvl::json::ObjectWriter writer;
    // Both sets of keys go into one flat object. QJsonObject sorts by key, so unlike the reads,
    // the order of these calls does not show.
    writeFields(writer);
    return writer.set(u"service_type_id"_s, serviceTypeID)
        .set(u"plan_id"_s, planID)
        .set(u"output_path"_s, outputPath)
        .setOptional(u"output_path_sandbox_token"_s, outputPathSandboxToken)
        .setOptional(u"stems_path"_s, stemsPath)
        .setOptional(u"project_name"_s, projectName)
        .setOptional(u"ableton_version"_s, abletonVersion)
        .set(u"options"_s, options)
        .set(u"include_dynamic_sections"_s, includeDynamicSections)
        .setOptional(u"project_label_source"_s, projectLabelSource)
        .setOptional(u"stems_path_sandbox_token"_s, stemsSandboxToken)
        .setOptional(u"songs"_s, songs);
}
