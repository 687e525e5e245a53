/*
 * Checks how an engine lifecycle state and an optional last error turn into the badge's kind,
 * label and colour. One table holds the cases and one loop passes each through
 * EngineStatusBadge::of. The failed state appears with both outcomes, so there the error code
 * decides between standby and offline.
 */
#include "state/EngineStatusBadge.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Lifecycle = EngineStatus::EngineLifecycleState;
using Kind = EngineStatusBadge::Kind;

// The message text is the same for each case, so a difference between two failed rows can only
// come from the code.
EngineStructuredErrorPayload failure(const QString& code)
{
    return EngineStructuredErrorPayload::make(code, u"Engine said so."_s);
}

// An engine that is not running but that the next build starts reads as standing by, not offline:
// offline is for an engine whose last start failed.
TEST(EngineStatusBadge, OfflineOnlyWhenTheEngineCouldNotStart)
{
    struct Case {
        const char* name;
        Lifecycle lifecycle;
        std::optional<EngineStructuredErrorPayload> error;
        Kind kind;
        QString label;
    };
    // A failed state with no recorded error counts as offline, so a missing payload must not be
    // read as a harmless stop.
    const QList<Case> cases = {
        { "not started yet", Lifecycle::idle, std::nullopt, Kind::standby, u"Standby"_s },
        { "stopped", Lifecycle::failed, failure(u"engine_terminated"_s), Kind::standby, u"Standby"_s },
        { "connection lost in a build", Lifecycle::failed, failure(u"generation_connection_lost"_s), Kind::standby,
            u"Standby"_s },
        { "start failed", Lifecycle::failed, failure(u"engine_startup_failed"_s), Kind::offline, u"Offline"_s },
        { "helper missing", Lifecycle::failed, failure(u"engine_helper_missing"_s), Kind::offline, u"Offline"_s },
        { "port taken", Lifecycle::failed, failure(u"local_helper_port_taken"_s), Kind::offline, u"Offline"_s },
        { "failed, nothing recorded", Lifecycle::failed, std::nullopt, Kind::offline, u"Offline"_s },
        { "starting", Lifecycle::starting, std::nullopt, Kind::starting, u"Starting"_s },
        { "ready", Lifecycle::ready, std::nullopt, Kind::ready, u"Ready"_s },
        { "building", Lifecycle::running, std::nullopt, Kind::running, u"Working"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EngineStatusBadge badge = EngineStatusBadge::of(c.lifecycle, c.error);
        EXPECT_EQ(badge.kind, c.kind);
        EXPECT_EQ(badge.label, c.label);
        // Comparing two booleans checks both directions: offline must have this red, and no other
        // kind in the table may have it.
        EXPECT_EQ(badge.color == QColor::fromRgbF(1.0F, 0.35F, 0.35F), c.kind == Kind::offline) << "red is offline";
    }
}

} // namespace
