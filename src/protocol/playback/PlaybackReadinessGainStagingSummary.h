/*
 * Defines a plain value holding the result of a clipping and gain check, with JSON conversion in
 * both directions and equality over its fields. A filled record comes from fromJson, while a
 * default-constructed one has every field empty.
 */
#pragma once

// A report written by the engine: every field is optional and none is derived, rounded or defaulted.

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <vector>

// What the headroom sweep measured and the gains the engine considers safe (decibels for *Db,
// milliseconds for *Ms).
struct PlaybackReadinessGainStagingSummary {
    // Three states: missing, false and true. Testing the optional itself asks only whether a value
    // arrived, so a received false still passes if (sweepRun); read the bool with *sweepRun or
    // value_or.
    std::optional<bool> sweepRun;
    std::optional<double> maxPeak;
    std::optional<std::vector<double>> peakByChannel;
    // 64 bits keep large totals in range: a signed 32-bit count would end at 2,147,483,647
    // samples, about 12.4 hours of one channel at 48 kHz.
    std::optional<qint64> clippedSampleCount;
    std::optional<QString> clippingStatus;
    std::optional<qint64> worstPositionMs;
    std::optional<QString> worstPositionLabel;
    std::optional<QString> worstSectionName;
    std::optional<double> suggestedMasterGainDb;
    std::optional<bool> recommendedGainClearsClipping;
    std::optional<double> suggestedMasterGainDbDisplay;
    std::optional<double> suggestedMasterGainDbExact;
    std::optional<double> safePlayGainDb;
    std::optional<double> safePlayGainMarginDb;
    std::optional<QString> safePlayGainReason;
    std::optional<bool> safePlayGainClearsClipping;
    std::optional<double> requestedGainDb;
    std::optional<bool> requestedGainClearsClipping;
    std::optional<QString> transportGainGateMode;
    std::optional<double> requiredSafePlayGainDb;
    std::optional<double> currentPlayGainDb;
    std::optional<bool> clippingBlocked;
    std::optional<QString> clippingBlockReason;

    static PlaybackReadinessGainStagingSummary fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessGainStagingSummary& other) const;

private:
    // The deduced return type needs this body to be visible before operator== uses it. std::tie
    // holds references, so the tuple copies no strings or lists and must not outlive the record.
    [[nodiscard]] auto tied() const
    {
        return std::tie(sweepRun, maxPeak, peakByChannel, clippedSampleCount, clippingStatus, worstPositionMs,
            worstPositionLabel, worstSectionName, suggestedMasterGainDb, recommendedGainClearsClipping,
            suggestedMasterGainDbDisplay, suggestedMasterGainDbExact, safePlayGainDb, safePlayGainMarginDb,
            safePlayGainReason, safePlayGainClearsClipping, requestedGainDb, requestedGainClearsClipping,
            transportGainGateMode, requiredSafePlayGainDb, currentPlayGainDb, clippingBlocked, clippingBlockReason);
    }
};
