#pragma once

// The closed set of property keys an analytics event may carry. The redactor removes any other
// key, so a new property starts here.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

enum class AnalyticsProperty {
    appVersion,
    helperVersion,
    // The operating system's version; sent as "macos_version", the name the analytics vocabulary
    // fixes for it on every platform.
    osVersion,
    generationId,
    durationMs,
    songCount,
    songsMatchedCount,
    songsMissingCount,
    tracksWiredCount,
    tracksSkippedCount,
    markerCount,
    whisperUsedCount,
    silentGuideCount,
    transposeUsedCount,
    closestKeyUsedCount,
    failurePhase,
    errorCode,
    helperExitCode,
    outputLocationType,
    serviceTypeIdHash,
    planIdHash,
    setupWizardStep,
    missingPco,
    missingStemsFolder,
    appBuild,
    includeStems,
    stemsRootCount,
    warningCount,
    stemMatchAmbiguousCount,
    stemMatchMissingCount,
};

// The key the analytics service receives: "app_version", "helper_version", ...
[[nodiscard]] QString rawValue(AnalyticsProperty property);
// Exact match; any other text gives no property.
[[nodiscard]] std::optional<AnalyticsProperty> analyticsPropertyFromRawValue(QStringView text);
// Every case in declaration order.
[[nodiscard]] const std::array<AnalyticsProperty, 30>& allAnalyticsProperties();
