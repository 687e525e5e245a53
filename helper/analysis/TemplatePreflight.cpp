/*
 * Works out what each track of a template is for and packs the results, with the questions left
 * for the user, into a preflight response. analyzeTemplate turns away sets outside the known range
 * of Live releases and gives each audio or MIDI track a role that is either settled or asked
 * about. Two passes over the roles follow: the first can turn a settled track into a question, the
 * second tells the questions which stem roles no track takes. templatePreflightResponse then
 * translates the finished analysis without changing it. Groups and returns have no role, so a role
 * finds its track through trackIndex and not through its own position.
 */
#include "helper/analysis/TemplatePreflight.h"

#include "helper/liveset/LiveSetRelease.h"
#include "protocol/templates/CTHandlerRole.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// These words go into the response as they stand, as roles and as candidates, and analyzeTemplate
// compares roles with markerSource to find the marker track. Changing one changes what the reader
// of the response receives.
const QString stemLane = u"stem_lane"_s;
const QString markerSource = u"marker_source"_s;
const QString drumRackKey = u"drum_rack_key"_s;
const QString synthKey = u"synth_key"_s;
const QString keyFollower = u"key_follower"_s;
const QString instRackBranch = u"inst_rack_branch"_s;

QString quoted(const QString& text)
{
    return u"“"_s + text + u"”"_s;
}

// Describes the MIDI clips when there are any, else the audio clips, followed by up to four
// distinct names. Clips named "Verse", "Verse ", "" and "Chorus" are counted as four but listed as
// "Verse, Chorus"; the "…" appears from the fifth distinct name on.
QString clipsEvidence(const LiveSetTrackFacts& track)
{
    const int clips = track.audioClipCount + track.midiClipCount;
    if (clips == 0) {
        return u"Holds no clips"_s;
    }
    QString line = track.midiClipCount > 0 ? u"Holds %1 MIDI clip(s)"_s.arg(track.midiClipCount)
                                           : u"Holds %1 audio clip(s)"_s.arg(track.audioClipCount);
    QStringList names;
    for (const QString& name : track.clipNames) {
        if (!name.trimmed().isEmpty() && !names.contains(name.trimmed())) {
            names.append(name.trimmed());
        }
    }
    if (!names.isEmpty()) {
        line += u": "_s + QStringList(names.mid(0, 4)).join(u", "_s) + (names.size() > 4 ? u"…"_s : QString());
    }
    return line;
}

QStringList evidenceFor(const LiveSetTrackFacts& track, StemRole role)
{
    QStringList evidence;
    // Anything that is not MIDI is called audio. That holds because groups and returns are held
    // out before a track gets here.
    evidence.append(track.kind == LiveSetTrackFacts::Kind::midi ? u"MIDI track"_s : u"Audio track"_s);
    // A marker name goes before a stem name, in the same order as roleOfTrack decides, so the
    // evidence agrees with the role that was given.
    if (trackNameSaysMarkers(track.name)) {
        evidence.append(u"Its name %1 says it carries sections"_s.arg(quoted(track.name)));
    } else if (role != StemRole::other) {
        evidence.append(u"Its name %1 is a %2 stem's name"_s.arg(quoted(track.name), stemRoleTrackName(role)));
    } else {
        evidence.append(u"Its name %1 names no stem"_s.arg(quoted(track.name)));
    }
    if (track.hasDrumRack) {
        evidence.append(u"Holds a Drum Rack"_s);
    }
    // The chains say more than the plain instrument line and replace it. A track whose instrument
    // is a Drum Rack gets no instrument line either, since the line above has already named it.
    if (!track.rackChains.isEmpty()) {
        evidence.append(u"Holds an Instrument Rack with chains "_s + track.rackChains.join(u", "_s));
    } else if (track.hasInstrument && !track.hasDrumRack) {
        evidence.append(u"Plays an instrument"_s);
    }
    evidence.append(clipsEvidence(track));
    if (track.isExternalOutput()) {
        evidence.append(u"Plays to external output %1"_s.arg(track.outputPair));
    }
    return evidence;
}

bool isAudio(const LiveSetTrackFacts& track)
{
    return track.kind == LiveSetTrackFacts::Kind::audio;
}

// The role is its own single candidate, and the fields for doubt and for offered stems stay empty.
// The stems are worked out with the role known, which asked cannot do.
TemplateTrackRole settled(const LiveSetTrackFacts& track, const QString& role, QStringList evidence)
{
    return { track.index, u"track:%1"_s.arg(track.id), role, true, { role }, std::move(evidence), {}, {}, {},
        ctLaneStems(isAudio(track), track.name, role) };
}

// The first candidate is the best guess, so callers put the likeliest role first and must pass at
// least one. Values in a braced list are evaluated from left to right, so front() is read before
// the list is moved from; reordering the fields could break that.
TemplateTrackRole asked(const LiveSetTrackFacts& track, QStringList candidates, QStringList evidence, QString why)
{
    return { track.index, u"track:%1"_s.arg(track.id), candidates.front(), false, std::move(candidates),
        std::move(evidence), std::move(why), {}, {}, ctLaneStems(isAudio(track), track.name, QString()) };
}

// What a stem-lane answer may give an audio track: stems the template has no track of its own for
// ("any"), then each role by name, in a set's track order.
QStringList stemsOffered()
{
    QStringList offered { u"any"_s };
    for (const StemRole role : stemRolesInTrackOrder()) {
        offered.append(stemRoleCode(role));
    }
    return offered;
}

// An audio track the user is asked about may be given its stems by role in the answer.
TemplateTrackRole offeringStems(TemplateTrackRole role, const QString& guess)
{
    // A non-empty stemRoles is what marks a question as one about stems: offerRolesWithoutTrack
    // and templatePreflightResponse both test it.
    role.stemRoles = stemsOffered();
    role.bestGuessStems = guess;
    return role;
}

// The tests run from the strongest sign to the weakest and the first match decides: the name for
// markers, then the stem name on audio tracks, or clips, racks and instruments on MIDI tracks.
// Moving a test changes the role of the tracks that match more than one.
TemplateTrackRole roleOfTrack(const LiveSetTrackFacts& track)
{
    const StemRole role = stemRoleForName(track.name);
    QStringList evidence = evidenceFor(track, role);
    if (trackNameSaysMarkers(track.name)) {
        return settled(track, markerSource, evidence);
    }
    if (track.kind == LiveSetTrackFacts::Kind::audio) {
        // Only a guide track that holds clips is in doubt. An empty one goes on to the next test
        // and is settled as a stem lane.
        if (role == StemRole::guide && track.audioClipCount > 0) {
            return offeringStems(asked(track, { markerSource, stemLane }, evidence,
                                     u"A guide track that already holds clips may be the template's own cue source, "
                                     "or the lane for each song's guide stem."_s),
                stemRoleCode(StemRole::guide));
        }
        if (role != StemRole::other) {
            return settled(track, stemLane, evidence);
        }
        return offeringStems(
            asked(track, { stemLane, markerSource }, evidence, u"Its name does not say which stems belong on it."_s),
            u"any"_s);
    }
    // A MIDI track.
    const qsizetype sectionClips = std::count_if(track.clipNames.begin(), track.clipNames.end(), clipNameIsSection);
    // The same strict majority sectionsOf uses for an attached set: 3 section names among 5 clips
    // give 6 > 5 and pass, 2 among 4 give 4 > 4 and fail. It stands before the Drum Rack test, so
    // a Drum Rack track used to lay out sections is a marker source.
    if (track.midiClipCount > 0 && sectionClips * 2 > track.midiClipCount) {
        return settled(track, markerSource, evidence);
    }
    // Settled whatever the clips are called; the search for key names further down is not reached
    // for a Drum Rack.
    if (track.hasDrumRack) {
        return settled(track, drumRackKey, evidence);
    }
    // A rack with a single chain leaves nothing to choose between, so it goes on to the tests
    // below like any other instrument.
    if (track.rackChains.size() >= 2) {
        return asked(track, { instRackBranch, synthKey, keyFollower }, evidence,
            u"Its rack has several chains, and which chain each song plays has to be named."_s);
    }
    if (track.midiClipCount > 0) {
        // One clip named after a key is enough to settle the track, unlike sections, where most of
        // the clips have to agree.
        if (std::any_of(track.clipNames.begin(), track.clipNames.end(), clipNameIsKey)) {
            return settled(track, synthKey, evidence);
        }
        return asked(track, { synthKey, keyFollower }, evidence,
            u"Its clips are not named after keys, so it is not clear whether each song plays its own clip."_s);
    }
    // Reached only without MIDI clips: an instrument with nothing of its own to play is taken to
    // follow the key.
    if (track.hasInstrument) {
        return settled(track, keyFollower, evidence);
    }
    return asked(
        track, { keyFollower, synthKey }, evidence, u"It has no instrument and no clips to tell what it plays."_s);
}

// QJsonObject keeps its keys sorted and the compact form has no spacing, so objects with equal
// content give equal bytes and the same digest, whatever order their keys were inserted in.
QString digestOf(const QJsonObject& object)
{
    return u"sha256:"_s
        + QString::fromLatin1(
            QCryptographicHash::hash(QJsonDocument(object).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
                .toHex());
}

// The id also serves as the choice, so an answer names an option by its id. `terminal` is false
// unless the caller says otherwise.
CTSongStructureOption structureOption(const char16_t* id, QString label, QString description, bool terminal = false)
{
    CTSongStructureOption result;
    result.id = QString::fromUtf16(id);
    result.choice = result.id;
    result.label = std::move(label);
    result.optionDescription = std::move(description);
    result.terminal = terminal;
    return result;
}

// The id doubles as the stable reference and as the kind. defaultChoice has to be the id of one of
// the options, as it is in both callers.
CTSongStructureQuestion structureQuestion(const char16_t* id, QString prompt, QString description,
    const char16_t* defaultChoice, std::vector<CTSongStructureOption> options)
{
    CTSongStructureQuestion question;
    question.id = QString::fromUtf16(id);
    question.stableRef = question.id;
    question.kind = question.id;
    question.prompt = std::move(prompt);
    question.questionDescription = std::move(description);
    question.defaultChoice = QString::fromUtf16(defaultChoice);
    question.options = std::move(options);
    return question;
}

// Asked only of a template that has both locators and a marker track, which is why the text can
// name both without testing for them.
CTSongStructureQuestion songStructureQuestion(const QString& markerTrackName)
{
    return structureQuestion(songStructureOutputQuestionID, u"How should this template show song structure?"_s,
        u"This template has locators and a %1 track with section clips. Choose where each song's sections go."_s.arg(
            quoted(markerTrackName)),
        songStructureChoiceLocators,
        {
            structureOption(songStructureChoiceLocators, u"Locators"_s, u"A locator at the start of each section."_s),
            structureOption(songStructureChoiceMarkerClips, u"Clips on %1"_s.arg(quoted(markerTrackName)),
                u"A clip named after each section on the template's marker track."_s),
            structureOption(songStructureChoiceBoth, u"Both"_s, u"Locators and section clips."_s),
        });
}

// A template of MIDI tracks only (or none) has nowhere to shape a track for stems on: the build
// follows what the user chooses here.
CTSongStructureQuestion stemPlacementQuestion()
{
    return structureQuestion(templateStemPlacementQuestionID, u"Where should stems go in this template?"_s,
        u"This template has cue and click tracks but no stem lanes. Choose how to place your stems."_s,
        templateStemPlacementAddTracks,
        {
            structureOption(templateStemPlacementAddTracks, u"Add stem tracks"_s,
                u"A new audio track for each kind of stem, after the template's own tracks."_s),
            structureOption(templateStemPlacementWithoutStems, u"Build without stems"_s,
                u"The songs' tempo, meter and sections in the template, and no stems."_s),
            structureOption(templateStemPlacementChooseAnother, u"Choose another template"_s,
                u"Leave this template as it is and pick one with audio tracks."_s, true),
        });
}

// Gives one lane for each role in the same order, so a lane's position is also a position in
// analysis.roles. askAboutTracksFittingAlike relies on that when it goes from a lane back to its
// role.
std::vector<CTTemplateLane> lanesOf(const TemplateAnalysis& analysis)
{
    std::vector<CTTemplateLane> lanes;
    for (const TemplateTrackRole& role : analysis.roles) {
        lanes.push_back({ analysis.content.tracks[static_cast<std::size_t>(role.trackIndex)].name, role.stems });
    }
    return lanes;
}

// The tracks a build adds, by the rule it places stems by: one for each role none of the template's
// tracks takes, as it stands before the user answers (an asked track takes what its name says).
std::vector<CTAddedTrack> tracksForRolesWithoutOne(const TemplateAnalysis& analysis)
{
    // A made-up song with one stem of each role except "other". The single empty list has to be
    // there, as front() fills it below.
    std::vector<QStringList> oneStemOfEachRole { {} };
    for (const StemRole role : stemRolesInTrackOrder()) {
        if (role != StemRole::other) {
            oneStemOfEachRole.front().append(stemRoleTrackName(role));
        }
    }
    // The made-up song goes through the same placement that a build uses, so a track added for
    // want of one marks a role the template does not cover. Tracks added for other reasons say
    // nothing about that and are erased. With lanes for drums and bass alone, the roles other than
    // those two would be expected here.
    std::vector<CTAddedTrack> added = ctPlaceStems(lanesOf(analysis), oneStemOfEachRole).added;
    std::erase_if(added, [](const CTAddedTrack& track) { return track.why != CTAddedTrack::Why::noTrackOfRole; });
    return added;
}

std::vector<CTTemplateAddedTrack> addedTracksPromised(const TemplateAnalysis& analysis)
{
    std::vector<CTTemplateAddedTrack> added;
    for (const CTAddedTrack& track : tracksForRolesWithoutOne(analysis)) {
        added.push_back({ stemRoleCode(track.role), track.name, u"no_track_of_role"_s });
    }
    return added;
}

// A track asked about because its name says no stem could take the stems no other track takes: its
// question names them, so that a track is added for them only where the user leaves them so.
void offerRolesWithoutTrack(TemplateAnalysis& analysis)
{
    QStringList without;
    for (const CTAddedTrack& track : tracksForRolesWithoutOne(analysis)) {
        without.append(stemRoleCode(track.role));
    }
    if (without.isEmpty()) {
        return;
    }
    for (TemplateTrackRole& role : analysis.roles) {
        // A settled track has no question to carry the list, one without offered stems cannot
        // answer with a role, and one whose name already takes stems has its own. The rest all get
        // the same full list, so two such tracks may both be offered the same role.
        if (!role.settled && !role.stemRoles.isEmpty() && !role.stems.takesStems()) {
            role.rolesWithoutTrack = without;
        }
    }
}

// Two tracks that take the very same stems ("Keys" and "KEYS") share a song's stems by their order
// alone: the later one is asked about, its guess the stems its name says, so that the user can give
// it others.
void askAboutTracksFittingAlike(TemplateAnalysis& analysis)
{
    // Taken once, before any role is replaced, so the names and positions used in the loop stay as
    // they were when the pairs were found.
    const std::vector<CTTemplateLane> lanes = lanesOf(analysis);
    for (const auto& [later, earlier] : ctLanesFittingAlike(lanes)) {
        TemplateTrackRole& role = analysis.roles[later];
        // Leaves a track that is already asked about with its own question and reasons. It also
        // keeps a track that appears in several pairs from being rewritten: the first pair
        // unsettles it and later ones skip it.
        if (!role.settled) {
            continue;
        }
        const LiveSetTrackFacts& track = analysis.content.tracks[static_cast<std::size_t>(role.trackIndex)];
        const QString earlierName = lanes[earlier].name;
        // The old role's evidence and stems are read on the right-hand side before the assignment
        // replaces them, so the guess is still the stems the track took while it was settled.
        role = offeringStems(asked(track, { stemLane, markerSource }, role.evidence,
                                 u"It takes the same stems as %1 before it: a song's first goes on %1, its second "
                                 "here."_s.arg(quoted(earlierName))),
            role.stems.code());
    }
}

} // namespace

TemplateAnalysis analyzeTemplate(const QString& alsPath)
{
    const QByteArray xml = LiveSetReader::readFileXml(alsPath);
    // The file is unpacked once; the same XML serves for the tree here and for the fingerprint
    // taken further in.
    return analyzeTemplate(alsPath, xml, LiveSetReader::elementTree(xml));
}

TemplateAnalysis analyzeTemplate(const QString& alsPath, const QByteArray& xml, const LiveSetElement& root)
{
    TemplateAnalysis analysis;
    analysis.content = readLiveSetContent(alsPath, xml, root);
    // A build writes into the template: one saved by a Live newer than the release table knows could
    // hold what the writer would break.
    if (const int newest = newestLiveMajorNumber(); analysis.content.reading.liveVersion > newest) {
        // The newest known release itself passes. "%2" stands twice in the text, and the single
        // arg for it fills both places.
        throw LiveSetError(LiveSetError::Kind::unsupported,
            u"The template was saved by Live %1; Corvalune builds into templates of Live %2 or older. Save it "
            "from Live %2, or choose another template."_s.arg(analysis.content.reading.liveVersion)
                .arg(newest));
    }
    // One older than the table's first (Live 9 and before) keeps a set in a structure the build does
    // not write.
    if (analysis.content.reading.liveVersion < oldestLiveMajorNumber()) {
        // A liveVersion of 0 also ends here, being below the oldest release. The Creator text is
        // shown when there is one, since it tells the user more than a bare number.
        throw LiveSetError(LiveSetError::Kind::unsupported,
            u"The template was saved by %1; Corvalune builds into templates of Live %2. Open it in a "
            "newer Live, save it, and choose it again."_s
                .arg(analysis.content.reading.creator.isEmpty() ? u"an older Live"_s : analysis.content.reading.creator,
                    liveMajorNumbersText()));
    }
    for (const LiveSetTrackFacts& track : analysis.content.tracks) {
        if (track.kind == LiveSetTrackFacts::Kind::group || track.kind == LiveSetTrackFacts::Kind::returnTrack) {
            // From here on roles and tracks no longer line up: for an audio track, a group and a
            // MIDI track, roles has two entries whose trackIndex is 0 and 2.
            analysis.heldOut.append(track.name);
            continue;
        }
        analysis.roles.push_back(roleOfTrack(track));
        // A track only guessed to carry the sections is a question of its own, not a second way.
        if (analysis.roles.back().settled && analysis.roles.back().role == markerSource && !analysis.markerTrackIndex) {
            // The first settled marker track in set order is the one whose clips are offered for
            // sections; later ones keep their role but are not pointed to. The value is a position
            // among the tracks, not among the roles.
            analysis.markerTrackIndex = track.index;
        }
    }
    // Runs before offerRolesWithoutTrack, because it rebuilds the stems of the tracks it asks
    // about, and the search for roles without a track is made from those stems.
    askAboutTracksFittingAlike(analysis);
    offerRolesWithoutTrack(analysis);
    // Sections go where the template shows them; only a template that shows them both ways leaves
    // the choice to the user. One with neither gets locators, as a set of our own does.
    analysis.needsSongStructureChoice = analysis.markerTrackIndex && !analysis.content.reading.locators.empty();
    // Goes by the kind of track alone, so a single audio track of whatever role is enough to turn
    // the question off. With no tracks at all, none_of is true and the question is asked.
    analysis.needsStemPlacement = std::none_of(analysis.content.tracks.begin(), analysis.content.tracks.end(),
        [](const LiveSetTrackFacts& track) { return track.kind == LiveSetTrackFacts::Kind::audio; });
    return analysis;
}

CTPreflightResponse templatePreflightResponse(
    const TemplateAnalysis& analysis, const QString& templateID, const QString& alsPath)
{
    // Takes an analysis that is complete and only copies from it, so the same analysis gives the
    // same questions and the same digests each time.
    CTPreflightResponse response;
    response.templateID = templateID;
    response.alsPath = alsPath;
    response.fingerprint = analysis.content.fingerprint;
    response.templateFingerprint = CTJSONValue(analysis.content.fingerprint);
    // The release the build reads from the same header: the app tells before a build that a target
    // older than it cannot open the set.
    response.templateLiveVersion = analysis.content.reading.liveVersion;
    QJsonArray questionsJson;
    for (const TemplateTrackRole& role : analysis.roles) {
        if (role.settled) {
            // A settled track raises no question but is still listed in trackRoles below.
            // autoApply and askUser together make up counts.total.
            ++response.counts.autoApply;
            continue;
        }
        CTSetupQuestion question;
        question.stableRef = role.stableRef;
        // The name is looked up through trackIndex; the role's own position would give the wrong
        // track as soon as a group stands before it.
        question.trackName = analysis.content.tracks[static_cast<std::size_t>(role.trackIndex)].name;
        question.currentBestGuessRole = role.role;
        question.evidence = { role.evidence.begin(), role.evidence.end() };
        question.whyUncertain = role.whyUncertain;
        question.candidateRoles = { role.candidates.begin(), role.candidates.end() };
        question.prompt = u"What does %1 do in this template?"_s.arg(quoted(question.trackName));
        if (!role.stemRoles.isEmpty()) {
            question.stemRoles = std::vector<QString>(role.stemRoles.begin(), role.stemRoles.end());
            question.bestGuessStems = role.bestGuessStems;
        }
        if (!role.rolesWithoutTrack.isEmpty()) {
            question.rolesWithoutTrack
                = std::vector<QString>(role.rolesWithoutTrack.begin(), role.rolesWithoutTrack.end());
        }
        // Has to come before the next line, which moves the question away and leaves nothing
        // dependable to serialize.
        questionsJson.append(question.toJson());
        response.questions.push_back(std::move(question));
        ++response.counts.askUser;
    }
    response.counts.total = static_cast<qint64>(analysis.roles.size());
    // Covers the template's fingerprint as well as the questions, so the digest changes when the
    // set's content changes, even if the same questions come out of it.
    response.questionSetFingerprint
        = CTJSONValue(digestOf({ { u"template"_s, analysis.content.fingerprint }, { u"questions"_s, questionsJson } }));
    // The flag is set only when markerTrackIndex holds a value, which is what allows it to be
    // dereferenced here. Track 0 counts too, since the flag tests whether there is a value and not
    // what it is.
    if (analysis.needsSongStructureChoice) {
        response.songStructureQuestions.push_back(
            songStructureQuestion(analysis.content.tracks[static_cast<std::size_t>(*analysis.markerTrackIndex)].name));
    }
    // Independent of the question above: a template with locators, a MIDI marker track and no
    // audio tracks gets both, structure first. The digest below depends on that order.
    if (analysis.needsStemPlacement) {
        response.songStructureQuestions.push_back(stemPlacementQuestion());
    }
    // Without such questions the second digest is not set, so a reader must not expect it in each
    // response.
    if (!response.songStructureQuestions.empty()) {
        QJsonArray asked;
        for (const CTSongStructureQuestion& question : response.songStructureQuestions) {
            asked.append(question.toJson());
        }
        response.songStructureQuestionSetFingerprint = CTJSONValue(
            digestOf({ { u"template"_s, analysis.content.fingerprint }, { u"song_structure_questions"_s, asked } }));
    }
    response.heldOut = std::vector<QString>(analysis.heldOut.begin(), analysis.heldOut.end());
    // Lists settled and asked tracks alike, in set order; for an asked one the role is the best
    // guess and the settled flag is false.
    std::vector<CTTemplateTrackRole> tracks;
    for (const TemplateTrackRole& role : analysis.roles) {
        tracks.push_back({ role.stableRef, analysis.content.tracks[static_cast<std::size_t>(role.trackIndex)].name,
            role.role, role.settled, role.stems.code() });
    }
    response.trackRoles = std::move(tracks);
    // Worked out from the roles as they stand after both passes, so it names what a build would
    // add if the user changed none of the guesses.
    response.addedTracks = addedTracksPromised(analysis);
    return response;
}

} // namespace cvl::helper
