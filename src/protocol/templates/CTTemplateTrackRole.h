#pragma once

// One track of a custom template as the engine's check read it: the role it settled (or the best
// guess of the question it asks about the track) and the stems the track takes, as the build will
// place them. The check lists one per audio and MIDI track, in the template's order.

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

struct CTTemplateTrackRole {
    QString stableRef; // "track:<Id>", as the questions and answers name the track
    QString trackName;
    QString role; // a CTHandlerRole text
    bool settled = false; // false: a question asks about the track
    QString stems; // a CTLaneStems code: "electric_guitar", "any", or "" for none

    bool operator==(const CTTemplateTrackRole&) const = default;

    static CTTemplateTrackRole fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

// A track the build will add to the template when a song sends stems its tracks do not take, as the
// check promises it: the stems it takes, its name, and why ("no_track_of_role": no track of the
// template takes stems of that role).
struct CTTemplateAddedTrack {
    QString stems; // a CTLaneStems code: "percussion"
    QString trackName; // "Percussion"
    QString why;

    bool operator==(const CTTemplateAddedTrack&) const = default;

    static CTTemplateAddedTrack fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
