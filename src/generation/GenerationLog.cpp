/*
 * Builds one entry from the caller's time, source, level and text, then appends it to the engine
 * state's log.
 */
#include "generation/GenerationLog.h"

#include "state/CorvaluneAppState.h"

#include <QUuid>

void appendGenerationLog(CorvaluneAppState& appState, const QDateTime& at, EngineLogSource source, EngineLogLevel level,
    const QString& message, std::optional<QString> jobID)
{
    appState.engine().appendLog(EngineLogEntry { QUuid::createUuid(), at, std::move(jobID), source, level, message });
}
