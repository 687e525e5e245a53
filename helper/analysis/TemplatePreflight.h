// The check of a user's own Live template before a build uses it: the role each track plays, settled
// from what the track is (its name, devices, clips and output) or put to the user as a question
// with the evidence, and how the template shows song sections.
#pragma once

#include "helper/analysis/LiveSetContent.h"

#include "protocol/templates/CTPreflightResponse.h"
#include "protocol/templates/CTTemplateLanes.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace cvl::helper {

// The song-structure question a template with two ways of showing sections gets, and its choices.
inline constexpr char16_t songStructureOutputQuestionID[] = u"song_structure_output";
inline constexpr char16_t songStructureChoiceLocators[] = u"locators";
inline constexpr char16_t songStructureChoiceMarkerClips[] = u"marker_clips";
inline constexpr char16_t songStructureChoiceBoth[] = u"locators_and_marker_clips";

// The question a template without an audio track gets when stems are to go into it, and its choices:
// new audio tracks for the stems, the set without stems, or another template.
inline constexpr char16_t templateStemPlacementQuestionID[] = u"template_workflow_no_stem_lanes";
inline constexpr char16_t templateStemPlacementAddTracks[] = u"add_stem_tracks";
inline constexpr char16_t templateStemPlacementWithoutStems[] = u"without_stems";
inline constexpr char16_t templateStemPlacementChooseAnother[] = u"choose_another_template";

struct TemplateTrackRole {
    int trackIndex = 0; // into LiveSetContent::tracks
    QString stableRef; // "track:<Id>"
    QString role; // a CTHandlerRole text: the settled role, or the best guess of a question
    bool settled = false; // false: the user is asked
    QStringList candidates; // the roles offered when asked, best guess first
    QStringList evidence; // what the track showed, in words for the user
    QString whyUncertain;
    // For an asked audio track: the stems a stem-lane answer may give it (CTLaneStems codes), and the
    // guess among them.
    QStringList stemRoles;
    QString bestGuessStems;
    // The stems the track takes by the settled role; for an asked track, by its name alone, as it
    // stands until the user answers.
    CTLaneStems stems;
    // For an asked audio track whose name says no stem: the stem roles no track of the template takes
    // (codes), which the build adds a track for unless the answer gives them to this one.
    QStringList rolesWithoutTrack;
};

struct TemplateAnalysis {
    LiveSetContent content;
    std::vector<TemplateTrackRole> roles; // one per audio and MIDI track, in track order
    QStringList heldOut; // group and return tracks: kept as they are, no role
    // The template shows sections two ways (locators and a marker track) and the user chooses.
    bool needsSongStructureChoice = false;
    std::optional<int> markerTrackIndex; // the track settled to show the sections as clips, if any
    // No audio track to take stems: where they go is asked.
    bool needsStemPlacement = false;
};

// LiveSetError as readLiveSetContent throws it, and `unsupported` for a set of a Live newer than 12.
// The build reads its template through this same analysis, so what the check settles is what the
// build does.
TemplateAnalysis analyzeTemplate(const QString& alsPath);
// The same, of a set already read: its XML and its tree, as the build holds them.
TemplateAnalysis analyzeTemplate(const QString& alsPath, const QByteArray& xml, const LiveSetElement& root);

// The preflight reply for the analysis. "fingerprint" and "template_fingerprint" are the content
// fingerprint of the set; each question set's fingerprint covers that and the questions, so answers
// given to an earlier version of the template, or to other questions, no longer match.
CTPreflightResponse templatePreflightResponse(
    const TemplateAnalysis& analysis, const QString& templateID, const QString& alsPath);

} // namespace cvl::helper
