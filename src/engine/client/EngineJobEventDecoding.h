#pragma once

// One server-sent event of a job's stream turned into an EngineJobEvent: the payload must be
// UTF-8 and one engine event envelope; the envelope's type (else the event's name, else
// "message") picks log, completion, failure or progress.

#include "protocol/EngineJobEvent.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Throws TypedEngineClientError::invalidEventPayload.
[[nodiscard]] EngineJobEvent decodeEngineJobEvent(const std::optional<QString>& eventName, const QByteArray& payload);
