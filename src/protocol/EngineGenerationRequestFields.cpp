#include "protocol/EngineGenerationRequestFields.h"

using namespace Qt::Literals::StringLiterals;

void EngineGenerationRequestFields::readFields(const cvl::json::Object& object)
{
    token = object.get<QString>(u"token"_s);
    stemsRoots = object.getOptional<std::vector<QString>>(u"stems_roots"_s);
    stemsRootsSandboxTokens = object.getOptional<std::map<QString, QString>>(u"stems_roots_sandbox_tokens"_s);
    targetAbletonVersion = object.getOptional<QString>(u"target_ableton_version"_s);
    allowPartialStems = object.getOptional<bool>(u"allow_partial_stems"_s);
    locatorMode = object.getOptional<QString>(u"locator_mode"_s);
    guideLanguage = object.getOptional<QString>(u"guide_language"_s);
    transposeSemitones = object.getOptional<std::map<QString, qint64>>(u"transpose_semitones"_s);
    templateStrategy = object.getOptional<QString>(u"template_strategy"_s);
    selectedALSPath = object.getOptional<QString>(u"selected_als_path"_s);
    customTemplateProjectDir = object.getOptional<QString>(u"custom_template_project_dir"_s);
    selectedALSSandboxToken = object.getOptional<QString>(u"selected_als_sandbox_token"_s);
    templateProjectDirSandboxToken = object.getOptional<QString>(u"template_project_dir_sandbox_token"_s);
    confirmedStemMatches = object.getOptional<std::vector<StemMatchEntry>>(u"confirmed_stem_matches"_s);
    setupAnswers = object.getOptional<CTSetupAnswersEnvelope>(u"setup_answers"_s);
    songStructureAnswers = object.getOptional<CTSongStructureAnswersEnvelope>(u"song_structure_answers"_s);
    ctTemplateID = object.getOptional<QString>(u"ct_template_id"_s);
    idempotencyKey = object.getOptional<QString>(u"idempotency_key"_s);
}

void EngineGenerationRequestFields::writeFields(cvl::json::ObjectWriter& writer) const
{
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
