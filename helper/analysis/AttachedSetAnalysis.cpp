/*
 * Reads a Live set once into memory and turns it into one JSON record of counts, sections, track
 * roles, routing and samples. analyzeAttachedSet drives it: a read that throws LiveSetError
 * becomes a short failure record, and a read that succeeds is handed by const reference to helpers
 * that each build one part of the record. Two helpers also fill an out-parameter, the names of
 * missing samples and the source of the sections, so they must run before the code that looks at
 * those values. Between calls nothing is kept but constant patterns and tables.
 */
#include "helper/analysis/AttachedSetAnalysis.h"

#include "helper/analysis/LiveSetContent.h"
#include "helper/liveset/LiveSetRelease.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// Built from the Id stored in the set, not from the track's position, so a track's entries under
// roles, outputs and samples carry the same string and can be matched: Id 12 gives "track:12" in
// all three.
QString trackRef(const LiveSetTrackFacts& track)
{
    return u"track:%1"_s.arg(track.id);
}

// Carries the counts, sections and roles of a successful record as zeros and empty values, so
// those keys can be read without looking at "ok" first. The routing and media summaries are left
// out, as are version, tempo and meter. The reason becomes the single entry of
// "unsupported_reasons".
QJsonObject failedAnalysis(const QString& alsPath, const QString& reason)
{
    return { { u"schema_version"_s, u"1"_s }, { u"ok"_s, false }, { u"source_path"_s, alsPath },
        { u"track_count"_s, 0 }, { u"locator_count"_s, 0 }, { u"audio_clip_count"_s, 0 }, { u"midi_clip_count"_s, 0 },
        { u"detected_sections"_s, QJsonArray {} }, { u"detected_roles"_s, QJsonObject {} },
        { u"safety_warnings"_s, QJsonArray {} }, { u"safe_to_arrange"_s, false }, { u"safe_to_route"_s, false },
        { u"unsupported_reasons"_s, QJsonArray { reason } } };
}

// The first two kinds get a sentence written for the user; the others show the text the error was
// thrown with, so whoever throws those kinds writes what the user reads.
QString reasonFor(const LiveSetError& error)
{
    switch (error.kind) {
    case LiveSetError::Kind::notALiveSet:
        return u"The file is not an Ableton Live set."_s;
    case LiveSetError::Kind::unreadable:
        return u"The Live set could not be read: it may be damaged or incomplete. Open it in Live and save it again."_s;
    case LiveSetError::Kind::unsupported:
        return QString::fromStdString(error.what());
    // Kinds that concern writing a set. They are listed, with no default, so that a compiler can
    // warn when a kind is added and not handled here; they still end in the error's own text
    // below.
    case LiveSetError::Kind::unwritable:
    case LiveSetError::Kind::exists:
        break;
    }
    return QString::fromStdString(error.what());
}

// "12.3.2" from the Creator "Ableton Live 12.3.2"; the release series from the schema otherwise.
std::optional<QString> liveVersionText(const LiveSetReading& reading)
{
    // The capture is the first run of text without spaces after the product name, whatever it
    // holds: "Ableton Live 11.0b2" gives "11.0b2", letters included.
    static const QRegularExpression creator(u"^Ableton Live\\s+(\\S+)"_s);
    const QRegularExpressionMatch match = creator.match(reading.creator);
    if (match.hasMatch()) {
        return match.captured(1);
    }
    // Zero or less counts as an unknown release. The empty optional then makes the caller leave
    // "ableton_version" out rather than report a version of 0.
    if (reading.liveVersion > 0) {
        return QString::number(reading.liveVersion);
    }
    return std::nullopt;
}

// Sections come from a single place: the first track in set order that qualifies, or else the
// locators. A second marker track adds nothing. `source` is written only when sections are found,
// so a caller that passes an empty string can read it back as "no sections".
QJsonArray sectionsOf(const LiveSetContent& content, QString& source)
{
    QJsonArray sections;
    // A track that carries the sections as clips says more than locators: the set was laid out by
    // them. Locators otherwise.
    for (const LiveSetTrackFacts& track : content.tracks) {
        // A track of any kind qualifies by name, but it needs at least one clip: an empty
        // "Markers" track must not hide the set's locators.
        const bool markerTrack = trackNameSaysMarkers(track.name) && !track.clipStarts.empty();
        const qsizetype sectionClips = std::count_if(track.clipNames.begin(), track.clipNames.end(), clipNameIsSection);
        // A strict majority of the clips must be named like sections. With 4 MIDI clips, 2 such
        // names give 4 > 4 and fail, while 3 give 6 > 4 and pass. This keeps an instrument track
        // with a stray "Intro" clip from being taken for the song's layout.
        const bool sectionClipsTrack = track.kind == LiveSetTrackFacts::Kind::midi && track.midiClipCount > 0
            && sectionClips * 2 > track.midiClipCount;
        if (!markerTrack && !sectionClipsTrack) {
            continue;
        }
        source = markerTrack ? u"marker_track"_s : u"midi_clip"_s;
        // Once the track is chosen, all its clips become sections, including those whose names are
        // not section words, so the list can hold more entries than sectionClips counted.
        for (const auto& [beat, name] : track.clipStarts) {
            sections.append(QJsonObject { { u"name"_s, name }, { u"start_beat"_s, beat }, { u"source"_s, source },
                { u"source_track_name"_s, track.name }, { u"measured"_s, true }, { u"inferred"_s, false } });
        }
        return sections;
    }
    // Reached only when no track qualified. These entries have no "source_track_name", since a
    // locator belongs to no track.
    for (const LiveSetLocator& locator : content.reading.locators) {
        sections.append(QJsonObject { { u"name"_s, locator.name }, { u"start_beat"_s, locator.beat },
            { u"source"_s, u"locator"_s }, { u"measured"_s, true }, { u"inferred"_s, false } });
    }
    if (!sections.isEmpty()) {
        source = u"locator"_s;
    }
    return sections;
}

// Sorts the audio and MIDI tracks into role groups by name alone. Each such track lands in exactly
// one group, and a role without tracks has no key at all.
QJsonObject rolesOf(const LiveSetContent& content)
{
    // The arrays are gathered first and turned into JSON afterwards, because a group's count is
    // known only after the last track has been seen.
    std::map<QString, QJsonArray> tracksByRole;
    for (const LiveSetTrackFacts& track : content.tracks) {
        if (track.kind != LiveSetTrackFacts::Kind::audio && track.kind != LiveSetTrackFacts::Kind::midi) {
            continue;
        }
        tracksByRole[attachedSetRoleForTrackName(track.name)].append(QJsonObject { { u"track_id"_s, trackRef(track) },
            { u"name"_s, track.name }, { u"index"_s, track.index }, { u"track_type"_s, track.kindName() } });
    }
    QJsonObject roles;
    for (const auto& [role, tracks] : tracksByRole) {
        roles.insert(role, QJsonObject { { u"count"_s, static_cast<qint64>(tracks.size()) }, { u"tracks"_s, tracks } });
    }
    return roles;
}

QJsonObject routingOf(const LiveSetContent& content)
{
    QJsonArray outputs;
    int returns = 0;
    for (const LiveSetTrackFacts& track : content.tracks) {
        // Counted before the external test below, so a return that plays to the main output is
        // still part of "return_count". A return that plays to an external output is both counted
        // here and listed there.
        returns += track.kind == LiveSetTrackFacts::Kind::returnTrack ? 1 : 0;
        if (!track.isExternalOutput()) {
            continue;
        }
        QJsonObject output { { u"track_id"_s, trackRef(track) }, { u"name"_s, track.name },
            { u"kind"_s, track.kindName() }, { u"output_target"_s, track.outputTarget } };
        // Label and channel pair depend on what the set shows for the output; an empty one is left
        // out rather than sent as an empty string.
        if (!track.outputLabel.isEmpty()) {
            output.insert(u"output_label"_s, track.outputLabel);
        }
        if (!track.outputPair.isEmpty()) {
            output.insert(u"output_pair"_s, track.outputPair);
        }
        outputs.append(output);
    }
    return { { u"readable"_s, true }, { u"external_count"_s, static_cast<qint64>(outputs.size()) },
        { u"return_count"_s, returns }, { u"external_outputs"_s, outputs } };
}

// Whether a sample lies in the project: by where its path leads once normalised, never by the
// relative-path kind the set claims, which any file can state ("../../../etc/shadow" or an absolute
// path outside with the project's kind).
bool insideProject(const LiveSetSampleReference& sample, const QString& projectFolder)
{
    // Where the file was found comes first. For a missing file, the relative path joined to the
    // project folder goes before the stored path, which may still name the machine the set was
    // saved on.
    const QString location = !sample.resolvedPath.isEmpty() ? sample.resolvedPath
        : !sample.relativePath.isEmpty()                    ? QDir(projectFolder).filePath(sample.relativePath)
                                                            : sample.path;
    // A location that is still relative cannot be compared with the folder, so it counts as
    // outside. On a Unix system that includes a stored Windows path such as "C:/Samples/kick.wav".
    if (location.isEmpty() || QDir::isRelativePath(location)) {
        return false;
    }
    // cleanPath folds ".." by text, without reading the disk: in the project "/p/Song", the
    // relative path "../x.wav" becomes "/p/x.wav" and no longer begins with the project folder.
    const QString folder = QDir::cleanPath(projectFolder);
    const QString path = QDir::cleanPath(location);
    // The slash after the folder keeps a sibling out: "/p/Song 2/a.wav" begins with "/p/Song" but
    // not with "/p/Song/". The length test asks for something after that slash, so the folder
    // itself is not inside itself.
    return path.startsWith(folder + u'/') && path.size() > folder.size() + 1;
}

// Describes each sample and appends the file name of each missing one to `missingNames`, which the
// caller needs for its warning. readLiveSetContent has already dropped repeated files, so
// "reference_count" and "unique_reference_count" are the same number.
QJsonObject mediaOf(const LiveSetContent& content, const QString& projectFolder, QStringList& missingNames)
{
    QJsonArray references;
    int found = 0;
    for (std::size_t i = 0; i < content.samples.size(); ++i) {
        const LiveSetSampleReference& sample = content.samples[i];
        // Used to take the name apart, not to look at the disk: "Samples/kick.v2.wav" gives the
        // basename "kick.v2" and the extension "wav".
        const QFileInfo file(sample.path.isEmpty() ? sample.relativePath : sample.path);
        // The disk was checked while the set was read, and a non-empty resolvedPath is the outcome
        // of that check. Asking again here could contradict it.
        const bool exists = !sample.resolvedPath.isEmpty();
        found += exists ? 1 : 0;
        if (!exists) {
            missingNames.append(file.fileName());
        }
        QJsonObject reference { { u"index"_s, static_cast<qint64>(i) }, { u"basename"_s, file.completeBaseName() },
            { u"extension"_s, file.suffix() },
            { u"path_kind"_s, sample.path.isEmpty() ? u"relative"_s : u"absolute"_s },
            { u"status"_s, exists ? u"found"_s : u"missing"_s }, { u"exists"_s, exists },
            { u"raw_path"_s, sample.path }, { u"sample_ref"_s, true } };
        if (!sample.relativePath.isEmpty()) {
            reference.insert(u"relative_path"_s, sample.relativePath);
        }
        if (exists) {
            reference.insert(u"resolved_path"_s, sample.resolvedPath);
        }
        // The kind the set states decides only whether the key is present; whether the sample is
        // inside or outside comes from the path. For other kinds the key is missing, which readers
        // must tell apart from "outside_project".
        if (sample.relativePathType == 3 || sample.relativePathType == 1) {
            reference.insert(u"project_relationship"_s,
                insideProject(sample, projectFolder) ? u"inside_project"_s : u"outside_project"_s);
        }
        // trackIndex is a position in content.tracks, filled by the same loop that filled the
        // tracks, so it can index them directly. The test leaves out the -1 of a sample without a
        // track.
        if (sample.trackIndex >= 0) {
            const LiveSetTrackFacts& track = content.tracks[static_cast<std::size_t>(sample.trackIndex)];
            reference.insert(u"track_id"_s, trackRef(track));
            reference.insert(u"track_name"_s, track.name);
            reference.insert(u"track_type"_s, track.kindName());
        }
        references.append(reference);
    }
    // With 10 samples and 7 found, 3 are missing and the state is "needs_review"; with none found
    // it is "blocked". A set that uses no samples also has 0 missing, and is "ready" because that
    // test comes first.
    const qint64 total = static_cast<qint64>(content.samples.size());
    const qint64 missing = total - found;
    // Some files missing: the set plays with holes; all of them: it plays nothing of its own.
    const QString readiness = missing == 0 ? u"ready"_s : (found == 0 ? u"blocked"_s : u"needs_review"_s);
    return { { u"reference_count"_s, total }, { u"unique_reference_count"_s, total }, { u"sample_count"_s, total },
        { u"accessible_count"_s, found }, { u"ready_count"_s, found }, { u"missing_count"_s, missing },
        { u"readiness"_s, readiness }, { u"references"_s, references }, { u"warnings"_s, QJsonArray {} },
        { u"unsupported_reasons"_s, QJsonArray {} } };
}

} // namespace

// Tries its rules in order and the first match wins: the loops and effects words, then the mix
// words, then the stem role of the name. "Drum Loops" is therefore Loops/Misc and not Drums.
QString attachedSetRoleForTrackName(const QString& trackName)
{
    // Words are cut at anything that is not a letter or digit, after accents and capitals are
    // gone: "FX/Tracks 2" gives "fx", "tracks" and "2". hasAny then compares whole words, so
    // "Mixer" does not count as "mix".
    static const QRegularExpression separators(u"[^\\p{L}\\p{N}]+"_s);
    const QStringList words = trackName.normalized(QString::NormalizationForm_D)
                                  .remove(QRegularExpression(u"\\p{Mn}"_s))
                                  .toLower()
                                  .split(separators, Qt::SkipEmptyParts);
    const auto hasAny = [&words](std::initializer_list<const char16_t*> list) {
        return std::any_of(
            list.begin(), list.end(), [&words](const char16_t* w) { return words.contains(QString::fromUtf16(w)); });
    };
    // Before the stems' words, which put loops with percussion: in a song's set a loops track is
    // its own group.
    if (hasAny({ u"loop", u"loops", u"fx", u"sfx", u"misc", u"tracks", u"efectos", u"secuencia", u"secuencias" })) {
        return u"Loops/Misc"_s;
    }
    if (hasAny({ u"mix", u"mezcla" })) {
        return u"Mix"_s;
    }
    // stemRoleForName gets the name with its accents and capitals as written; only slashes are
    // turned into spaces, so "Drums/Perc" reaches it as two words.
    QString name = trackName;
    name.replace(u'/', u' ').replace(u'\\', u' ');
    // The group each stem role's track joins; a role of none ("other") is Other.
    static const std::map<StemRole, QString> groups { { StemRole::click, u"Click"_s }, { StemRole::guide, u"Guide"_s },
        { StemRole::drums, u"Drums"_s }, { StemRole::percussion, u"Drums"_s }, { StemRole::bass, u"Bass"_s },
        { StemRole::keys, u"Keys"_s }, { StemRole::synth, u"Pads/Strings"_s },
        { StemRole::electricGuitar, u"Guitars"_s }, { StemRole::acousticGuitar, u"Guitars"_s },
        { StemRole::leadVocal, u"Vocals"_s }, { StemRole::backgroundVocals, u"Vocals"_s } };
    // A stem role that has no entry in the table falls through to Other, so a role added to
    // StemRole stays there until it is given a group.
    if (const auto group = groups.find(stemRoleForName(name)); group != groups.end()) {
        return group->second;
    }
    return u"Other"_s;
}

QJsonObject analyzeAttachedSet(const QString& alsPath)
{
    LiveSetContent content;
    // Only the read stands inside the try, since the helpers below work on what is already in
    // memory. `content` is declared outside so that it outlives the block.
    try {
        content = readLiveSetContent(alsPath);
    } catch (const LiveSetError& error) {
        return failedAnalysis(alsPath, reasonFor(error));
    }
    const LiveSetReading& reading = content.reading;

    int tracks = 0;
    int audioClips = 0;
    int midiClips = 0;
    for (const LiveSetTrackFacts& track : content.tracks) {
        // Returns are left out of "track_count" while groups are counted, so the number can be
        // lower than the number of entries in content.tracks.
        tracks += track.kind == LiveSetTrackFacts::Kind::returnTrack ? 0 : 1;
        audioClips += track.audioClipCount;
        midiClips += track.midiClipCount;
    }

    QJsonArray warnings;
    QJsonArray unsupported;
    // Decides both "safe_to_arrange" and "safe_to_route". Missing samples add a warning further
    // down but leave it as it is.
    bool safe = true;
    // A set saved by a Live newer than the release table knows may hold what this engine cannot.
    if (const int newestKnown = newestLiveMajorNumber(); reading.liveVersion > newestKnown) {
        // If the table ended at 12, a set of Live 12 would pass and one of Live 13 would get both
        // texts and lose both permissions. "ok" stays true, because the set was read and the rest
        // of the record still describes it.
        warnings.append(u"This set was saved by Live %1, newer than Live %2: Corvalune reads it but will not "
                        "rearrange or reroute it."_s.arg(reading.liveVersion)
                            .arg(newestKnown));
        unsupported.append(
            u"Song Sessions saved by a Live newer than Live %1 are not supported yet."_s.arg(newestKnown));
        safe = false;
    }
    QStringList missing;
    // The folder that holds the set is taken as the project folder. This call also fills
    // `missing`, so it has to come before the warning that counts the names.
    const QJsonObject media = mediaOf(content, QFileInfo(alsPath).absolutePath(), missing);
    if (!missing.isEmpty()) {
        // At most five names are shown: with 7 missing, five are listed and "…" follows. The names
        // and the ending go into the text through one arg call, so a file name that itself
        // contains "%4" is not taken for a placeholder.
        QStringList named = missing.mid(0, 5);
        warnings.append(u"%1 of %2 audio files this set uses are missing: %3%4. Open the set in Live to find them."_s
                            .arg(missing.size())
                            .arg(content.samples.size())
                            .arg(named.join(u", "_s), missing.size() > named.size() ? u", …"_s : QString()));
    }

    QString sectionSource;
    const QJsonArray sections = sectionsOf(content, sectionSource);
    // The keys given here are present in every successful record. Those inserted after it appear
    // only when the set yields a value, so a reader has to treat them as optional.
    QJsonObject analysis { { u"schema_version"_s, u"1"_s }, { u"ok"_s, true }, { u"source_path"_s, alsPath },
        { u"track_count"_s, tracks }, { u"locator_count"_s, static_cast<qint64>(reading.locators.size()) },
        { u"audio_clip_count"_s, audioClips }, { u"midi_clip_count"_s, midiClips },
        { u"detected_sections"_s, sections }, { u"detected_roles"_s, rolesOf(content) },
        { u"routing_summary"_s, routingOf(content) }, { u"media_references_summary"_s, media },
        { u"safety_warnings"_s, warnings }, { u"safe_to_arrange"_s, safe }, { u"safe_to_route"_s, safe },
        { u"unsupported_reasons"_s, unsupported } };
    if (const std::optional<QString> version = liveVersionText(reading)) {
        analysis.insert(u"ableton_version"_s, *version);
    }
    if (!sectionSource.isEmpty()) {
        analysis.insert(u"detected_section_source"_s, sectionSource);
    }
    // Beside the record's keys: the set's own tempo and meter at its start.
    if (!reading.tempoChanges.empty()) {
        analysis.insert(u"tempo"_s, reading.tempoChanges.front().bpm);
    }
    if (!reading.meterChanges.empty()) {
        analysis.insert(u"time_signature"_s,
            u"%1/%2"_s.arg(reading.meterChanges.front().numerator).arg(reading.meterChanges.front().denominator));
    }
    return analysis;
}

} // namespace cvl::helper
