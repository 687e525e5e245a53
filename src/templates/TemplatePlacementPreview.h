#pragma once

// Where a build inside the user's own template will put the songs' stems, told before it starts:
// which stems go on which of the template's tracks, the tracks the build will add for the rest, and
// the tracks it will ask about. Made from the template check's answer and the stem files the songs
// send, by the same role rule and placement the engine's build follows (CTTemplateLanes). Pure.

#include "protocol/templates/CTPreflightResponse.h"
#include "protocol/templates/CTSetupAnswersEnvelope.h"
#include "protocol/templates/CTTemplateLanes.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct TemplatePlacementPreview {
    struct TemplateTrack {
        QString name;
        QStringList stems; // the stems' names without extension, first seen first, no repeats
        // The check asks about the track: its question, as the engine worded it.
        std::optional<QString> question;
        bool operator==(const TemplateTrack&) const = default;
    };
    struct AddedTrack {
        QString name; // as the build names it: "Bass", "Keys 2"
        QStringList stems;
        // No track of the template takes stems of its role, or those that do hold other stems of a song.
        CTAddedTrack::Why why = CTAddedTrack::Why::noTrackOfRole;
        bool operator==(const AddedTrack&) const = default;
    };
    std::vector<TemplateTrack> templateTracks; // the check's tracks, in the template's order
    std::vector<AddedTrack> addedTracks; // in the order the build adds them
    bool operator==(const TemplatePlacementPreview&) const = default;
};

// None when the check's answer does not list its tracks' roles (an older engine). `songsStemFiles`
// holds each song's stems (file names or paths) in the order the song sends them. `answers` are those
// the user already gave to the check's questions (remembered for this version of the template),
// which the build follows. A track the check asks about is shown with its question until it is
// answered; until then it takes the stems its name gives it, as the check's answer says. Added tracks
// are named in `language`, the guide language the build is asked for ("es"), as the build names them.
[[nodiscard]] std::optional<TemplatePlacementPreview> previewTemplatePlacement(const CTPreflightResponse& preflight,
    const std::vector<CTSetupAnswer>& answers, const std::vector<QStringList>& songsStemFiles,
    QStringView language = {});
