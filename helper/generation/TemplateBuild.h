// A set built inside the user's own Live template. The template's set is read whole and kept: its
// tracks with their devices, mixers and routing, its returns, its main track. The songs go in as the
// bundled build lays them out: each stem as an arrangement clip on the template's audio track that
// its name and the track's say (the track's role the one the user gave it in the track-role
// questions, else the one the template's check settled; ctLaneStems and ctPlaceStems decide, as for
// the app's preview), tempo and meter changes and locators per song. A stem no track of the template
// fits goes on a new track shaped like one of the template's own audio tracks. The template file
// itself is only read.
//
// A template that cannot be used fails with a code of the "template_" family before anything is
// written: "template_file_not_found", "template_invalid_extension", "template_project_not_found",
// "template_access_denied", "template_file_unreadable" (damaged, or not a Live set),
// "template_incompatible_live_version" (not a Live 10, 11 or 12 set, or newer than the Live the set is
// for) and "template_workflow_no_stem_lanes_hold" (stems to place and no audio track to shape one on).
#pragma once

#include "helper/failure/EngineFailure.h"
#include "helper/generation/BuildPlan.h"
#include "helper/generation/ProjectBuilder.h"
#include "helper/liveset/LiveSetDocument.h"
#include "helper/liveset/LiveSetElement.h"
#include "helper/stems/StemRoles.h"

#include "protocol/EngineGenerationRequestFields.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace cvl::helper {

class StemCollector;

struct TemplateTrack {
    QString kind; // "AudioTrack", "MidiTrack", "GroupTrack", "ReturnTrack"
    QString id; // the track's Id attribute
    QString name;
    // The role the user gave the track, when they were asked about it, else the one the template's
    // check settled; empty when neither.
    QString confirmedRole;
    // The stems it takes; none for a track that holds no audio clips or plays another part.
    std::optional<StemRole> takes;
    // A lane the user gave to stems whose name says no role: it takes a role the template has no
    // track of its own for, before a track is added for one.
    bool genericLane = false;
    // The user named the stems it takes in their answer: those only, whatever else its name says.
    bool onlyRole = false;
};

struct LoadedTemplate {
    LiveSetElement root;
    int release = 12; // the Live that saved it: 10, 11 or 12
    QString creator; // its Creator, "Ableton Live 12.1.5"
    // The structure the songs' layout is written in before it moves in: a Live 10 template takes
    // Live 11's, its clips then turned into Live 10's.
    LiveVersion version = LiveVersion::live12;
    int schemaBuild = 0; // of its MinorVersion: the release whose shape what moves in takes
    // The user's answer to where stems go in a template without audio tracks (the preflight's
    // "template_workflow_no_stem_lanes"), empty when unanswered.
    QString stemPlacement;
    // The language the set is built in (the request's guide language): the tracks the build adds
    // are named in it.
    QString language;
    QString fileName; // "My Template.als"
    QString projectDir; // the folder its samples' relative paths start from
    double tempo = 120;
    int meterNumerator = 4;
    int meterDenominator = 4;
    std::optional<qint64> nextPointeeId;
    std::vector<TemplateTrack> tracks; // in the set's order
};

struct TemplateBuildReport {
    int tracksKept = 0; // the template's own tracks, returns included
    int tracksUsed = 0; // template tracks that took clips
    QStringList tracksAdded; // names of the tracks added for roles the template lacked
    QStringList clipsRemoved; // "Click (3)": the template's own arrangement clips, none left under a song
    QStringList lanesGivenRoles; // "Tracks takes Drums": stem lanes without a role of their own
    int stemsLeftOut = 0; // clips not placed, as the user chose for a template without audio tracks
    QString sectionsTrack; // the track the section clips went onto, the template's own or one added
    bool sectionsTrackAdded = false; // that track is one of tracksAdded, and holds no stems
};

// The template part of a request; its read tokens are left behind.
TemplateChoice templateChoiceOf(const EngineGenerationRequestFields& request);

// The template read and checked; `targetRelease` is the Live the set is for (10, 11 or 12).
OrFailure<LoadedTemplate> loadTemplate(const TemplateChoice& choice, int targetRelease);

// "live_10", "live_11", "live_12".
QString liveReleaseName(int release);

// The answers of the song-structure questions ("id=choice") that the build follows.
void applyTemplateAnswers(LoadedTemplate& loaded, const QStringList& songStructureAnswers);

// Songs that know no tempo or meter take the template's, not the bundled defaults.
BuildPlan withTemplateDefaults(BuildPlan spec, const LoadedTemplate& loaded);

// The role of each of `layout`'s tracks, read from the stems on it.
std::vector<StemRole> layoutTrackRoles(const LiveSetDocument& layout, const std::vector<InspectedSong>& songs);

// The set's .als file, compressed as it is written from the tree (its XML is never held whole):
// `layout` (the bundled layout of the songs, in the template's Live version) placed inside the
// template. The stems are placed by their clips' names; `trackRoles` (the layout's tracks' roles) is no
// longer read. `projectFolder` is where the set goes: the template's own samples are found
// from there, and carried into it by `carry` when given. LiveSetError (unsupported) for a layout no
// set can hold.
OrFailure<QByteArray> buildInsideTemplate(LoadedTemplate loaded, const LiveSetDocument& layout,
    const std::vector<StemRole>& trackRoles, const QString& projectFolder, TemplateBuildReport& report,
    StemCollector* carry = nullptr);

} // namespace cvl::helper
