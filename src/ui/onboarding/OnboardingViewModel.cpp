/*
 * Steps through the onboarding pages and, at the end or on a skip, tells the app state's setup
 * part that onboarding is complete. A completion flag read from the stored defaults tells a first
 * run from a repeat, which changes the last button's title and hides the skip button.
 */
#include "ui/onboarding/OnboardingViewModel.h"

#include "support/settings/UserDefaults.h"

using namespace Qt::StringLiterals;

OnboardingViewModel::OnboardingViewModel(QObject* parent)
    : QObject(parent)
{
}

void OnboardingViewModel::setAppState(CorvaluneAppState* appState)
{
    if (m_appState == appState) {
        return;
    }
    m_appState = appState;
    Q_EMIT appStateChanged();
}

cvl::UserDefaults* OnboardingViewModel::defaults() const
{
    if (m_defaults) {
        return m_defaults;
    }
    return m_appState ? &m_appState->defaults() : nullptr;
}

// Without a store this counts as a first run.
bool OnboardingViewModel::wasCompletedBefore() const
{
    const cvl::UserDefaults* stored = defaults();
    return stored != nullptr && stored->boolForKey(SetupProgress::kOnboardingCompletedKey);
}

QString OnboardingViewModel::primaryButtonTitleKey() const
{
    if (m_page == kTotalPages - 1) {
        return wasCompletedBefore() ? u"common.done_arrow"_s : u"onboarding.get_started_arrow"_s;
    }
    return u"common.next_arrow"_s;
}

bool OnboardingViewModel::showsSkip() const
{
    return m_page < kTotalPages - 1 && !wasCompletedBefore();
}

void OnboardingViewModel::advance()
{
    if (m_page < kTotalPages - 1) {
        ++m_page;
        Q_EMIT pageChanged();
        return;
    }
    // Finishing the last page and skipping share one ending; the page stays where it is.
    skip();
}

void OnboardingViewModel::skip()
{
    if (m_appState) {
        m_appState->setup().completeOnboarding();
    }
}
