#pragma once

// A track-role question of the template preflight: the engine could not settle a track's role by
// itself and offers candidates. Role texts are stored as received.

#include "protocol/templates/CTHandlerRole.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

struct CTSetupQuestion {
    QString stableRef;
    QString trackName;
    QString currentBestGuessRole;
    std::vector<QString> evidence;
    QString whyUncertain;
    std::vector<QString> candidateRoles;
    std::optional<QString> prompt;
    std::optional<QString> questionDescription;
    std::optional<std::vector<QString>> allowedRoles;
    // The stems a "stem_lane" answer may give the track, each a CTLaneStems code ("synth", "keys",
    // "any" for stems without a track of their own), in the order offered; absent from an engine that
    // offers none, and then a stem lane takes what its name says.
    std::optional<std::vector<QString>> stemRoles;
    // Of those, the engine's guess, when it has one.
    std::optional<QString> bestGuessStems;
    // The stems no track of the template takes (CTLaneStems role codes, in a set's track order): the
    // build adds a track for each unless this one is given them. Absent when there are none.
    std::optional<std::vector<QString>> rolesWithoutTrack;

    bool operator==(const CTSetupQuestion&) const = default;

    // "track_name" falls back to "track" (the engine's final-contract form) only when missing or
    // null; the best guess falls back to the first candidate.
    static CTSetupQuestion fromJson(const cvl::json::Value& value);
    // Always "track_name", never "track"; the three optional keys only when present.
    [[nodiscard]] QJsonObject toJson() const;

    // The roles the user may choose, in first-seen order without repeats: from `allowedRoles` when
    // present (even empty), else from `candidateRoles`; texts that name no role are dropped.
    [[nodiscard]] std::vector<CTHandlerRole> allowedHandlerRoles() const;
    // Whether `role` is exactly the text of one of the allowed roles.
    [[nodiscard]] bool allowsRole(QStringView role) const;
};
