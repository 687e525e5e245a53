#pragma once

// How the tracks of the Live song sessions would be grouped: the roles detected with their
// tracks, and what is done with each of the nine track groups. Preview state only.

#include "sources/SetBuilderReadinessStatus.h"
#include "model/AttachedALSAnalysis.h"
#include "model/AttachedALSRoleSummary.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

// One track group and what is done with it. Every key is required; the assignment text is taken as
// it is, whether or not it is one of the offered options.
struct SetBuilderTrackGroupAssignment {
    QString groupName; // identifies the assignment
    QStringList sourceRoles;
    QString assignment;
    SetBuilderReadinessStatus status = SetBuilderReadinessStatus::previewOnly;

    bool operator==(const SetBuilderTrackGroupAssignment&) const = default;

    // "Keep Grouped", "Cue Group", "Playback Group", "Review Later".
    [[nodiscard]] static const QStringList& assignmentOptions();

    // The nine groups every session and song starts with (see SetBuilderTrackGroupsState).
    [[nodiscard]] static std::vector<SetBuilderTrackGroupAssignment> defaultAssignments();

    static SetBuilderTrackGroupAssignment fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

// A default value has no roles, the nine default groups and is coming soon.
struct SetBuilderTrackGroupsState {
    std::map<QString, AttachedALSRoleSummary> roleSummaries; // by role name
    std::vector<SetBuilderTrackGroupAssignment> assignments = defaultAssignments();
    SetBuilderReadinessStatus status = SetBuilderReadinessStatus::comingSoon;

    bool operator==(const SetBuilderTrackGroupsState&) const = default;

    // Click/Guide, Drums/Percussion, Bass, Keys, Guitars, Pads/Strings, Vocals, Loops/Misc and
    // Mix/Other, each kept grouped and preview only; together they take every role of the fixed
    // role order once.
    [[nodiscard]] static std::vector<SetBuilderTrackGroupAssignment> defaultAssignments();

    // The names of the tracks of the given roles, role by role in the given order and each role's
    // tracks in order. Roles without a summary add nothing; empty names are left out, every other
    // name is kept as it is, repeats included.
    [[nodiscard]] QStringList trackNames(const QStringList& roles) const;

    // The roles of several analyses (the songs' in song order) in one map: each role's tracks
    // joined in analysis order, its count the number of those tracks. The counts the analyses
    // claim are not added up, so they cannot disagree with the tracks shown.
    [[nodiscard]] static std::map<QString, AttachedALSRoleSummary> mergedRoleSummaries(
        const std::vector<AttachedALSAnalysis>& analyses);

    // Every key may be missing or null and takes its default.
    static SetBuilderTrackGroupsState fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
