/*
 * Converts a hand-entered set list request to and from JSON, makes altered copies of it and builds
 * its log text. Both conversions share the work with the base class: readField, readFields and
 * writeFields handle the fields it holds, and the rest are handled here. The with... methods start
 * from rebuilt(), which copies the request and resets its source, and then replace one field. The
 * log text is made from toJson(), so a request that cannot be encoded needs a fallback there.
 */
#include "protocol/EngineManualGenerationRequest.h"

#include "protocol/EngineGenerationRequest.h"
#include "protocol/EngineSecretRedaction.h"

#include "support/json/JsonEncoder.h"

#include <QDebug>

using namespace Qt::Literals::StringLiterals;

// Reads one song of the request's "songs" list. The keys here must stay the same as in toJson
// below, or a song would not survive being written and read again.
ManualSongPayload ManualSongPayload::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    ManualSongPayload song;
    song.title = object.get<QString>(u"title"_s);
    song.key = object.get<QString>(u"key"_s);
    song.bpm = object.get<double>(u"bpm"_s);
    song.length = object.get<qint64>(u"length"_s);
    song.sections = object.get<std::vector<QString>>(u"sections"_s);
    song.timeSignature = object.get<QString>(u"time_signature"_s);
    // The last three keys go into optional members, so a song without a stem override differs from
    // one whose override is an empty text.
    song.stemOverride = object.getOptional<QString>(u"stem_override"_s);
    song.sourcePath = object.getOptional<QString>(u"source_path"_s);
    song.stemOverrideSandboxToken = object.getOptional<QString>(u"stem_override_sandbox_token"_s);
    return song;
}

QJsonObject ManualSongPayload::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"title"_s, title)
        .set(u"key"_s, key)
        .set(u"bpm"_s, bpm)
        .set(u"length"_s, length)
        .set(u"sections"_s, sections)
        .set(u"time_signature"_s, timeSignature)
        .setOptional(u"stem_override"_s, stemOverride)
        .setOptional(u"source_path"_s, sourcePath)
        .setOptional(u"stem_override_sandbox_token"_s, stemOverrideSandboxToken);
}

// Copies every field and then overwrites the source: a decoded request with source "import" comes
// back with "manual", all else equal. The original is left untouched.
EngineManualGenerationRequest EngineManualGenerationRequest::rebuilt() const
{
    EngineManualGenerationRequest copy = *this;
    copy.source = manualSource;
    return copy;
}

EngineManualGenerationRequest EngineManualGenerationRequest::withAllowPartialStems(bool allow) const
{
    EngineManualGenerationRequest copy = rebuilt();
    copy.allowPartialStems = allow;
    return copy;
}

// The early return bypasses rebuilt(). A request with source "import" and key "abc" therefore
// keeps both, while one with a blank key gets the new key and the source "manual". The passed key
// is stored without a check, so a blank one is stored as well.
EngineManualGenerationRequest EngineManualGenerationRequest::withIdempotencyKey(const QString& key) const
{
    if (hasUsableIdempotencyKey(idempotencyKey)) {
        return *this;
    }
    EngineManualGenerationRequest copy = rebuilt();
    copy.idempotencyKey = key;
    return copy;
}

// The new matches replace the earlier ones as a whole; nothing is merged.
EngineManualGenerationRequest EngineManualGenerationRequest::withConfirmedStemMatches(
    std::vector<StemMatchEntry> matches) const
{
    EngineManualGenerationRequest copy = rebuilt();
    copy.confirmedStemMatches = std::move(matches);
    return copy;
}

// Replaces the whole envelope, so answers already in the request are lost unless the caller
// includes them.
EngineManualGenerationRequest EngineManualGenerationRequest::withSongStructureAnswers(
    CTSongStructureAnswersEnvelope answers) const
{
    EngineManualGenerationRequest copy = rebuilt();
    copy.songStructureAnswers = std::move(answers);
    return copy;
}

QString EngineManualGenerationRequest::redactedDescription() const
{
    // toJson() throws for a song with a NaN or infinite tempo. Catching it here lets such a
    // request still be logged, and the fallback names just the project and the song count, so no
    // token can appear in it.
    try {
        // The namespace is needed because the member function of the same name hides the free one.
        return cvl::protocol::redactedDescription(u"EngineManualGenerationRequest", toJson());
    } catch (const cvl::json::EncodingError&) {
        // Both values go into one arg call, which fills the places in a single pass. With two
        // chained calls, a project named "Set %2" with 3 songs would be logged as "Set 3".
        return u"EngineManualGenerationRequest {project_name: %1, songs: %2, not encodable}"_s.arg(
            projectName, QString::number(songs.size()));
    }
}

QDebug operator<<(QDebug debug, const EngineManualGenerationRequest& request)
{
    // The copied QDebug shares its stream with the caller's, so the saver restores the quoting
    // setting that noquote() changes.
    QDebugStateSaver saver(debug);
    debug.noquote() << request.redactedDescription();
    return debug;
}

EngineManualGenerationRequest EngineManualGenerationRequest::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    EngineManualGenerationRequest request;
    using Field = EngineGenerationRequestFields::Field;
    request.readField(object, Field::token);
    // The source is taken as sent and replaces the default "manual", so decoding and encoding
    // again does not alter it.
    request.source = object.get<QString>(u"source"_s);
    request.songs = object.get<std::vector<ManualSongPayload>>(u"songs"_s);
    request.projectName = object.get<QString>(u"project_name"_s);
    request.outputDir = object.get<QString>(u"output_dir"_s);
    request.outputDirSandboxToken = object.getOptional<QString>(u"output_dir_sandbox_token"_s);
    request.stemsDir = object.getOptional<QString>(u"stems_dir"_s);
    request.readFields(object,
        { Field::stemsRoots, Field::stemsRootsSandboxTokens, Field::targetAbletonVersion, Field::allowPartialStems,
            Field::locatorMode, Field::guideLanguage });
    request.includeDynamicSections = object.getOptional<bool>(u"include_dynamic_sections"_s);
    request.readField(object, Field::transposeSemitones);
    request.stemsDirSandboxToken = object.getOptional<QString>(u"stems_dir_sandbox_token"_s);
    request.readFields(object,
        { Field::templateStrategy, Field::selectedALSPath, Field::customTemplateProjectDir,
            Field::selectedALSSandboxToken, Field::templateProjectDirSandboxToken, Field::confirmedStemMatches,
            Field::setupAnswers, Field::songStructureAnswers, Field::ctTemplateID, Field::idempotencyKey });
    return request;
}

QJsonObject EngineManualGenerationRequest::toJson() const
{
    // The base class and this method fill the same writer, which gives one flat object. The order
    // of the calls does not show in the result, as QJsonObject keeps its keys sorted.
    cvl::json::ObjectWriter writer;
    writeFields(writer);
    return writer.set(u"source"_s, source)
        .set(u"songs"_s, songs)
        .set(u"project_name"_s, projectName)
        .set(u"output_dir"_s, outputDir)
        .setOptional(u"output_dir_sandbox_token"_s, outputDirSandboxToken)
        .setOptional(u"stems_dir"_s, stemsDir)
        .setOptional(u"include_dynamic_sections"_s, includeDynamicSections)
        .setOptional(u"stems_dir_sandbox_token"_s, stemsDirSandboxToken);
}
