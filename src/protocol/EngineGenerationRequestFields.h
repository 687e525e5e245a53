#pragma once

// What the two bodies of the engine's "POST /generate" (a Planning Center service plan, a
// hand-entered set list) carry alike: the same fields under the same JSON names, read and written
// in one place. Each request adds its own: the plan's identifiers and song overrides, the set
// list's songs, and the output and stems folders, which the two name differently on the wire.
//
// Each request reads its keys in its own declared order, shared and own ones interleaved, so that
// of two bad keys the error names the one declared first: it reads a shared field where that
// field's key comes, through `readField`.
//
// Holds the user's access token and sandbox tokens: see the requests' redacted descriptions.

#include "protocol/StemMatchResult.h"

#include "protocol/templates/CTSetupAnswersEnvelope.h"
#include "protocol/templates/CTSongStructureAnswersEnvelope.h"

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QString>

#include <initializer_list>
#include <map>
#include <optional>
#include <vector>

struct EngineGenerationRequestFields {
    // The shared fields, one per JSON key.
    enum class Field {
        token,
        stemsRoots,
        stemsRootsSandboxTokens,
        targetAbletonVersion,
        allowPartialStems,
        locatorMode,
        guideLanguage,
        transposeSemitones,
        templateStrategy,
        selectedALSPath,
        customTemplateProjectDir,
        selectedALSSandboxToken,
        templateProjectDirSandboxToken,
        confirmedStemMatches,
        setupAnswers,
        songStructureAnswers,
        ctTemplateID,
        idempotencyKey,
    };

    QString token;
    std::optional<std::vector<QString>> stemsRoots;
    std::optional<std::map<QString, QString>> stemsRootsSandboxTokens;
    std::optional<QString> targetAbletonVersion;
    std::optional<bool> allowPartialStems;
    std::optional<QString> locatorMode;
    std::optional<QString> guideLanguage;
    std::optional<std::map<QString, qint64>> transposeSemitones;
    std::optional<QString> templateStrategy;
    std::optional<QString> selectedALSPath;
    std::optional<QString> customTemplateProjectDir;
    std::optional<QString> selectedALSSandboxToken;
    std::optional<QString> templateProjectDirSandboxToken;
    std::optional<std::vector<StemMatchEntry>> confirmedStemMatches;
    std::optional<CTSetupAnswersEnvelope> setupAnswers;
    std::optional<CTSongStructureAnswersEnvelope> songStructureAnswers;
    std::optional<QString> ctTemplateID;
    std::optional<QString> idempotencyKey;

    bool operator==(const EngineGenerationRequestFields&) const = default;

    // Reads one shared field from its key; a missing or bad value throws the decoder's error naming
    // the key.
    void readField(const cvl::json::Object& object, Field field);
    // Reads the given shared fields, in the order given.
    void readFields(const cvl::json::Object& object, std::initializer_list<Field> fields);
    void writeFields(cvl::json::ObjectWriter& writer) const;
};
