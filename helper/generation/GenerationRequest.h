#pragma once

// Reads the body of "POST /generate" (a service plan's request or a hand-entered set's) through the
// protocol records the app writes it with, and resolves it into the job's BuildPlan: the plan's
// songs with the app's overrides, the target Live version, the marker mode, and the stem files of
// each song. A request the engine cannot build is refused with the protocol's status and code.

#include "helper/failure/EngineFailure.h"
#include "helper/generation/BuildPlan.h"

#include "protocol/EnginePlanSong.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace cvl::helper {

struct PlanContent {
    QString title;
    std::vector<EnginePlanSong> songs;
};
// The songs of a service plan, as its source holds them; a lookup that cannot answer (Planning Center
// refused, the plan is gone...) throws the EngineFailure the request is refused with.
using PlanLookup = std::function<PlanContent(const QString& serviceTypeID, const QString& planID)>;

struct GenerationRequestReading {
    BuildPlan spec;
    // The request's idempotency key, token excluded.
    bool allowPartialStems = false;
};

OrFailure<GenerationRequestReading> readGenerationRequest(const QByteArray& body, const PlanLookup& plans);

// The refusal a build whose stems are wanted answers when some songs have none and the request
// did not allow that: the app asks the user, then sends the request again allowing it.
std::optional<EngineFailure> partialStemsRefusal(const BuildPlan& spec);

// The audio files a song's stems come from in a library: a folder named after the song (letter
// case, accents and punctuation aside) at most three levels down in one of `libraries`.
QString libraryFolderFor(const QString& title, const QStringList& libraries);

} // namespace cvl::helper
