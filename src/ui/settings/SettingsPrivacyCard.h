#pragma once

// The privacy card: the product analytics and crash diagnostics switches, read from the user
// defaults when the sheet opens and stored on every change.

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

class SettingsView;

class SettingsPrivacyCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings screen owns its cards")

    Q_PROPERTY(bool analyticsEnabled READ analyticsEnabled WRITE setAnalyticsEnabled NOTIFY privacyChanged)
    Q_PROPERTY(bool crashDiagnosticsEnabled READ crashDiagnosticsEnabled WRITE setCrashDiagnosticsEnabled NOTIFY
            privacyChanged)

public:
    // Stores through `screen`'s environment; `screen` owns the card.
    explicit SettingsPrivacyCard(SettingsView& screen);

    [[nodiscard]] bool analyticsEnabled() const { return m_analyticsEnabled; }
    Q_INVOKABLE void setAnalyticsEnabled(bool enabled);
    [[nodiscard]] bool crashDiagnosticsEnabled() const { return m_crashDiagnosticsEnabled; }
    Q_INVOKABLE void setCrashDiagnosticsEnabled(bool enabled);

Q_SIGNALS:
    void privacyChanged();

private:
    SettingsView& m_screen;
    bool m_analyticsEnabled = true;
    bool m_crashDiagnosticsEnabled = true;
};
