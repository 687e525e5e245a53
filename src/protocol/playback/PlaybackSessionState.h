#pragma once

// The state of a transport (playback) session, carried by every answer of the session interface.
// All fields are optional: a key the engine leaves out or sends as null is absent, and absent fields
// are written as no key at all. A value of the wrong kind fails the whole reply, except where the
// records below say otherwise.

#include "protocol/playback/PlaybackReadinessSectionSource.h"
#include "protocol/playback/PlaybackSessionStatus.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <tuple>

// The section of the song at the play position.
struct PlaybackSessionSection {
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<qint64> startMs;
    std::optional<qint64> endMs;

    // The present fields among id, name, start and end joined with "|" ("s2|Chorus|15000"); the
    // empty text when all four are absent.
    [[nodiscard]] QString identityKey() const;

    static PlaybackSessionSection fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackSessionSection& other) const;

private:
    [[nodiscard]] auto tied() const { return std::tie(id, name, startMs, endMs); }
};

// What the session has done with the hardware and the gain gate's figures. The gain-gate fields
// repeat those of the state itself under the same keys; the two copies are read independently.
struct PlaybackSessionSafety {
    std::optional<bool> hardwareOpened;
    std::optional<bool> playbackStarted;
    std::optional<bool> audibleConfirmationPresent;
    std::optional<double> requestedRouteProbeGainDb;
    std::optional<double> requestedGainDb;
    std::optional<double> suggestedMasterGainDbDisplay;
    std::optional<double> suggestedMasterGainDbExact;
    std::optional<double> safePlayGainDb;
    std::optional<double> safePlayGainMarginDb;
    std::optional<QString> safePlayGainReason;
    std::optional<bool> safePlayGainClearsClipping;
    std::optional<bool> requestedGainClearsClipping;
    std::optional<QString> transportGainGateMode;
    std::optional<double> requiredSafePlayGainDb;
    std::optional<double> currentPlayGainDb;
    std::optional<bool> clippingBlocked;
    std::optional<QString> clippingBlockReason;

    static PlaybackSessionSafety fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackSessionSafety& other) const;

private:
    [[nodiscard]] auto tied() const
    {
        return std::tie(hardwareOpened, playbackStarted, audibleConfirmationPresent, requestedRouteProbeGainDb,
            requestedGainDb, suggestedMasterGainDbDisplay, suggestedMasterGainDbExact, safePlayGainDb,
            safePlayGainMarginDb, safePlayGainReason, safePlayGainClearsClipping, requestedGainClearsClipping,
            transportGainGateMode, requiredSafePlayGainDb, currentPlayGainDb, clippingBlocked, clippingBlockReason);
    }
};

// Counters of the audio engine. Older engines name the three counters "underruns", "drift_events"
// and "errors", newer ones "underrun_count", "drift_event_count" and "error_count"; both are read
// (the short name first) and only the newer names are written. A counter of an unexpected shape
// is read as absent rather than failing the session reply.
struct PlaybackSessionDiagnostics {
    std::optional<qint64> underruns;
    std::optional<qint64> driftEvents;
    std::optional<qint64> errors;
    std::optional<qint64> callbackCount;
    std::optional<bool> resourcesClosed;

    static PlaybackSessionDiagnostics fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackSessionDiagnostics& other) const = default;
};

struct PlaybackSessionState {
    std::optional<QString> sessionId;
    std::optional<PlaybackSessionStatus> status;
    // The engine's own words; not the driver and routing enumerations of a create request.
    std::optional<QString> driver;
    std::optional<QString> currentSongTitle;
    std::optional<qint64> positionMs;
    std::optional<qint64> durationMs;
    std::optional<PlaybackReadinessSectionSource> sectionSource;
    std::optional<PlaybackSessionSection> currentSection;
    std::optional<QString> routingMode;
    std::optional<double> masterGainDb;
    std::optional<PlaybackSessionDiagnostics> diagnostics;
    std::optional<PlaybackSessionSafety> safety;
    // The gain gate, as reported at the top level of the state.
    std::optional<double> requestedRouteProbeGainDb;
    std::optional<double> requestedGainDb;
    std::optional<double> suggestedMasterGainDbDisplay;
    std::optional<double> suggestedMasterGainDbExact;
    std::optional<double> safePlayGainDb;
    std::optional<double> safePlayGainMarginDb;
    std::optional<QString> safePlayGainReason;
    std::optional<bool> safePlayGainClearsClipping;
    std::optional<bool> requestedGainClearsClipping;
    std::optional<QString> transportGainGateMode;
    std::optional<double> requiredSafePlayGainDb;
    std::optional<double> currentPlayGainDb;
    std::optional<bool> clippingBlocked;
    std::optional<QString> clippingBlockReason;

    static PlaybackSessionState fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackSessionState& other) const;

private:
    [[nodiscard]] auto tied() const
    {
        return std::tie(sessionId, status, driver, currentSongTitle, positionMs, durationMs, sectionSource,
            currentSection, routingMode, masterGainDb, diagnostics, safety, requestedRouteProbeGainDb, requestedGainDb,
            suggestedMasterGainDbDisplay, suggestedMasterGainDbExact, safePlayGainDb, safePlayGainMarginDb,
            safePlayGainReason, safePlayGainClearsClipping, requestedGainClearsClipping, transportGainGateMode,
            requiredSafePlayGainDb, currentPlayGainDb, clippingBlocked, clippingBlockReason);
    }
};
