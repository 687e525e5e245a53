/*
 * Reduces the screen's state to one phase, from which the heading, badge text and badge tone are
 * each chosen, so the three agree. phase() tests its conditions in a fixed order and the first
 * match wins, which makes that order the priority between states. The state getters and the
 * subtitle come straight from the screen and do not depend on the phase.
 */
#include "ui/generate/ProgressHeaderCard.h"

#include "ui/generate/ProgressView.h"

#include "services/L10n.h"

using namespace Qt::Literals::StringLiterals;

ProgressHeaderCard::ProgressHeaderCard(ProgressView& screen)
    : QObject(&screen)
    , m_screen(screen)
{
}

bool ProgressHeaderCard::isActive() const
{
    return m_screen.isActive();
}

bool ProgressHeaderCard::isCompleted() const
{
    return m_screen.isCompleted();
}

bool ProgressHeaderCard::isFailed() const
{
    return m_screen.isFailed();
}

bool ProgressHeaderCard::isCancelled() const
{
    return m_screen.isCancelled();
}

bool ProgressHeaderCard::isCompletedWithWarnings() const
{
    return m_screen.isCompletedWithWarnings();
}

ProgressHeaderCard::Phase ProgressHeaderCard::phase() const
{
    // Tested before isCompleted(), which would otherwise hide the warnings whenever both hold.
    if (isCompletedWithWarnings()) {
        return Phase::readyWithWarnings;
    }
    if (isCompleted()) {
        return Phase::ready;
    }
    if (isCancelled()) {
        return Phase::canceled;
    }
    // The specific failures from here on come before the general isFailed(), which would otherwise
    // claim them and show a plain error.
    if (m_screen.isStemsSetupFailure()) {
        return Phase::stemsSetupProblem;
    }
    if (m_screen.needsTemplateInput()) {
        return Phase::needsInput;
    }
    // The lambda is generic, so this code need not name the error type that failureMatches passes
    // in.
    if (m_screen.failureMatches([](const auto& error) { return error.isPlanningCenterCredentialsProblem(); })) {
        return Phase::reconnectPlanningCenter;
    }
    if (m_screen.failureMatches([](const auto& error) { return error.isOutputFolderProblem(); })) {
        return Phase::outputFolderError;
    }
    if (isFailed()) {
        return Phase::failed;
    }
    // isActive() is not consulted: a state that matched nothing above shows as building.
    return Phase::building;
}

QString ProgressHeaderCard::heading() const
{
    switch (phase()) {
    case Phase::readyWithWarnings:
    case Phase::ready:
        return L10n::string(u"progress.heading.done"_s);
    case Phase::canceled:
        return L10n::string(u"progress.heading.canceled"_s);
    case Phase::stemsSetupProblem:
        return L10n::string(u"progress.heading.stems_not_found"_s);
    case Phase::needsInput:
        return L10n::string(u"progress.heading.needs_input"_s);
    case Phase::reconnectPlanningCenter:
        return L10n::string(u"progress.heading.reconnect"_s);
    // An output folder problem shares the general failure heading; its badge text and amber tone
    // set it apart.
    case Phase::outputFolderError:
    case Phase::failed:
        return L10n::string(u"progress.heading.failed"_s);
    case Phase::building:
        // Leads to the return after the switch, which also covers a value outside the enum. With
        // no default, the compiler can warn when a new phase is not handled.
        break;
    }
    return L10n::string(u"progress.heading.building"_s);
}

QString ProgressHeaderCard::headerSubtitle() const
{
    return m_screen.planTitle().isEmpty() ? L10n::string(u"progress.header.building_project"_s) : m_screen.planTitle();
}

QString ProgressHeaderCard::badgeText() const
{
    switch (phase()) {
    case Phase::readyWithWarnings:
        return L10n::string(u"progress.badge.generated_with_warnings"_s);
    case Phase::ready:
        return L10n::string(u"progress.badge.project_ready"_s);
    case Phase::canceled:
        return L10n::string(u"progress.badge.build_canceled"_s);
    case Phase::stemsSetupProblem:
        return L10n::string(u"progress.badge.check_stems"_s);
    case Phase::needsInput:
        return L10n::string(u"progress.badge.needs_input"_s);
    case Phase::reconnectPlanningCenter:
        return L10n::string(u"progress.badge.reconnect_pco"_s);
    case Phase::outputFolderError:
        return L10n::string(u"progress.badge.output_error"_s);
    case Phase::failed:
        return L10n::string(u"progress.badge.build_error"_s);
    case Phase::building:
        break;
    }
    return L10n::string(u"progress.badge.building"_s);
}

QString ProgressHeaderCard::badgeTone() const
{
    switch (phase()) {
    case Phase::ready:
    case Phase::building:
        return u"green"_s;
    case Phase::failed:
        return u"red"_s;
    // Takes in readyWithWarnings, canceled, stemsSetupProblem, needsInput, reconnectPlanningCenter
    // and outputFolderError. A phase added later turns amber without a compiler warning, so its
    // tone has to be checked by hand.
    default:
        return u"amber"_s;
    }
}
