/*
 * Maps the engine's lifecycle state, and for a failed one the latest error, to the kind,
 * translated label and colour of a status badge. A failure is softened to standby when its code is
 * one of the stopped codes; a state that no case returns for ends as offline.
 */
#include "state/EngineStatusBadge.h"

#include "services/L10n.h"

using namespace Qt::StringLiterals;

bool EngineStatusBadge::isStoppedNotBroken(const EngineStructuredErrorPayload& failure)
{
    // The helper ran and ended, or its connection went: nothing says it cannot start again.
    static const QStringList codes { u"engine_terminated"_s, u"local_helper_disconnect_during_generation"_s,
        u"generation_connection_lost"_s, u"manual_generation_connection_lost"_s };
    // Codes are compared whole after trimming and lower-casing, so " Engine_Terminated " counts
    // while "engine_terminated_early" does not.
    return codes.contains(failure.code.trimmed().toLower());
}

EngineStatusBadge EngineStatusBadge::of(
    EngineStatus::EngineLifecycleState lifecycle, const std::optional<EngineStructuredErrorPayload>& latestError)
{
    using State = EngineStatus::EngineLifecycleState;
    const QColor amber = QColor::fromRgbF(1.0F, 0.722F, 0.192F);
    const QColor green = QColor::fromRgbF(0.0F, 0.816F, 0.518F);
    const QColor red = QColor::fromRgbF(1.0F, 0.35F, 0.35F);
    const QColor grey = QColor::fromRgbF(0.62F, 0.62F, 0.66F);
    const EngineStatusBadge standby { Kind::standby, L10n::string(u"engine.status.standby"_s), grey };
    switch (lifecycle) {
    case State::starting:
        return { Kind::starting, L10n::string(u"engine.status.starting"_s), amber };
    case State::ready:
    case State::completed:
        return { Kind::ready, L10n::string(u"engine.status.ready"_s), green };
    case State::running:
        return { Kind::running, L10n::string(u"engine.status.running"_s), green };
    case State::idle:
        return standby;
    case State::failed:
        // A failed state with no stored error stays offline, since nothing shows that the engine
        // merely stopped.
        if (latestError && isStoppedNotBroken(*latestError)) {
            return standby;
        }
        break;
    }
    return { Kind::offline, L10n::string(u"engine.status.offline"_s), red };
}
