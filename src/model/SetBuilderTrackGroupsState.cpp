/*
 * Supplies the default track groups, collects the tracks behind roles and converts the grouping
 * state to and from JSON. Roles are the link between the parts: an assignment lists role names,
 * and the role summaries are keyed by the same texts. mergedRoleSummaries builds such a map from
 * several analyses, and trackNames reads track names out of the map for a list of roles. The
 * status is carried along as given and is not derived from roles or assignments.
 */
#include "model/SetBuilderTrackGroupsState.h"

#include "support/json/RawValueTable.h"
#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

const QStringList& SetBuilderTrackGroupAssignment::assignmentOptions()
{
    static const QStringList options { u"Keep Grouped"_s, u"Cue Group"_s, u"Playback Group"_s, u"Review Later"_s };
    return options;
}

// The list is built once, on the first call, and returned by value, so each caller can edit its
// own copy without changing the defaults of others.
std::vector<SetBuilderTrackGroupAssignment> SetBuilderTrackGroupAssignment::defaultAssignments()
{
    static const std::vector<SetBuilderTrackGroupAssignment> assignments = [] {
        // Each pair is a group name and the roles it takes. The two need not match:
        // Drums/Percussion takes the role Drums, and Mix/Other takes Mix and Other. The role texts
        // must equal the keys of the role summaries exactly, or trackNames finds nothing for them.
        const std::vector<std::pair<QString, QStringList>> groups {
            { u"Click/Guide"_s, { u"Click"_s, u"Guide"_s } },
            { u"Drums/Percussion"_s, { u"Drums"_s } },
            { u"Bass"_s, { u"Bass"_s } },
            { u"Keys"_s, { u"Keys"_s } },
            { u"Guitars"_s, { u"Guitars"_s } },
            { u"Pads/Strings"_s, { u"Pads/Strings"_s } },
            { u"Vocals"_s, { u"Vocals"_s } },
            { u"Loops/Misc"_s, { u"Loops/Misc"_s } },
            { u"Mix/Other"_s, { u"Mix"_s, u"Other"_s } },
        };
        std::vector<SetBuilderTrackGroupAssignment> out;
        for (const auto& [name, roles] : groups) {
            out.push_back({ name, roles, u"Keep Grouped"_s, SetBuilderReadinessStatus::previewOnly });
        }
        return out;
    }();
    return assignments;
}

SetBuilderTrackGroupAssignment SetBuilderTrackGroupAssignment::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderTrackGroupAssignment assignment;
    assignment.groupName = object.get<QString>(u"group_name"_s);
    assignment.sourceRoles = cvl::json::textList(object, u"source_roles"_s);
    assignment.assignment = object.get<QString>(u"assignment"_s);
    assignment.status = object.get<SetBuilderReadinessStatus>(u"status"_s);
    return assignment;
}

QJsonObject SetBuilderTrackGroupAssignment::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"group_name"_s, groupName)
        .set(u"source_roles"_s, sourceRoles)
        .set(u"assignment"_s, assignment)
        .set(u"status"_s, status);
}

// ---- state ------------------------------------------------------------------------------------

std::vector<SetBuilderTrackGroupAssignment> SetBuilderTrackGroupsState::defaultAssignments()
{
    // Forwards to the assignment type so that the groups are defined in one place. The member
    // initializer of assignments calls this, so every default-constructed state starts with them.
    return SetBuilderTrackGroupAssignment::defaultAssignments();
}

QStringList SetBuilderTrackGroupsState::trackNames(const QStringList& roles) const
{
    QStringList names;
    for (const QString& role : roles) {
        // Uses find because operator[] would insert an empty summary for an unknown role and is
        // not available in a const method.
        const auto summary = roleSummaries.find(role);
        if (summary == roleSummaries.end()) {
            continue;
        }
        for (const AttachedALSTrackReference& track : summary->second.tracks) {
            if (!track.name.isEmpty()) {
                names.append(track.name);
            }
        }
    }
    return names;
}

std::map<QString, AttachedALSRoleSummary> SetBuilderTrackGroupsState::mergedRoleSummaries(
    const std::vector<AttachedALSAnalysis>& analyses)
{
    std::map<QString, AttachedALSRoleSummary> merged;
    for (const AttachedALSAnalysis& analysis : analyses) {
        for (const auto& [role, summary] : analysis.detectedRoles) {
            // The first mention of a role creates its entry, so a role detected without tracks
            // still appears, with a count of 0.
            std::vector<AttachedALSTrackReference>& tracks = merged[role].tracks;
            tracks.insert(tracks.end(), summary.tracks.begin(), summary.tracks.end());
        }
    }
    // Counting waits until all analyses are joined. If Bass has two tracks in one song and three
    // in the next, its count is 5, whatever counts the analyses carried.
    for (auto& [role, summary] : merged) {
        summary.count = static_cast<qint64>(summary.tracks.size());
    }
    return merged;
}

SetBuilderTrackGroupsState SetBuilderTrackGroupsState::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderTrackGroupsState state;
    state.roleSummaries = object.getOr<std::map<QString, AttachedALSRoleSummary>>(u"role_summaries"_s, {});
    // A missing list brings back the nine groups, while a stored empty list stays empty. That
    // keeps a session without groups distinct from one that never saved any.
    state.assignments
        = object.getOr<std::vector<SetBuilderTrackGroupAssignment>>(u"assignments"_s, defaultAssignments());
    state.status = object.getOr<SetBuilderReadinessStatus>(u"status"_s, SetBuilderReadinessStatus::comingSoon);
    return state;
}

QJsonObject SetBuilderTrackGroupsState::toJson() const
{
    // All three fields are written even when they hold defaults, so saved groups stay fixed if the
    // default list changes later.
    return cvl::json::ObjectWriter()
        .set(u"role_summaries"_s, roleSummaries)
        .set(u"assignments"_s, assignments)
        .set(u"status"_s, status);
}
