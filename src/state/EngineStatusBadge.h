#pragma once

// The engine's state as a screen's status badge tells it to the user. What matters to the user is
// whether the next build can run: an engine that is not running because nothing needed it yet, or
// because it stopped (a crash, a lost connection), is started again by the next build, and reads
// as standing by; only an engine whose last start failed reads as offline.

#include "state/EngineStatus.h"

#include <QColor>
#include <QString>

struct EngineStatusBadge {
    enum class Kind { standby, starting, ready, running, offline };

    Kind kind = Kind::standby;
    QString label;
    QColor color;

    [[nodiscard]] static EngineStatusBadge of(
        EngineStatus::EngineLifecycleState lifecycle, const std::optional<EngineStructuredErrorPayload>& latestError);
    [[nodiscard]] static EngineStatusBadge of(const EngineStatus& engine)
    {
        return of(engine.engineLifecycle(), engine.latestError());
    }
    // Failures after which the next request starts the engine again, as it would from idle.
    [[nodiscard]] static bool isStoppedNotBroken(const EngineStructuredErrorPayload& failure);
};
