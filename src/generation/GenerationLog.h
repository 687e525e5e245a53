#pragma once

// One line the generation flow adds to the application's own log (the log the diagnostics panel
// shows), with a new identifier. Lines without a job identifier belong to no job.

#include "protocol/EngineLogEntry.h"

#include <QDateTime>
#include <QString>

#include <optional>

class CorvaluneAppState;

void appendGenerationLog(CorvaluneAppState& appState, const QDateTime& at, EngineLogSource source, EngineLogLevel level,
    const QString& message, std::optional<QString> jobID = std::nullopt);
