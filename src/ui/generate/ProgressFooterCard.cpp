/*
 * Names the action for each side of the footer from the screen's state, testing completed, then
 * cancelled, then failed, and taking whatever remains as a job still under way.
 */
#include "ui/generate/ProgressFooterCard.h"

#include "ui/generate/ProgressView.h"

using namespace Qt::Literals::StringLiterals;

ProgressFooterCard::ProgressFooterCard(ProgressView& screen)
    : QObject(&screen)
    , m_screen(screen)
{
}

QString ProgressFooterCard::footerLeft() const
{
    if (m_screen.isCompleted()) {
        return u"newProject"_s;
    }
    if (m_screen.isCancelled() || m_screen.isFailed()) {
        return u"back"_s;
    }
    return {};
}

QString ProgressFooterCard::footerRight() const
{
    if (m_screen.isCompleted()) {
        return {};
    }
    if (m_screen.isCancelled()) {
        return u"tryAgain"_s;
    }
    if (m_screen.isFailed()) {
        // These two failures offer no retry, which leaves "back" on the left as the only action.
        return m_screen.isStemsSetupFailure() || m_screen.isTemplateHeldBack() ? QString() : u"tryAgain"_s;
    }
    return u"cancel"_s;
}
