#include "helper/generation/TemplateBuild.h"

#include "helper/analysis/TemplatePreflight.h"
#include "helper/generation/StemCollector.h"
#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetShapes.h"
#include "helper/liveset/LiveSetWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace cvl::helper {

namespace {

QString text(const char* literal)
{
    return QString::fromUtf8(literal);
}

EngineFailure failure(const char* code, const QString& message, const TemplateChoice& choice)
{
    QJsonObject details { { text("template_file"), QFileInfo(choice.alsPath).fileName() } };
    if (!choice.templateID.isEmpty()) {
        details.insert(text("template_id"), choice.templateID);
    }
    return jobFailure(text(code), message, details);
}

qint64 integer(const QString& value, qint64 fallback = -1)
{
    bool ok = false;
    const qint64 parsed = value.toLongLong(&ok);
    return ok ? parsed : fallback;
}

QString trackName(const LiveSetElement& track)
{
    const QString user = track.value(text("Name/UserName"));
    return user.isEmpty() ? track.value(text("Name/EffectiveName")) : user;
}

// A track name as a preflight may have written it in a reference: "Lead Vocals" as "lead_vocals".
QString slug(const QString& name)
{
    QString out;
    for (const QChar c : name.trimmed().toCaseFolded()) {
        out.append(c.isLetterOrNumber() ? c : QChar(u'_'));
    }
    return out;
}

// Whether a track-role answer's reference names this track: by its Id ("track:12", "12") or by its
// name ("track:Guide", "track:lead_vocals", "Guide").
bool refersTo(const QString& ref, const TemplateTrack& track)
{
    const QString bare = ref.startsWith(text("track:")) ? ref.mid(6) : ref;
    if (!track.id.isEmpty() && bare == track.id) {
        return true;
    }
    return !track.name.trimmed().isEmpty()
        && (bare.compare(track.name.trimmed(), Qt::CaseInsensitive) == 0 || slug(bare) == slug(track.name));
}

void renumberPointees(LiveSetElement& subtree, qint64& next)
{
    std::map<QString, QString> renamed;
    subtree.visit([&](LiveSetElement& node) {
        if (isPointeeElement(node.name) && node.hasAttribute(text("Id"))) {
            const QString fresh = QString::number(next++);
            renamed.emplace(node.attribute(text("Id")), fresh);
            node.setAttribute(text("Id"), fresh);
        }
    });
    // References inside the subtree follow their targets.
    subtree.visit([&](LiveSetElement& node) {
        if (node.name == text("PointeeId")) {
            const auto found = renamed.find(node.attribute(text("Value")));
            if (found != renamed.end()) {
                node.setAttribute(text("Value"), found->second);
            }
        }
    });
}

qint64 largestPointeeId(const LiveSetElement& root)
{
    qint64 largest = 0;
    root.visit([&](const LiveSetElement& node) {
        if (isPointeeElement(node.name) && node.hasAttribute(text("Id"))) {
            largest = std::max(largest, integer(node.attribute(text("Id")), 0));
        }
    });
    return largest;
}

const QString arrangementClips = text("DeviceChain/MainSequencer/Sample/ArrangerAutomation/Events");

// A new track in the shape of one of the template's: its devices, mixer and routing, none of its
// clips or automation, a fresh track Id and fresh pointee Ids.
LiveSetElement trackShapedLike(
    const LiveSetElement& source, const QString& name, int color, qint64 trackId, qint64& nextPointee)
{
    LiveSetElement track = source;
    track.setAttribute(text("Id"), QString::number(trackId));
    track.setValue(text("Name/EffectiveName"), name);
    track.setValue(text("Name/UserName"), name);
    track.setValue(text("Name/MemorizedFirstClipName"), QString());
    track.setValue(text("Color"), QString::number(color));
    track.setValue(text("ColorIndex"), QString::number(color)); // Live 10
    track.setValue(text("LinkedTrackGroupId"), text("-1"));
    track.setValue(text("Freeze"), text("false"));
    if (LiveSetElement* envelopes = track.find(text("AutomationEnvelopes/Envelopes"))) {
        envelopes->children.clear();
    }
    if (LiveSetElement* clips = track.find(arrangementClips)) {
        clips->children.clear();
    }
    if (LiveSetElement* lanes = track.find(text("TakeLanes/TakeLanes"))) {
        lanes->children.clear();
    }
    for (const char* sequencer :
        { "DeviceChain/MainSequencer/ClipSlotList", "DeviceChain/FreezeSequencer/ClipSlotList" }) {
        if (LiveSetElement* slots = track.find(text(sequencer))) {
            for (LiveSetElement& slot : slots->children) {
                if (LiveSetElement* clip = slot.find(text("ClipSlot/Value"))) {
                    clip->children.clear();
                }
            }
        }
    }
    renumberPointees(track, nextPointee);
    return track;
}

// Live 10 keeps a path inside the project as a list of folders and the file's name, and any other
// by its absolute path alone (`Data`): one still inside the new project keeps its folders, one
// outside is found by its absolute path, rewritten to where the file is now.
void rebaseLive10Sample(LiveSetElement& fileRef, const QDir& from, const QDir& to)
{
    LiveSetElement* folders = fileRef.find(text("RelativePath"));
    if (fileRef.value(text("RelativePathType")) != text("3") || folders == nullptr) {
        return;
    }
    QStringList steps;
    for (const LiveSetElement& folder : folders->children) {
        steps.append(folder.attribute(text("Dir")));
    }
    steps.append(fileRef.value(text("Name")));
    const QString file = QDir::cleanPath(from.absoluteFilePath(steps.join(u'/')));
    const QString rebased = to.relativeFilePath(file);
    folders->children.clear();
    if (rebased == text("..") || rebased.startsWith(text("../"))) {
        fileRef.setValue(text("HasRelativePath"), text("false"));
        fileRef.setValue(text("RelativePathType"), text("0"));
        if (LiveSetElement* data = fileRef.find(text("Data"))) {
            data->text = live10PathData(file);
        }
        return;
    }
    const QStringList inside = rebased.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < inside.size(); ++i) {
        folders->children.push_back({ text("RelativePathElement"),
            { { text("Id"), QString::number(i) }, { text("Dir"), inside.at(i) } }, {}, {} });
    }
}

// Samples the template's devices play are found from the set's new folder: a path from the project
// (type 3) or reaching out of it with "../" (type 1) is made again from there, and its type says
// which it now is, since Live takes a type-3 path to lie inside the project.
// `live10Only`: the collector carries the newer references into the project and leaves a Live 10
// template's older ones alone, which still have to be found from the new project folder.
void rebaseTemplateSamples(
    LiveSetElement& root, const QString& templateProject, const QString& projectFolder, bool live10Only = false)
{
    const QDir from(templateProject);
    const QDir to(projectFolder);
    root.visit([&](LiveSetElement& node) {
        const QString type = node.value(text("RelativePathType"));
        if (node.name != text("FileRef") || (type != text("3") && type != text("1"))) {
            return;
        }
        if (node.child(text("HasRelativePath")) != nullptr) {
            rebaseLive10Sample(node, from, to);
            return;
        }
        if (live10Only) {
            return;
        }
        const QString relative = node.value(text("RelativePath"));
        if (relative.isEmpty()) {
            return;
        }
        const QString rebased = to.relativeFilePath(QDir::cleanPath(from.absoluteFilePath(relative)));
        const bool outside = rebased == text("..") || rebased.startsWith(text("../"));
        node.setValue(text("RelativePath"), rebased);
        node.setValue(text("RelativePathType"), outside ? text("1") : text("3"));
    });
}

// The template's own arrangement clips were laid out for its own tempo map and timeline, which the
// songs replace: none is left playing under a song. Named with their count, for the log.
QStringList removeTemplateArrangementClips(LiveSetElement& tracks)
{
    QStringList removed;
    for (LiveSetElement& track : tracks.children) {
        int count = 0;
        for (const char* path : { "DeviceChain/MainSequencer/Sample/ArrangerAutomation/Events",
                 "DeviceChain/MainSequencer/ClipTimeable/ArrangerAutomation/Events" }) {
            if (LiveSetElement* events = track.find(text(path))) {
                count += static_cast<int>(events->children.size());
                events->children.clear();
            }
        }
        if (count > 0) {
            removed.append(text("%1 (%2)").arg(trackName(track)).arg(count));
        }
    }
    return removed;
}

// Where a template with no audio track puts the stems, as the user answered the question the
// preflight asked; empty when unanswered.
QString stemPlacementAnswer(const QStringList& songStructureAnswers)
{
    const QString prefix = QString::fromUtf16(templateStemPlacementQuestionID) + u'=';
    for (const QString& answer : songStructureAnswers) {
        if (answer.startsWith(prefix)) {
            return answer.mid(prefix.size());
        }
    }
    return {};
}

// A layout's own track moved into a template that has no audio track to shape one on: already in
// the template's release shape, given a fresh track Id and pointee Ids, a send to each of the
// template's returns (off, in the shape of its other tracks' sends) and a clip slot per scene.
LiveSetElement layoutTrackFor(const LiveSetElement& layoutTrack, const LiveSetElement& tracks,
    const LiveSetElement& set, qint64 trackId, qint64& nextPointee)
{
    LiveSetElement track = layoutTrack;
    track.setAttribute(text("Id"), QString::number(trackId));
    if (LiveSetElement* sends = track.find(text("DeviceChain/Mixer/Sends"))) {
        sends->children.clear();
        for (const LiveSetElement& other : tracks.children) {
            const LiveSetElement* theirs
                = other.name != text("ReturnTrack") ? other.find(text("DeviceChain/Mixer/Sends")) : nullptr;
            if (theirs != nullptr && !theirs->children.empty()) {
                sends->children = theirs->children;
                break;
            }
        }
        for (LiveSetElement& holder : sends->children) {
            if (LiveSetElement* send = holder.find(text("Send"))) {
                send->setValue(text("Manual"), send->value(text("MidiControllerRange/Min"), text("0.0003162277571")));
            }
        }
    }
    const LiveSetElement* scenes = set.find(text("Scenes"));
    const size_t sceneCount = scenes == nullptr ? 0 : scenes->children.size();
    for (const char* sequencer :
        { "DeviceChain/MainSequencer/ClipSlotList", "DeviceChain/FreezeSequencer/ClipSlotList" }) {
        LiveSetElement* slots = track.find(text(sequencer));
        if (slots == nullptr || slots->children.empty()) {
            continue;
        }
        const LiveSetElement slot = slots->children.front();
        slots->children.clear();
        for (size_t i = 0; i < sceneCount; ++i) {
            slots->children.push_back(slot);
            slots->children.back().setAttribute(text("Id"), QString::number(i));
        }
    }
    renumberPointees(track, nextPointee);
    return track;
}

} // namespace

TemplateChoice templateChoiceOf(const EngineGenerationRequestFields& request)
{
    TemplateChoice choice;
    choice.strategy = request.templateStrategy.value_or(QString());
    choice.alsPath = request.selectedALSPath.value_or(QString());
    choice.projectDir = request.customTemplateProjectDir.value_or(QString());
    choice.templateID = request.ctTemplateID.value_or(QString());
    if (request.setupAnswers) {
        for (const CTSetupAnswer& answer : request.setupAnswers->answers) {
            choice.trackRoles.emplace_back(answer.stableRef, answer.role);
        }
    }
    return choice;
}

QString liveReleaseName(int release)
{
    return text("live_%1").arg(release);
}

OrFailure<LoadedTemplate> loadTemplate(const TemplateChoice& choice, int targetRelease)
{
    const QString& path = choice.alsPath;
    if (path.trimmed().isEmpty()) {
        return failure("template_file_not_found", text("No template Live set was named for this build."), choice);
    }
    const QFileInfo info(path);
    if (info.suffix().compare(text("als"), Qt::CaseInsensitive) != 0) {
        return failure("template_invalid_extension",
            text("The template \u201c%1\u201d is not a Live set (.als).").arg(info.fileName()), choice);
    }
    if (!choice.projectDir.isEmpty() && !QFileInfo(choice.projectDir).isDir()) {
        return failure("template_project_not_found",
            text("The template's project folder \u201c%1\u201d was not found.")
                .arg(QFileInfo(choice.projectDir).fileName()),
            choice);
    }
    if (!info.exists()) {
        return failure("template_file_not_found",
            text("The template \u201c%1\u201d was not found. It may have been moved or deleted.").arg(info.fileName()),
            choice);
    }
    if (!info.isFile()) {
        return failure("template_file_unreadable",
            text("The template \u201c%1\u201d is not a file.").arg(info.fileName()), choice);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure("template_access_denied",
            text("The template \u201c%1\u201d could not be opened: %2.").arg(info.fileName(), file.errorString()),
            choice);
    }
    // Read whole: a file far larger than any set would take the engine's memory, and every job with it.
    if (file.size() > LiveSetReader::maxFileBytes) {
        return failure("template_file_unreadable",
            text("The template \u201c%1\u201d is %2 MB, far larger than a Live set.")
                .arg(info.fileName())
                .arg(file.size() / (1024 * 1024)),
            choice);
    }
    const QByteArray bytes = file.readAll();

    LoadedTemplate loaded;
    LiveSetReading reading;
    try {
        const QByteArray xml = LiveSetReader::xmlOf(bytes);
        reading = LiveSetReader::readXml(xml);
        loaded.root = parseLiveSetElementTree(xml);
    } catch (const LiveSetError& error) {
        if (error.kind == LiveSetError::Kind::unsupported) {
            return failure("template_incompatible_live_version",
                text("The template \u201c%1\u201d cannot be used: %2")
                    .arg(info.fileName(), QString::fromStdString(error.what())),
                choice);
        }
        return failure("template_file_unreadable",
            text("The template \u201c%1\u201d could not be read: %2")
                .arg(info.fileName(), QString::fromStdString(error.what())),
            choice);
    }
    if (reading.liveVersion < 10 || reading.liveVersion > 12) {
        return failure("template_incompatible_live_version",
            text("The template \u201c%1\u201d was saved by %2; sets are built inside Live 10, 11 and 12 templates.")
                .arg(info.fileName(), reading.creator.isEmpty() ? text("an unknown program") : reading.creator),
            choice);
    }
    loaded.release = reading.liveVersion;
    loaded.version = loaded.release == 12 ? LiveVersion::live12
        : loaded.release == 11            ? LiveVersion::live11
                                          : LiveVersion::live10;
    loaded.schemaBuild = liveSchemaBuild(reading.minorVersion);
    // A newer Live opens an older set; an older Live refuses a newer one.
    if (loaded.release > targetRelease) {
        return failure("template_incompatible_live_version",
            text("The template \u201c%1\u201d is a Live %2 set, which Live %3 cannot open. Build for Live %2, or "
                 "choose a template saved in Live %3.")
                .arg(info.fileName())
                .arg(loaded.release)
                .arg(targetRelease),
            choice);
    }
    const LiveSetElement* set = loaded.root.find(text("LiveSet"));
    const LiveSetElement* main
        = set != nullptr && !reading.mainTrackElement.isEmpty() ? set->find(reading.mainTrackElement) : nullptr;
    if (main == nullptr || main->find(text("DeviceChain/Mixer/Tempo/AutomationTarget")) == nullptr
        || main->find(text("DeviceChain/Mixer/TimeSignature/AutomationTarget")) == nullptr
        || main->find(text("AutomationEnvelopes/Envelopes")) == nullptr || set->find(text("Tracks")) == nullptr) {
        return failure("template_file_unreadable",
            text("The template \u201c%1\u201d is incomplete: its main track has no tempo.").arg(info.fileName()),
            choice);
    }

    loaded.fileName = info.fileName();
    loaded.projectDir = choice.projectDir.isEmpty() ? info.absolutePath() : choice.projectDir;
    loaded.nextPointeeId = reading.nextPointeeId;
    if (!reading.tempoChanges.empty()) {
        loaded.tempo = reading.tempoChanges.front().bpm;
    }
    if (!reading.meterChanges.empty()) {
        loaded.meterNumerator = reading.meterChanges.front().numerator;
        loaded.meterDenominator = reading.meterChanges.front().denominator;
    }
    // The template's check, run again on the same file: a track the user was not asked about takes
    // the stems the check promised for it.
    std::map<QString, QString> settledRoles;
    try {
        for (const TemplateTrackRole& role : analyzeTemplate(info.absoluteFilePath()).roles) {
            if (role.settled) {
                settledRoles.emplace(role.stableRef, role.role);
            }
        }
    } catch (const LiveSetError& error) {
        return failure("template_file_unreadable",
            text("The template \u201c%1\u201d could not be read: %2")
                .arg(info.fileName(), QString::fromStdString(error.what())),
            choice);
    }
    for (const LiveSetElement& node : set->find(text("Tracks"))->children) {
        TemplateTrack track;
        track.kind = node.name;
        track.id = node.attribute(text("Id"));
        track.name = trackName(node);
        if (const auto found = settledRoles.find(text("track:") + track.id); found != settledRoles.end()) {
            track.confirmedRole = found->second;
        }
        for (const auto& [ref, role] : choice.trackRoles) {
            if (refersTo(ref, track)) {
                track.confirmedRole = role;
            }
        }
        const CTLaneStems lane = ctLaneStems(track.kind == text("AudioTrack"), track.name, track.confirmedRole);
        track.takes = lane.role;
        track.genericLane = lane.anyRole;
        loaded.tracks.push_back(std::move(track));
    }
    return loaded;
}

BuildPlan withTemplateDefaults(BuildPlan spec, const LoadedTemplate& loaded)
{
    for (SongSpec& song : spec.songs) {
        if (!(song.bpm > 0)) {
            song.bpm = loaded.tempo;
        }
        if (song.timeSignature.trimmed().isEmpty()) {
            song.timeSignature = text("%1/%2").arg(loaded.meterNumerator).arg(loaded.meterDenominator);
        }
    }
    return spec;
}

void applyTemplateAnswers(LoadedTemplate& loaded, const QStringList& songStructureAnswers)
{
    loaded.stemPlacement = stemPlacementAnswer(songStructureAnswers);
}

std::vector<StemRole> layoutTrackRoles(const LiveSetDocument& layout, const std::vector<InspectedSong>& songs)
{
    std::map<QString, StemRole> roleOfFile;
    for (const InspectedSong& song : songs) {
        for (const InspectedStem& stem : song.readable) {
            roleOfFile.emplace(QFileInfo(stem.path).absoluteFilePath(), stem.role);
        }
    }
    std::vector<StemRole> roles;
    for (const LiveSetAudioTrack& track : layout.tracks) {
        const auto found
            = track.clips.empty() ? roleOfFile.end() : roleOfFile.find(track.clips.front().sample.absolutePath);
        roles.push_back(found == roleOfFile.end() ? StemRole::other : found->second);
    }
    return roles;
}

OrFailure<QByteArray> buildInsideTemplate(LoadedTemplate loaded, const LiveSetDocument& layout,
    const std::vector<StemRole>& trackRoles, const QString& projectFolder, TemplateBuildReport& report,
    StemCollector* carry)
{
    LiveSetDocument inVersion = layout;
    inVersion.version = loaded.version;
    // The layout in the template's Live version, as the writer makes it: its clips, tempo and meter
    // envelopes and locators are moved into the template.
    LiveSetElement generated = parseLiveSetElementTree(LiveSetWriter::toXml(inVersion));
    // One release's shape throughout: what moves in takes the elements the template's own release
    // writes (a Live 10 layout is already in Live 10's shape).
    if (loaded.version == LiveVersion::live12) {
        toLive12ReleaseShape(generated, loaded.schemaBuild);
    } else if (loaded.version == LiveVersion::live11) {
        toLive11ReleaseShape(generated, loaded.schemaBuild);
    }
    std::vector<LiveSetElement*> generatedTracks;
    for (LiveSetElement& node : generated.find(text("LiveSet/Tracks"))->children) {
        if (node.name == text("AudioTrack")) {
            generatedTracks.push_back(&node);
        }
    }

    LiveSetElement& set = *loaded.root.find(text("LiveSet"));
    LiveSetElement& tracks = *set.find(text("Tracks"));
    if (carry != nullptr) {
        carry->carryTemplateSamples(loaded.root, loaded.projectDir, loaded.fileName);
        rebaseTemplateSamples(loaded.root, loaded.projectDir, projectFolder, true);
    } else {
        rebaseTemplateSamples(loaded.root, loaded.projectDir, projectFolder);
    }
    report.clipsRemoved = removeTemplateArrangementClips(tracks);
    // Live counts its ids in 32 bits; a template claiming more was not saved by Live, and counting on
    // from its ids would overflow into ids that clash with its own.
    constexpr qint64 largestLiveId = std::numeric_limits<qint32>::max() / 2;
    const qint64 largestPointee = std::max(loaded.nextPointeeId.value_or(0), largestPointeeId(loaded.root));
    qint64 largestTrackId = 0;
    for (const LiveSetElement& track : tracks.children) {
        largestTrackId = std::max(largestTrackId, integer(track.attribute(text("Id")), 0));
    }
    if (largestPointee > largestLiveId || largestTrackId > largestLiveId) {
        return jobFailure(text("template_file_unreadable"),
            text("The template's ids are beyond any Live set's, so it was not saved by Live."),
            { { text("template_file"), loaded.fileName } });
    }
    qint64 nextPointee = std::max(loaded.nextPointeeId.value_or(0), largestPointeeId(loaded.root) + 1);
    qint64 nextTrackId = largestTrackId + 1;
    report.tracksKept = static_cast<int>(tracks.children.size());

    // Each layout track goes to the template's n-th track for its role, or to a new one, as the
    // app's preview of the build places it.
    std::vector<CTLaneStems> lanes;
    for (const TemplateTrack& track : loaded.tracks) {
        lanes.push_back({ track.takes, track.genericLane });
    }
    const std::vector<StemRole> placing(trackRoles.begin(),
        trackRoles.begin() + static_cast<std::ptrdiff_t>(std::min(trackRoles.size(), generatedTracks.size())));
    const std::vector<std::optional<size_t>> placed = ctPlaceStemTracks(lanes, placing);
    std::vector<size_t> toAdd;
    for (size_t i = 0; i < placed.size(); ++i) {
        LiveSetElement* clips = generatedTracks[i]->find(arrangementClips);
        if (clips == nullptr || clips->children.empty()) {
            continue;
        }
        renumberPointees(*clips, nextPointee);
        if (!placed[i]) {
            toAdd.push_back(i);
            continue;
        }
        const size_t templateTrack = *placed[i];
        if (loaded.tracks[templateTrack].genericLane) {
            // A lane the user gave to stems without naming which: the next role it has no track for.
            report.lanesGivenRoles.append(
                text("%1 takes %2").arg(loaded.tracks[templateTrack].name, inVersion.tracks[i].name));
        }
        LiveSetElement& target = tracks.children[templateTrack];
        LiveSetElement* events = target.find(arrangementClips);
        if (events == nullptr) {
            return jobFailure(text("template_file_unreadable"),
                text("The template's track \u201c%1\u201d has no arrangement.").arg(loaded.tracks[templateTrack].name),
                { { text("template_file"), loaded.fileName } });
        }
        events->children = clips->children;
        ++report.tracksUsed;
    }

    if (!toAdd.empty()) {
        // The shape of a new track: the first audio track that takes stems, else the first audio track.
        std::optional<size_t> source;
        for (size_t i = 0; i < loaded.tracks.size(); ++i) {
            if (loaded.tracks[i].kind == text("AudioTrack")
                && (!source || (loaded.tracks[i].takes && !loaded.tracks[*source].takes))) {
                source = i;
            }
        }
        if (!source) {
            // No audio track to shape new ones on: the user was asked where the stems go.
            const QString answer = loaded.stemPlacement;
            if (answer == QString::fromUtf16(templateStemPlacementWithoutStems)) {
                for (const size_t i : toAdd) {
                    report.stemsLeftOut += static_cast<int>(inVersion.tracks[i].clips.size());
                }
                toAdd.clear();
            } else if (answer != QString::fromUtf16(templateStemPlacementAddTracks)) {
                return jobFailure(text("template_workflow_no_stem_lanes_hold"),
                    text("The template \u201c%1\u201d has no audio track to place stems on. Check it again to "
                         "choose where the stems go.")
                        .arg(loaded.fileName),
                    { { text("template_file"), loaded.fileName } });
            }
        }
        std::vector<LiveSetElement> added;
        for (const size_t i : toAdd) {
            const LiveSetAudioTrack& planned = inVersion.tracks[i];
            LiveSetElement track = source
                ? trackShapedLike(
                    tracks.children[*source], planned.name, planned.colorIndex, nextTrackId++, nextPointee)
                : layoutTrackFor(*generatedTracks[i], tracks, set, nextTrackId++, nextPointee);
            *track.find(arrangementClips) = *generatedTracks[i]->find(arrangementClips);
            report.tracksAdded.append(planned.name);
            added.push_back(std::move(track));
        }
        // Beside the shape's track when it sits in a group, which keeps the group whole and the
        // routing to it right; else after the last track, before the returns.
        size_t at = source ? *source + 1 : 0;
        if (!source || tracks.children[*source].value(text("TrackGroupId"), text("-1")) == text("-1")) {
            at = 0;
            for (size_t i = 0; i < tracks.children.size(); ++i) {
                if (tracks.children[i].name != text("ReturnTrack")) {
                    at = i + 1;
                }
            }
        }
        tracks.children.insert(tracks.children.begin() + static_cast<std::ptrdiff_t>(at),
            std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    }

    // The Sections track: its clips go onto the template's own when it has one (a MIDI track whose
    // name carries AbleSet's flag), else the layout's track comes after the template's tracks.
    const QString midiClips = text("DeviceChain/MainSequencer/ClipTimeable/ArrangerAutomation/Events");
    for (const LiveSetElement& node : generated.find(text("LiveSet/Tracks"))->children) {
        if (node.name != text("MidiTrack") || node.find(midiClips) == nullptr) {
            continue;
        }
        const QString flag = trackName(node);
        const auto own = std::find_if(tracks.children.begin(), tracks.children.end(), [&](const LiveSetElement& t) {
            return t.name == text("MidiTrack") && trackName(t).contains(flag, Qt::CaseInsensitive)
                && t.find(midiClips) != nullptr;
        });
        if (own != tracks.children.end()) {
            *own->find(midiClips) = *node.find(midiClips);
            report.sectionsTrack = trackName(*own);
            continue;
        }
        LiveSetElement added = layoutTrackFor(node, tracks, set, nextTrackId++, nextPointee);
        size_t at = 0;
        for (size_t i = 0; i < tracks.children.size(); ++i) {
            if (tracks.children[i].name != text("ReturnTrack")) {
                at = i + 1;
            }
        }
        tracks.children.insert(tracks.children.begin() + static_cast<std::ptrdiff_t>(at), std::move(added));
        report.sectionsTrack = flag;
        report.tracksAdded.append(flag);
    }

    // Tempo and meter: the template's own parameters carry the songs' changes.
    const QString mainName = set.find(text("MainTrack")) != nullptr ? text("MainTrack") : text("MasterTrack");
    LiveSetElement& main = *set.find(mainName);
    const LiveSetElement& generatedMain = *generated.find(
        text("LiveSet/") + (loaded.version == LiveVersion::live12 ? text("MainTrack") : text("MasterTrack")));
    std::map<QString, QString> targetIds;
    for (const char* parameter : { "Tempo", "TimeSignature" }) {
        const QString path = text("DeviceChain/Mixer/%1").arg(text(parameter));
        main.setValue(path + text("/Manual"), generatedMain.value(path + text("/Manual")));
        targetIds.emplace(generatedMain.find(path + text("/AutomationTarget"))->attribute(text("Id")),
            main.find(path + text("/AutomationTarget"))->attribute(text("Id")));
    }
    // The songs' tempo and meter events go into the template's own envelopes for its parameters,
    // which keep the shape its Live gave them; a parameter without one gets the layout's.
    LiveSetElement& envelopes = *main.find(text("AutomationEnvelopes/Envelopes"));
    qint64 nextEnvelopeId = 0;
    for (const LiveSetElement& envelope : envelopes.children) {
        nextEnvelopeId = std::max(nextEnvelopeId, integer(envelope.attribute(text("Id")), 0) + 1);
    }
    for (const LiveSetElement& envelope : generatedMain.find(text("AutomationEnvelopes/Envelopes"))->children) {
        const auto target = targetIds.find(envelope.value(text("EnvelopeTarget/PointeeId")));
        if (target == targetIds.end()) {
            continue;
        }
        const auto own = std::find_if(envelopes.children.begin(), envelopes.children.end(),
            [&](const LiveSetElement& e) { return e.value(text("EnvelopeTarget/PointeeId")) == target->second; });
        LiveSetElement* ownEvents = own == envelopes.children.end() ? nullptr : own->find(text("Automation/Events"));
        const LiveSetElement* events = envelope.find(text("Automation/Events"));
        if (ownEvents != nullptr && events != nullptr) {
            ownEvents->children = events->children;
            continue;
        }
        if (own != envelopes.children.end()) {
            envelopes.children.erase(own);
        }
        LiveSetElement moved = envelope;
        moved.setAttribute(text("Id"), QString::number(nextEnvelopeId++));
        moved.setValue(text("EnvelopeTarget/PointeeId"), target->second);
        envelopes.children.push_back(std::move(moved));
    }

    // The songs' locators take the place of the template's.
    if (LiveSetElement* locators = set.find(text("Locators/Locators"))) {
        locators->children = generated.find(text("LiveSet/Locators/Locators"))->children;
    }

    set.setValue(text("NextPointeeId"), QString::number(std::max(nextPointee, largestPointeeId(loaded.root) + 1)));
    return writeLiveSetElementTree(loaded.root);
}

} // namespace cvl::helper
