#pragma once

// The engine's analysis of a custom template's Live set (its reply to the template preflight):
// identity and fingerprints, the questions it cannot settle by itself, and its counts. The
// fingerprints go back to the engine unchanged with the user's answers.

#include "protocol/templates/CTJSONValue.h"
#include "protocol/templates/CTSetupQuestion.h"
#include "protocol/templates/CTSongStructureQuestion.h"
#include "protocol/templates/CTTemplateTrackRole.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

struct CTPreflightCounts {
    qint64 autoApply = 0;
    qint64 askUser = 0;
    qint64 total = 0;

    bool operator==(const CTPreflightCounts&) const = default;

    static CTPreflightCounts fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

struct CTPreflightResponse {
    QString templateID;
    QString alsPath;
    QString fingerprint;
    std::optional<CTJSONValue> templateFingerprint;
    std::optional<CTJSONValue> questionSetFingerprint;
    std::vector<CTSetupQuestion> questions;
    std::vector<CTSongStructureQuestion> songStructureQuestions;
    std::optional<CTJSONValue> songStructureQuestionSetFingerprint;
    std::optional<std::vector<QString>> heldOut;
    // Every audio and MIDI track with its role and the stems it takes; absent from an engine that
    // does not list them.
    std::optional<std::vector<CTTemplateTrackRole>> trackRoles;
    // The tracks a build adds for stems of a role no track of the template takes, should a song send
    // any; absent from an engine that does not say.
    std::optional<std::vector<CTTemplateAddedTrack>> addedTracks;
    // The Live release that saved the template (10, 11, 12), as its set's header says: a build for
    // an older Live cannot open it. Absent from an engine that does not say.
    std::optional<qint64> templateLiveVersion;
    CTPreflightCounts counts;

    bool operator==(const CTPreflightResponse&) const = default;

    // "held_out", "track_roles", "added_tracks" and "template_live_version" of the wrong shape are dropped rather than
    // failing the reply; every other member of the wrong type fails it.
    static CTPreflightResponse fromJson(const cvl::json::Value& value);
    // The question lists always (an empty list as []), the optional members only when present.
    [[nodiscard]] QJsonObject toJson() const;
};
