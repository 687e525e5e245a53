/*
 * Maps the shared request fields between members and JSON keys. Reading goes one field at a time
 * through a switch, so a request can place each shared key anywhere among its own; writing does
 * them all in one pass. The two sides are separate lists that must agree on key names and types. A
 * new shared field therefore needs an enumerator, a member, a case, a line in the writer and a
 * read in each request's decoder; without that read the member keeps its default and is written
 * out that way.
 */
#include "protocol/EngineGenerationRequestFields.h"

using namespace Qt::Literals::StringLiterals;

void EngineGenerationRequestFields::readField(const cvl::json::Object& object, Field field)
{
    // The order of the cases has no effect on reading order, which the caller sets. There is no
    // default branch, so an enumerator without a case would fall through and read nothing; leaving
    // it out lets compilers that check enum switches warn.
    switch (field) {
    case Field::token:
        // The one shared field read with get, into a plain QString, so the key is required. The
        // other seventeen go through getOptional into std::optional members.
        token = object.get<QString>(u"token"_s);
        return;
    case Field::stemsRoots:
        stemsRoots = object.getOptional<std::vector<QString>>(u"stems_roots"_s);
        return;
    case Field::stemsRootsSandboxTokens:
        stemsRootsSandboxTokens = object.getOptional<std::map<QString, QString>>(u"stems_roots_sandbox_tokens"_s);
        return;
    case Field::targetAbletonVersion:
        targetAbletonVersion = object.getOptional<QString>(u"target_ableton_version"_s);
        return;
    case Field::allowPartialStems:
        allowPartialStems = object.getOptional<bool>(u"allow_partial_stems"_s);
        return;
    case Field::locatorMode:
        locatorMode = object.getOptional<QString>(u"locator_mode"_s);
        return;
    case Field::guideLanguage:
        guideLanguage = object.getOptional<QString>(u"guide_language"_s);
        return;
    case Field::transposeSemitones:
        // Whole numbers held as 64-bit integers, one per string key.
        transposeSemitones = object.getOptional<std::map<QString, qint64>>(u"transpose_semitones"_s);
        return;
    case Field::templateStrategy:
        templateStrategy = object.getOptional<QString>(u"template_strategy"_s);
        return;
    case Field::selectedALSPath:
        selectedALSPath = object.getOptional<QString>(u"selected_als_path"_s);
        return;
    case Field::customTemplateProjectDir:
        customTemplateProjectDir = object.getOptional<QString>(u"custom_template_project_dir"_s);
        return;
    case Field::selectedALSSandboxToken:
        selectedALSSandboxToken = object.getOptional<QString>(u"selected_als_sandbox_token"_s);
        return;
    case Field::templateProjectDirSandboxToken:
        templateProjectDirSandboxToken = object.getOptional<QString>(u"template_project_dir_sandbox_token"_s);
        return;
    case Field::confirmedStemMatches:
        confirmedStemMatches = object.getOptional<std::vector<StemMatchEntry>>(u"confirmed_stem_matches"_s);
        return;
    case Field::setupAnswers:
        setupAnswers = object.getOptional<CTSetupAnswersEnvelope>(u"setup_answers"_s);
        return;
    case Field::songStructureAnswers:
        songStructureAnswers = object.getOptional<CTSongStructureAnswersEnvelope>(u"song_structure_answers"_s);
        return;
    case Field::ctTemplateID:
        ctTemplateID = object.getOptional<QString>(u"ct_template_id"_s);
        return;
    case Field::idempotencyKey:
        idempotencyKey = object.getOptional<QString>(u"idempotency_key"_s);
        return;
    }
}

void EngineGenerationRequestFields::readFields(const cvl::json::Object& object, std::initializer_list<Field> fields)
{
    // An initializer list is walked front to back, so the caller's braces fix which of two bad
    // keys is reported. If the second of three fields throws, the first is already assigned and
    // the third untouched; callers should then drop the object.
    for (const Field field : fields) {
        readField(object, field);
    }
}

void EngineGenerationRequestFields::writeFields(cvl::json::ObjectWriter& writer) const
{
    // The token is written unconditionally and unmasked, so the finished object is as secret as
    // the request itself.
    writer.set(u"token"_s, token)
        .setOptional(u"stems_roots"_s, stemsRoots)
        .setOptional(u"stems_roots_sandbox_tokens"_s, stemsRootsSandboxTokens)
        .setOptional(u"target_ableton_version"_s, targetAbletonVersion)
        .setOptional(u"allow_partial_stems"_s, allowPartialStems)
        .setOptional(u"locator_mode"_s, locatorMode)
        .setOptional(u"guide_language"_s, guideLanguage)
        .setOptional(u"transpose_semitones"_s, transposeSemitones)
        .setOptional(u"template_strategy"_s, templateStrategy)
        .setOptional(u"selected_als_path"_s, selectedALSPath)
        .setOptional(u"custom_template_project_dir"_s, customTemplateProjectDir)
        .setOptional(u"selected_als_sandbox_token"_s, selectedALSSandboxToken)
        .setOptional(u"template_project_dir_sandbox_token"_s, templateProjectDirSandboxToken)
        .setOptional(u"confirmed_stem_matches"_s, confirmedStemMatches)
        .setOptional(u"setup_answers"_s, setupAnswers)
        .setOptional(u"song_structure_answers"_s, songStructureAnswers)
        .setOptional(u"ct_template_id"_s, ctTemplateID)
        .setOptional(u"idempotency_key"_s, idempotencyKey);
}
