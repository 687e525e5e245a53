#pragma once

// The closed set of product-analytics events. Nothing else may be captured: the redactor drops
// any other name, so a new event starts here.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

enum class AnalyticsEvent {
    appOpened,
    pcoConnected,
    pcoConnectionFailed,
    serviceSelected,
    stemsRootSelected,
    generationStarted,
    generationCompleted,
    generationCompletedWithWarnings,
    generationFailed,
    preflightFailed,
    preflightCancelled,
    stemMatchMissing,
    stemMatchAmbiguous,
    generationCancelled,
    planRefreshed,
    setupWizardStarted,
    setupWizardCompleted,
    setupWizardSkipped,
    setupWizardPcoPortalOpened,
    setupBlockedGeneration,
};

// The name the analytics service receives: "app_opened", "pco_connected", ...
[[nodiscard]] QString rawValue(AnalyticsEvent event);
[[nodiscard]] std::optional<AnalyticsEvent> analyticsEventFromRawValue(QStringView text);
// Every case in declaration order.
[[nodiscard]] const std::array<AnalyticsEvent, 20>& allAnalyticsEvents();
