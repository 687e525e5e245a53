/*
 * Keeps two switches in step with the user defaults: the constructor reads both once, and each
 * setter updates the copy QML reads, stores the choice and then signals.
 */
#include "ui/settings/SettingsPrivacyCard.h"

#include "analytics/Analytics.h"
#include "support/settings/UserDefaults.h"
#include "ui/settings/SettingsView.h"

SettingsPrivacyCard::SettingsPrivacyCard(SettingsView& screen)
    : QObject(&screen)
    , m_screen(screen)
{
    m_analyticsEnabled = Analytics::isAnalyticsEnabled(*m_screen.environment().defaults);
    m_crashDiagnosticsEnabled = Analytics::isCrashDiagnosticsEnabled(*m_screen.environment().defaults);
}

void SettingsPrivacyCard::setAnalyticsEnabled(bool enabled)
{
    m_analyticsEnabled = enabled;
    m_screen.environment().defaults->setBool(Analytics::kAnalyticsEnabledKey, enabled);
    // Only switching off resets analytics, after the choice is stored; switching on needs no
    // further step.
    if (!enabled) {
        m_screen.environment().resetAnalytics();
    }
    Q_EMIT privacyChanged();
}

void SettingsPrivacyCard::setCrashDiagnosticsEnabled(bool enabled)
{
    m_crashDiagnosticsEnabled = enabled;
    m_screen.environment().defaults->setBool(Analytics::kCrashDiagnosticsEnabledKey, enabled);
    Q_EMIT privacyChanged();
}
