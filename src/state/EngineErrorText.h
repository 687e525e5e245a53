#pragma once

// What the user reads about a failure of the engine helper, in the current language. The engine
// host and client describe their failures in plain English on purpose (logs, analytics and the
// tests that classify failures read those texts); a screen shows these texts instead, and keeps
// the technical wording only as a detail in the diagnostics.

#include "protocol/EngineStructuredErrorPayload.h"
#include "state/CorvaluneAppState.h"
#include "state/EngineHealthState.h"

#include <QString>

#include <exception>

// A failed request or start of the engine: connection and process failures in words of our own;
// anything else (an answer of the engine, a screen's own error) in its own text.
[[nodiscard]] QString engineErrorUserText(const std::exception_ptr& error);

// A failure the engine host or the app recorded: the failures the host makes itself (the helper
// stopped, its port is taken, it could not start) in words of our own, any other in its own text.
[[nodiscard]] QString engineFailureUserText(const EngineStructuredErrorPayload& failure);

// The diagnostics' latest failure as the user reads it: while that failure is the latest error, in
// the words engineFailureUserText gives it (a failure the app made itself, such as a missing
// helper, in the user's language); otherwise its own text (the engine's, shown as it sent it).
[[nodiscard]] QString latestFailureUserText(
    const QString& latestFailureReason, const std::optional<EngineStructuredErrorPayload>& latestError);

// The diagnostics' health line, from the same lifecycle and health state that decide the status
// row, so the two always agree: a failed engine never reads as healthy.
[[nodiscard]] QString engineHealthLine(
    EngineStatus::EngineLifecycleState lifecycle, const EngineHealthState& health, int port);
