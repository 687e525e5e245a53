/*
 * Maps the engine's lifecycle and health to text keys and tones, and runs the restart offered by
 * the settings screen. A missing app state reads as an idle engine of unknown health, so the card
 * shows starting rather than an error. Display values are worked out on each call; the only state
 * kept is the restart flag, raised before the wait and lowered after it. The Planning Center card
 * reads that flag and isJobActive before it changes credentials.
 */
#include "ui/settings/SettingsEngineCard.h"

#include "state/CorvaluneAppState.h"
#include "ui/settings/SettingsView.h"

#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace {

using Lifecycle = EngineStatus::EngineLifecycleState;
using Health = EngineHealthCheckResult::State;

// Badge colour, the health fallback and isEngineReady share this test; engineBadgeText lists the
// same three states itself and must be kept in step.
bool countsAsReady(Lifecycle lifecycle)
{
    return lifecycle == Lifecycle::ready || lifecycle == Lifecycle::running || lifecycle == Lifecycle::completed;
}

} // namespace

SettingsEngineCard::SettingsEngineCard(SettingsView& screen)
    : QObject(&screen)
    , m_screen(screen)
{
}

QString SettingsEngineCard::engineBadgeText() const
{
    const CorvaluneAppState* state = m_screen.appState();
    const Lifecycle lifecycle = state != nullptr ? state->engine().engineLifecycle() : Lifecycle::idle;
    switch (lifecycle) {
    case Lifecycle::ready:
    case Lifecycle::running:
    case Lifecycle::completed:
        return u"settings.engine.badge.ready"_s;
    case Lifecycle::failed:
        return u"settings.engine.badge.needs_attention"_s;
    case Lifecycle::idle:
    case Lifecycle::starting:
        break;
    }
    return u"settings.engine.badge.starting"_s;
}

SettingsEngineCard::Tone SettingsEngineCard::engineBadgeColor() const
{
    const CorvaluneAppState* state = m_screen.appState();
    const Lifecycle lifecycle = state != nullptr ? state->engine().engineLifecycle() : Lifecycle::idle;
    if (countsAsReady(lifecycle)) {
        return Tone::green;
    }
    return lifecycle == Lifecycle::failed ? Tone::red : Tone::amber;
}

QString SettingsEngineCard::engineStatusText() const
{
    const CorvaluneAppState* state = m_screen.appState();
    const Lifecycle lifecycle = state != nullptr ? state->engine().engineLifecycle() : Lifecycle::idle;
    switch (lifecycle) {
    case Lifecycle::ready:
    case Lifecycle::completed:
        return u"settings.engine.status.ready"_s;
    // The badge calls this state ready; here it is told apart so that a generation in progress
    // shows.
    case Lifecycle::running:
        return u"settings.engine.status.generating"_s;
    case Lifecycle::failed:
        return u"settings.engine.status.needs_attention"_s;
    case Lifecycle::idle:
    case Lifecycle::starting:
        break;
    }
    return u"settings.engine.status.starting"_s;
}

QString SettingsEngineCard::healthText() const
{
    const CorvaluneAppState* state = m_screen.appState();
    const Lifecycle lifecycle = state != nullptr ? state->engine().engineLifecycle() : Lifecycle::idle;
    const Health health = state != nullptr ? state->engine().engineHealthState().status : Health::unknown;
    // A failed lifecycle outranks the health check, so failed with healthy still asks for
    // attention.
    if (lifecycle == Lifecycle::failed) {
        return u"settings.engine.status.needs_attention"_s;
    }
    switch (health) {
    case Health::checking:
        return u"settings.health.checking"_s;
    case Health::healthy:
        return u"settings.health.healthy"_s;
    case Health::unhealthy:
        return u"settings.engine.status.needs_attention"_s;
    case Health::unknown:
        break;
    }
    // With unknown health the lifecycle decides: ready gives healthy, idle gives starting.
    return countsAsReady(lifecycle) ? u"settings.health.healthy"_s : u"settings.health.starting"_s;
}

std::optional<QString> SettingsEngineCard::attentionMessage() const
{
    const CorvaluneAppState* state = m_screen.appState();
    if (state == nullptr) {
        return std::nullopt;
    }
    // Either sign is enough, and both give the same key.
    if (state->engine().latestErrorDescription().has_value() || state->engine().engineHealthState().status == Health::unhealthy) {
        return u"settings.status.alert.needs_attention"_s;
    }
    return std::nullopt;
}

QString SettingsEngineCard::pcoStatusText() const
{
    const CorvaluneAppState* state = m_screen.appState();
    // Decided by the setup kept in the app's defaults, not by the engine's state; pcoStatusColor
    // repeats the test so that text and tone agree.
    return state != nullptr && SetupProgress::isPCOConfigured(state->defaults()) ? u"settings.status.connected"_s
                                                                                  : u"settings.status.needs_setup"_s;
}

SettingsEngineCard::Tone SettingsEngineCard::pcoStatusColor() const
{
    const CorvaluneAppState* state = m_screen.appState();
    return state != nullptr && SetupProgress::isPCOConfigured(state->defaults()) ? Tone::green : Tone::amber;
}

bool SettingsEngineCard::isJobActive() const
{
    const CorvaluneAppState* state = m_screen.appState();
    if (state == nullptr || !state->currentJob()) {
        return false;
    }
    const auto status = state->currentJob()->status;
    // The current job can be one that is no longer queued or running, so its status decides, not
    // its presence.
    return status == GenerationJob::Status::queued || status == GenerationJob::Status::running;
}

bool SettingsEngineCard::isEngineReady() const
{
    const CorvaluneAppState* state = m_screen.appState();
    return state != nullptr && countsAsReady(state->engine().engineLifecycle());
}

void SettingsEngineCard::setRestarting(bool restarting)
{
    if (m_isRestartingEngine == restarting) {
        return;
    }
    m_isRestartingEngine = restarting;
    // engineChanged refreshes the bound properties, isRestartDisabled included; restartingChanged
    // lets a listener follow restarts alone.
    Q_EMIT engineChanged();
    Q_EMIT restartingChanged();
}

void SettingsEngineCard::restartEngine()
{
    if (isRestartDisabled()) {
        return;
    }
    (void)restartEngineFromSettings();
}

QCoro::Task<> SettingsEngineCard::restartEngineFromSettings()
{
    // Returns at once without waiting for the restart under way, so a caller that needs the engine
    // back must test isRestartingEngine first, as refreshPlanningCenter does.
    if (m_isRestartingEngine) {
        co_return;
    }
    QPointer<SettingsEngineCard> self(this);
    setRestarting(true);
    // The local copy keeps the callable alive through the wait, even if the screen goes away
    // meanwhile.
    auto restart = m_screen.environment().restartEngine;
    co_await restart();
    if (self) {
        setRestarting(false);
    }
}
