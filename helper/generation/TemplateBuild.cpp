#include "helper/generation/TemplateBuild.h"

#include "helper/analysis/TemplatePreflight.h"
#include "helper/generation/StemCollector.h"
#include "helper/liveset/LiveSetRelease.h"
#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetView.h"
#include "helper/liveset/LiveSetPaths.h"
#include "helper/liveset/LiveSetWriter.h"
#include "helper/liveset/LiveSetXml.h"

#include "protocol/templates/CTTemplateLanes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>

using namespace Qt::StringLiterals;

namespace cvl::helper {

namespace {

EngineFailure failure(const char* code, const QString& message, const TemplateChoice& choice)
{
    QJsonObject details { { u"template_file"_s, QFileInfo(choice.alsPath).fileName() } };
    if (!choice.templateID.isEmpty()) {
        details.insert(u"template_id"_s, choice.templateID);
    }
    return jobFailure(QString::fromUtf8(code), message, details);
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
    const QString bare = ref.startsWith(u"track:"_s) ? ref.mid(6) : ref;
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
        if (isPointeeElement(node.name) && node.hasAttribute(u"Id"_s)) {
            const QString fresh = QString::number(next++);
            renamed.emplace(node.attribute(u"Id"_s), fresh);
            node.setAttribute(u"Id"_s, fresh);
        }
    });
    // References inside the subtree follow their targets.
    subtree.visit([&](LiveSetElement& node) {
        if (node.name == u"PointeeId"_s) {
            const auto found = renamed.find(node.attribute(u"Value"_s));
            if (found != renamed.end()) {
                node.setAttribute(u"Value"_s, found->second);
            }
        }
    });
}

// A new track in the shape of one of the template's: its devices, mixer and routing, none of its
// clips or automation, a fresh track Id and fresh pointee Ids.
LiveSetElement trackShapedLike(
    const LiveSetElement& source, const QString& name, int color, qint64 trackId, qint64& nextPointee)
{
    LiveSetElement track = source;
    track.setAttribute(u"Id"_s, QString::number(trackId));
    LiveTrackEdit(track).setName(name);
    track.setValue(u"Name/MemorizedFirstClipName"_s, QString());
    track.setValue(u"Color"_s, QString::number(color));
    track.setValue(u"ColorIndex"_s, QString::number(color)); // Live 10
    track.setValue(u"LinkedTrackGroupId"_s, u"-1"_s);
    track.setValue(u"Freeze"_s, u"false"_s);
    if (LiveSetElement* envelopes = LiveTrackEdit(track).envelopes()) {
        envelopes->children.clear();
    }
    if (LiveSetElement* clips = LiveTrackEdit(track).audioClipEvents()) {
        clips->children.clear();
    }
    if (LiveSetElement* lanes = track.find(u"TakeLanes/TakeLanes"_s)) {
        lanes->children.clear();
    }
    for (const char* sequencer :
        { "DeviceChain/MainSequencer/ClipSlotList", "DeviceChain/FreezeSequencer/ClipSlotList" }) {
        if (LiveSetElement* slots = track.find(QString::fromUtf8(sequencer))) {
            for (LiveSetElement& slot : slots->children) {
                if (LiveSetElement* clip = slot.find(u"ClipSlot/Value"_s)) {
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
    LiveSetElement* folders = fileRef.find(u"RelativePath"_s);
    if (LiveFileRefView(fileRef).relativePathType() != 3 || folders == nullptr) {
        return;
    }
    QStringList steps;
    for (const LiveSetElement& folder : folders->children) {
        steps.append(folder.attribute(u"Dir"_s));
    }
    steps.append(fileRef.value(u"Name"_s));
    const QString file = QDir::cleanPath(from.absoluteFilePath(steps.join(u'/')));
    const QString rebased = to.relativeFilePath(file);
    folders->children.clear();
    if (rebased == u".."_s || rebased.startsWith(u"../"_s)) {
        fileRef.setValue(u"HasRelativePath"_s, u"false"_s);
        fileRef.setValue(u"RelativePathType"_s, u"0"_s);
        if (LiveSetElement* data = fileRef.find(u"Data"_s)) {
            data->text = live10PathData(file);
        }
        return;
    }
    const QStringList inside = rebased.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < inside.size(); ++i) {
        folders->children.push_back({ u"RelativePathElement"_s,
            { { u"Id"_s, QString::number(i) }, { u"Dir"_s, inside.at(i) } }, {}, {} });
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
        if (node.name != u"FileRef"_s) {
            return;
        }
        const int type = LiveFileRefView(node).relativePathType();
        if (type != 3 && type != 1) {
            return;
        }
        // Told by its own form rather than by the template's release: the elements it holds are what
        // its path is made of, whichever Live wrote them.
        if (node.child(u"HasRelativePath"_s) != nullptr) {
            rebaseLive10Sample(node, from, to);
            return;
        }
        if (live10Only) {
            return;
        }
        const QString relative = node.value(u"RelativePath"_s);
        if (relative.isEmpty()) {
            return;
        }
        const QString rebased = to.relativeFilePath(QDir::cleanPath(from.absoluteFilePath(relative)));
        const bool outside = rebased == u".."_s || rebased.startsWith(u"../"_s);
        node.setValue(u"RelativePath"_s, rebased);
        node.setValue(u"RelativePathType"_s, outside ? u"1"_s : u"3"_s);
    });
}

// The template's own arrangement clips were laid out for its own tempo map and timeline, which the
// songs replace: none is left playing under a song. Named with their count, for the log.
QStringList removeTemplateArrangementClips(LiveSetElement& tracks)
{
    QStringList removed;
    for (LiveSetElement& element : tracks.children) {
        const LiveTrackEdit track(element);
        int count = 0;
        for (LiveSetElement* events : { track.audioClipEvents(), track.midiClipEvents() }) {
            if (events != nullptr) {
                count += static_cast<int>(events->children.size());
                events->children.clear();
            }
        }
        if (count > 0) {
            removed.append(u"%1 (%2)"_s.arg(track.name()).arg(count));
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
    track.setAttribute(u"Id"_s, QString::number(trackId));
    if (LiveSetElement* sends = track.find(u"DeviceChain/Mixer/Sends"_s)) {
        sends->children.clear();
        for (const LiveSetElement& other : tracks.children) {
            const LiveSetElement* theirs
                = other.name != u"ReturnTrack"_s ? other.find(u"DeviceChain/Mixer/Sends"_s) : nullptr;
            if (theirs != nullptr && !theirs->children.empty()) {
                sends->children = theirs->children;
                break;
            }
        }
        for (LiveSetElement& holder : sends->children) {
            if (LiveSetElement* send = holder.find(u"Send"_s)) {
                send->setValue(u"Manual"_s, send->value(u"MidiControllerRange/Min"_s, u"0.0003162277571"_s));
            }
        }
    }
    const LiveSetElement* scenes = set.find(u"Scenes"_s);
    const size_t sceneCount = scenes == nullptr ? 0 : scenes->children.size();
    for (const char* sequencer :
        { "DeviceChain/MainSequencer/ClipSlotList", "DeviceChain/FreezeSequencer/ClipSlotList" }) {
        LiveSetElement* slots = track.find(QString::fromUtf8(sequencer));
        if (slots == nullptr || slots->children.empty()) {
            continue;
        }
        const LiveSetElement slot = slots->children.front();
        slots->children.clear();
        for (size_t i = 0; i < sceneCount; ++i) {
            slots->children.push_back(slot);
            slots->children.back().setAttribute(u"Id"_s, QString::number(i));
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
            choice.trackRoles.push_back({ answer.stableRef, answer.role, answer.stems });
        }
    }
    return choice;
}

QString liveReleaseName(int release)
{
    return u"live_%1"_s.arg(release);
}

namespace {

EngineFailure unreadable(const LiveSetError& error, const QString& fileName, const TemplateChoice& choice)
{
    if (error.kind == LiveSetError::Kind::unsupported) {
        return failure("template_incompatible_live_version",
            u"The template \u201c%1\u201d cannot be used: %2"_s.arg(fileName, QString::fromStdString(error.what())),
            choice);
    }
    return failure("template_file_unreadable",
        u"The template \u201c%1\u201d could not be read: %2"_s.arg(fileName, QString::fromStdString(error.what())),
        choice);
}

// The template's file, checked to be one this build may read, and its XML.
OrFailure<QByteArray> templateXml(const TemplateChoice& choice)
{
    const QString& path = choice.alsPath;
    if (path.trimmed().isEmpty()) {
        return failure("template_file_not_found", u"No template Live set was named for this build."_s, choice);
    }
    const QFileInfo info(path);
    if (info.suffix().compare(u"als"_s, Qt::CaseInsensitive) != 0) {
        return failure("template_invalid_extension",
            u"The template \u201c%1\u201d is not a Live set (.als)."_s.arg(info.fileName()), choice);
    }
    if (!choice.projectDir.isEmpty() && !QFileInfo(choice.projectDir).isDir()) {
        return failure("template_project_not_found",
            u"The template's project folder \u201c%1\u201d was not found."_s
                .arg(QFileInfo(choice.projectDir).fileName()),
            choice);
    }
    if (!info.exists()) {
        return failure("template_file_not_found",
            u"The template \u201c%1\u201d was not found. It may have been moved or deleted."_s.arg(info.fileName()),
            choice);
    }
    if (!info.isFile()) {
        return failure("template_file_unreadable",
            u"The template \u201c%1\u201d is not a file."_s.arg(info.fileName()), choice);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure("template_access_denied",
            u"The template \u201c%1\u201d could not be opened: %2."_s.arg(info.fileName(), file.errorString()),
            choice);
    }
    // Read whole: a file far larger than any set would take the engine's memory, and every job with it.
    if (file.size() > LiveSetReader::maxFileBytes) {
        return failure("template_file_unreadable",
            u"The template \u201c%1\u201d is %2 MB, far larger than a Live set."_s
                .arg(info.fileName())
                .arg(file.size() / (1024 * 1024)),
            choice);
    }
    try {
        return LiveSetReader::xmlOf(file.readAll());
    } catch (const LiveSetError& error) {
        return unreadable(error, info.fileName(), choice);
    }
}

// Which Live saved the template, and whether the Live the set is built for opens it.
std::optional<EngineFailure> takeRelease(
    LoadedTemplate& loaded, const LiveSetView& set, const TemplateChoice& choice, int targetRelease)
{
    const QString fileName = QFileInfo(choice.alsPath).fileName();
    loaded.release = set.liveRelease();
    loaded.creator = set.creator();
    const std::optional<LiveVersion> major = liveMajorOf(loaded.release);
    if (!major) {
        return failure("template_incompatible_live_version",
            u"The template \u201c%1\u201d was saved by %2; sets are built inside Live %3 templates."_s
                .arg(fileName, loaded.creator.isEmpty() ? u"an unknown program"_s : loaded.creator,
                    liveMajorNumbersText()),
            choice);
    }
    loaded.version = *major;
    loaded.schemaBuild = liveSchemaBuild(set.minorVersion());
    // A newer Live opens an older set; an older Live refuses a newer one (releases compared, not a
    // major's own difference: those are the release table's).
    if (loaded.release > targetRelease) {
        EngineFailure refused = failure("template_incompatible_live_version",
            u"The template \u201c%1\u201d is a Live %2 set, which Live %3 cannot open. Build for Live %2, or "
                 "choose a template saved in Live %3."_s
                .arg(fileName)
                .arg(loaded.release)
                .arg(targetRelease),
            choice);
        // The two versions, so the app can word the reason and offer the build for the template's Live.
        refused.details.insert(u"template_live_version"_s, QString::number(loaded.release));
        refused.details.insert(u"target_live_version"_s, QString::number(targetRelease));
        return refused;
    }
    return std::nullopt;
}

// The main track's tempo and meter, which the build writes each song's into.
std::optional<EngineFailure> takeMainTrack(LoadedTemplate& loaded, const LiveSetView& set, const TemplateChoice& choice)
{
    const std::optional<LiveTrackView> main = set.mainTrack();
    if (!main || main->mixerParameter(u"Tempo/AutomationTarget"_s) == nullptr
        || main->mixerParameter(u"TimeSignature/AutomationTarget"_s) == nullptr || main->envelopes() == nullptr
        || set.tracksElement() == nullptr) {
        return failure("template_file_unreadable",
            u"The template \u201c%1\u201d is incomplete: its main track has no tempo."_s.arg(
                QFileInfo(choice.alsPath).fileName()),
            choice);
    }
    if (const std::vector<LiveSetTempoChange> tempos = liveSetTempoChanges(*main); !tempos.empty()) {
        loaded.tempo = tempos.front().bpm;
    }
    if (const std::vector<LiveSetMeterChange> meters = liveSetMeterChanges(*main); !meters.empty()) {
        loaded.meterNumerator = meters.front().numerator;
        loaded.meterDenominator = meters.front().denominator;
    }
    return std::nullopt;
}

// The template's check, run again on the tree the build reads: a track the user was not asked
// about takes the stems the check promised for it.
OrFailure<std::map<QString, QString>> settledRoles(
    const QByteArray& xml, const LiveSetElement& root, const TemplateChoice& choice)
{
    const QFileInfo info(choice.alsPath);
    std::map<QString, QString> settled;
    try {
        for (const TemplateTrackRole& role : analyzeTemplate(info.absoluteFilePath(), xml, root).roles) {
            if (role.settled) {
                settled.emplace(role.stableRef, role.role);
            }
        }
    } catch (const LiveSetError& error) {
        return failure("template_file_unreadable",
            u"The template \u201c%1\u201d could not be read: %2"_s
                .arg(info.fileName(), QString::fromStdString(error.what())),
            choice);
    }
    return settled;
}

// Every element of `Tracks`, so that the n-th is the tree's n-th, with the role it takes stems by.
std::vector<TemplateTrack> templateTracks(
    const LiveSetView& set, const std::map<QString, QString>& settled, const TemplateChoice& choice)
{
    std::vector<TemplateTrack> tracks;
    for (const LiveSetElement& node : set.tracksElement()->children) {
        const LiveTrackView view(node);
        TemplateTrack track;
        track.kind = node.name;
        track.id = view.idText();
        track.name = view.name();
        if (const auto found = settled.find(u"track:"_s + track.id); found != settled.end()) {
            track.confirmedRole = found->second;
        }
        std::optional<QString> stems;
        for (const TemplateChoice::TrackAnswer& answer : choice.trackRoles) {
            if (refersTo(answer.ref, track)) {
                track.confirmedRole = answer.role;
                stems = answer.stems;
            }
        }
        const CTLaneStems lane = ctLaneStems(track.kind == u"AudioTrack"_s, track.name, track.confirmedRole, stems);
        track.takes = lane.role;
        track.genericLane = lane.anyRole;
        track.onlyRole = lane.onlyRole;
        tracks.push_back(std::move(track));
    }
    return tracks;
}

} // namespace

OrFailure<LoadedTemplate> loadTemplate(const TemplateChoice& choice, int targetRelease)
{
    OrFailure<QByteArray> xml = templateXml(choice);
    if (auto* refused = std::get_if<EngineFailure>(&xml)) {
        return std::move(*refused);
    }
    const QFileInfo info(choice.alsPath);
    LoadedTemplate loaded;
    try {
        loaded.root = LiveSetReader::elementTree(std::get<QByteArray>(xml));
    } catch (const LiveSetError& error) {
        return unreadable(error, info.fileName(), choice);
    }
    const LiveSetView set(loaded.root);
    if (auto refused = takeRelease(loaded, set, choice, targetRelease)) {
        return std::move(*refused);
    }
    if (auto refused = takeMainTrack(loaded, set, choice)) {
        return std::move(*refused);
    }
    loaded.fileName = info.fileName();
    loaded.projectDir = choice.projectDir.isEmpty() ? info.absolutePath() : choice.projectDir;
    loaded.nextPointeeId = set.nextPointeeId();
    OrFailure<std::map<QString, QString>> settled = settledRoles(std::get<QByteArray>(xml), loaded.root, choice);
    if (auto* refused = std::get_if<EngineFailure>(&settled)) {
        return std::move(*refused);
    }
    loaded.tracks = templateTracks(set, std::get<std::map<QString, QString>>(settled), choice);
    return loaded;
}

BuildPlan withTemplateDefaults(BuildPlan spec, const LoadedTemplate& loaded)
{
    for (SongSpec& song : spec.songs) {
        if (!(song.bpm > 0)) {
            song.bpm = loaded.tempo;
        }
        if (song.timeSignature.trimmed().isEmpty()) {
            song.timeSignature = u"%1/%2"_s.arg(loaded.meterNumerator).arg(loaded.meterDenominator);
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

namespace {

// After the template's last track, before its returns.
size_t afterLastTrack(const LiveSetElement& tracks)
{
    size_t at = 0;
    for (size_t i = 0; i < tracks.children.size(); ++i) {
        if (tracks.children[i].name != u"ReturnTrack"_s) {
            at = i + 1;
        }
    }
    return at;
}

// One build inside one template, step by step: the template made ready (its samples found from the
// new project, its own clips taken off, its ids checked), the layout's stems placed on its tracks or
// on tracks added for them, the sections, tempo and meter, and the locators.
class TemplateComposer {
public:
    TemplateComposer(LoadedTemplate& loaded, const LiveSetDocument& layout, TemplateBuildReport& report)
        : loaded_(loaded)
        , report_(report)
        , release_(liveSetReleaseOf(loaded.version, loaded.schemaBuild))
        // The layout as the template's own release writes it, built as a tree: its clips, tempo
        // and meter envelopes and locators move into the template.
        , generated_(LiveSetWriter::toTree(layout, release_))
        , set_(LiveSetEdit(loaded.root).set())
        , tracks_(*LiveSetEdit(loaded.root).tracksElement())
    {
        for (const LiveTrackEdit track : LiveSetEdit(generated_).tracks()) {
            if (track.kind() == LiveTrackKind::audio) {
                generatedTracks_.push_back(&track.element());
            }
        }
    }

    std::optional<EngineFailure> prepare(const QString& projectFolder, StemCollector* carry);
    std::optional<EngineFailure> placeStems();
    void placeSections();
    void placeTempoAndMeter();

    QByteArray finish()
    {
        // The songs' locators take the place of the template's.
        if (LiveSetElement* locators = LiveSetEdit(loaded_.root).locatorsElement()) {
            locators->children = LiveSetView(generated_).locatorsElement()->children;
        }
        set_.setValue(
            u"NextPointeeId"_s, QString::number(std::max(nextPointee_, largestPointeeId(loaded_.root) + 1)));
        return liveSetFileOf(loaded_.root);
    }

private:
    EngineFailure unreadable(const QString& message) const
    {
        return jobFailure(u"template_file_unreadable"_s, message, { { u"template_file"_s, loaded_.fileName } });
    }
    std::optional<size_t> shapeForNewTracks() const;
    std::optional<EngineFailure> addTracks(
        const std::vector<CTAddedTrack>& toAdd, std::vector<std::vector<LiveSetElement>> clips);

    LoadedTemplate& loaded_;
    TemplateBuildReport& report_;
    const LiveSetRelease& release_;
    LiveSetElement generated_;
    std::vector<LiveSetElement*> generatedTracks_;
    LiveSetElement& set_;
    LiveSetElement& tracks_;
    qint64 nextPointee_ = 0;
    qint64 nextTrackId_ = 0;
};

std::optional<EngineFailure> TemplateComposer::prepare(const QString& projectFolder, StemCollector* carry)
{
    if (carry != nullptr) {
        carry->carryTemplateSamples(loaded_.root, loaded_.projectDir, loaded_.fileName);
        rebaseTemplateSamples(loaded_.root, loaded_.projectDir, projectFolder, true);
    } else {
        rebaseTemplateSamples(loaded_.root, loaded_.projectDir, projectFolder);
    }
    report_.clipsRemoved = removeTemplateArrangementClips(tracks_);
    // Live counts its ids in 32 bits; a template claiming more was not saved by Live, and counting on
    // from its ids would overflow into ids that clash with its own.
    constexpr qint64 largestLiveId = std::numeric_limits<qint32>::max() / 2;
    const qint64 largestPointee = std::max(loaded_.nextPointeeId.value_or(0), largestPointeeId(loaded_.root));
    qint64 largestTrackId = 0;
    for (const LiveSetElement& track : tracks_.children) {
        largestTrackId = std::max(largestTrackId, LiveTrackView(track).id(0));
    }
    if (largestPointee > largestLiveId || largestTrackId > largestLiveId) {
        return unreadable(u"The template's ids are beyond any Live set's, so it was not saved by Live."_s);
    }
    nextPointee_ = std::max(loaded_.nextPointeeId.value_or(0), largestPointeeId(loaded_.root) + 1);
    nextTrackId_ = largestTrackId + 1;
    report_.tracksKept = static_cast<int>(tracks_.children.size());
    return std::nullopt;
}

// The clips of a track in the order Live keeps them: by their place in the arrangement, numbered
// from 0.
void setClipsInOrder(LiveSetElement& events, std::vector<LiveSetElement> clips)
{
    std::stable_sort(clips.begin(), clips.end(), [](const LiveSetElement& a, const LiveSetElement& b) {
        return LiveClipView(a).startBeat() < LiveClipView(b).startBeat();
    });
    for (size_t i = 0; i < clips.size(); ++i) {
        clips[i].setAttribute(u"Id"_s, QString::number(i));
    }
    events.children = std::move(clips);
}

// Each song's stems go on the template's tracks by what the stems' and the tracks' names say, as the
// template's check and the app's preview of the build place them (ctPlaceStems): a song's stems all
// start where the song does, and a clip is named after its stem.
std::optional<EngineFailure> TemplateComposer::placeStems()
{
    std::vector<CTTemplateLane> lanes;
    for (const TemplateTrack& track : loaded_.tracks) {
        lanes.push_back({ track.name, { track.takes, track.genericLane, track.onlyRole } });
    }
    std::map<double, size_t> songAt;
    std::vector<std::tuple<double, size_t, LiveSetElement*>> clips; // start, order in the layout, clip
    for (LiveSetElement* generated : generatedTracks_) {
        LiveSetElement* events = LiveTrackEdit(*generated).audioClipEvents();
        if (events == nullptr) {
            continue;
        }
        renumberPointees(*events, nextPointee_);
        for (LiveSetElement& clip : events->children) {
            const double start = LiveClipView(clip).startBeat();
            songAt.emplace(start, 0);
            clips.emplace_back(start, clips.size(), &clip);
        }
    }
    size_t song = 0;
    for (auto& [start, index] : songAt) {
        index = song++;
    }
    std::vector<QStringList> songsStemNames(songAt.size());
    std::vector<std::pair<size_t, size_t>> spotOf; // clip -> its song and its place among the song's stems
    for (const auto& [start, order, clip] : clips) {
        QStringList& names = songsStemNames[songAt.at(start)];
        spotOf.emplace_back(songAt.at(start), static_cast<size_t>(names.size()));
        names.append(LiveClipView(*clip).name());
    }
    const CTStemPlacement placement = ctPlaceStems(lanes, songsStemNames, loaded_.language);
    std::map<size_t, std::vector<LiveSetElement>> onLane;
    std::vector<std::vector<LiveSetElement>> onAdded(placement.added.size());
    for (size_t i = 0; i < clips.size(); ++i) {
        const CTStemSpot& spot = placement.songs[spotOf[i].first][spotOf[i].second];
        LiveSetElement& clip = *std::get<2>(clips[i]);
        if (spot.lane) {
            onLane[*spot.lane].push_back(clip);
        } else {
            onAdded[*spot.added].push_back(clip);
        }
    }
    for (const auto& [lane, laneClips] : placement.anyRoleTaken) {
        // A lane the user gave to stems without naming which: a role it has no track for.
        report_.lanesGivenRoles.append(u"%1 takes %2"_s.arg(loaded_.tracks[lane].name, laneClips));
    }
    for (auto& [lane, laneClips] : onLane) {
        LiveSetElement* events = LiveTrackEdit(tracks_.children[lane]).audioClipEvents();
        if (events == nullptr) {
            return unreadable(
                u"The template's track \u201c%1\u201d has no arrangement."_s.arg(loaded_.tracks[lane].name));
        }
        setClipsInOrder(*events, std::move(laneClips));
        ++report_.tracksUsed;
    }
    if (placement.added.empty()) {
        return std::nullopt;
    }
    return addTracks(placement.added, std::move(onAdded));
}

// The shape of a new track: the first audio track that takes stems, else the first audio track.
std::optional<size_t> TemplateComposer::shapeForNewTracks() const
{
    std::optional<size_t> source;
    for (size_t i = 0; i < loaded_.tracks.size(); ++i) {
        if (loaded_.tracks[i].kind == u"AudioTrack"_s
            && (!source || (loaded_.tracks[i].takes && !loaded_.tracks[*source].takes))) {
            source = i;
        }
    }
    return source;
}

std::optional<EngineFailure> TemplateComposer::addTracks(
    const std::vector<CTAddedTrack>& toAdd, std::vector<std::vector<LiveSetElement>> clips)
{
    const std::optional<size_t> source = shapeForNewTracks();
    if (!source) {
        // No audio track to shape new ones on: the user was asked where the stems go.
        const QString answer = loaded_.stemPlacement;
        if (answer == QString::fromUtf16(templateStemPlacementWithoutStems)) {
            for (const std::vector<LiveSetElement>& left : clips) {
                report_.stemsLeftOut += static_cast<int>(left.size());
            }
            return std::nullopt;
        }
        if (answer != QString::fromUtf16(templateStemPlacementAddTracks)) {
            return jobFailure(u"template_workflow_no_stem_lanes_hold"_s,
                u"The template \u201c%1\u201d has no audio track to place stems on. Check it again to "
                 "choose where the stems go."_s.arg(loaded_.fileName),
                { { u"template_file"_s, loaded_.fileName } });
        }
    }
    std::vector<LiveSetElement> added;
    for (size_t k = 0; k < toAdd.size(); ++k) {
        const int color = stemRoleColorIndex(toAdd[k].role);
        LiveSetElement track;
        if (source) {
            track = trackShapedLike(tracks_.children[*source], toAdd[k].name, color, nextTrackId_++, nextPointee_);
        } else {
            // The layout's own track of the role, in the template's release shape, named as added.
            const auto own = std::find_if(generatedTracks_.begin(), generatedTracks_.end(),
                [&](const LiveSetElement* generated) {
                    return stemRoleForName(LiveTrackView(*generated).name()) == toAdd[k].role;
                });
            track = layoutTrackFor(own != generatedTracks_.end() ? **own : *generatedTracks_.front(), tracks_, set_,
                nextTrackId_++, nextPointee_);
            LiveTrackEdit(track).setName(toAdd[k].name);
            track.setValue(u"Color"_s, QString::number(color));
            track.setValue(u"ColorIndex"_s, QString::number(color)); // Live 10
        }
        setClipsInOrder(*LiveTrackEdit(track).audioClipEvents(), std::move(clips[k]));
        report_.tracksAdded.append(toAdd[k].name);
        added.push_back(std::move(track));
    }
    // Beside the shape's track when it sits in a group, which keeps the group whole and the
    // routing to it right; else after the last track, before the returns.
    size_t at = source ? *source + 1 : 0;
    if (!source || tracks_.children[*source].value(u"TrackGroupId"_s, u"-1"_s) == u"-1"_s) {
        at = afterLastTrack(tracks_);
    }
    tracks_.children.insert(tracks_.children.begin() + static_cast<std::ptrdiff_t>(at),
        std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    return std::nullopt;
}

// The Sections track: its clips go onto the template's own when it has one (a MIDI track whose name
// carries AbleSet's flag), else the layout's track comes after the template's tracks.
void TemplateComposer::placeSections()
{
    for (const LiveTrackView layoutTrack : LiveSetView(generated_).tracks()) {
        if (layoutTrack.kind() != LiveTrackKind::midi || layoutTrack.midiClipEvents() == nullptr) {
            continue;
        }
        const QString flag = layoutTrack.name();
        const auto own = std::find_if(tracks_.children.begin(), tracks_.children.end(), [&](const LiveSetElement& t) {
            const LiveTrackView track(t);
            return track.kind() == LiveTrackKind::midi && track.name().contains(flag, Qt::CaseInsensitive)
                && track.midiClipEvents() != nullptr;
        });
        if (own != tracks_.children.end()) {
            *LiveTrackEdit(*own).midiClipEvents() = *layoutTrack.midiClipEvents();
            report_.sectionsTrack = LiveTrackView(*own).name();
            continue;
        }
        LiveSetElement added = layoutTrackFor(layoutTrack.element(), tracks_, set_, nextTrackId_++, nextPointee_);
        tracks_.children.insert(
            tracks_.children.begin() + static_cast<std::ptrdiff_t>(afterLastTrack(tracks_)), std::move(added));
        report_.sectionsTrack = flag;
        report_.sectionsTrackAdded = true;
        report_.tracksAdded.append(flag);
    }
}

// The template's own tempo and meter parameters carry the songs' changes: their values, and the
// songs' events in the template's own envelopes for them, which keep the shape its Live gave them;
// a parameter without one gets the layout's.
void TemplateComposer::placeTempoAndMeter()
{
    // loadTemplate saw both parameters on the template's main track, and the layout is ours.
    const LiveTrackEdit main = *LiveSetEdit(loaded_.root).mainTrack();
    const LiveTrackView generatedMain = *LiveSetView(generated_).mainTrack();
    std::map<QString, QString> targetIds;
    for (const QString& parameter : { u"Tempo"_s, u"TimeSignature"_s }) {
        main.mixerParameter(parameter)->setValue(
            u"Manual"_s, generatedMain.mixerParameter(parameter)->value(u"Manual"_s));
        targetIds.emplace(generatedMain.mixerTargetId(parameter), main.mixerTargetId(parameter));
    }
    LiveSetElement& envelopes = *main.envelopes();
    qint64 nextEnvelopeId = 0;
    for (const LiveSetElement& envelope : envelopes.children) {
        nextEnvelopeId = std::max(nextEnvelopeId, liveSetInteger(envelope.attribute(u"Id"_s), 0) + 1);
    }
    for (const LiveSetElement& envelope : generatedMain.envelopes()->children) {
        const auto target = targetIds.find(envelope.value(u"EnvelopeTarget/PointeeId"_s));
        if (target == targetIds.end()) {
            continue;
        }
        const auto own = std::find_if(envelopes.children.begin(), envelopes.children.end(),
            [&](const LiveSetElement& e) { return e.value(u"EnvelopeTarget/PointeeId"_s) == target->second; });
        LiveSetElement* ownEvents = own == envelopes.children.end() ? nullptr : own->find(u"Automation/Events"_s);
        const LiveSetElement* events = envelope.find(u"Automation/Events"_s);
        if (ownEvents != nullptr && events != nullptr) {
            ownEvents->children = events->children;
            continue;
        }
        if (own != envelopes.children.end()) {
            envelopes.children.erase(own);
        }
        LiveSetElement moved = envelope;
        moved.setAttribute(u"Id"_s, QString::number(nextEnvelopeId++));
        moved.setValue(u"EnvelopeTarget/PointeeId"_s, target->second);
        envelopes.children.push_back(std::move(moved));
    }
}

} // namespace

OrFailure<QByteArray> buildInsideTemplate(LoadedTemplate loaded, const LiveSetDocument& layout,
    const std::vector<StemRole>& /*trackRoles*/, const QString& projectFolder, TemplateBuildReport& report,
    StemCollector* carry)
{
    TemplateComposer composer(loaded, layout, report);
    if (std::optional<EngineFailure> failure = composer.prepare(projectFolder, carry)) {
        return std::move(*failure);
    }
    if (std::optional<EngineFailure> failure = composer.placeStems()) {
        return std::move(*failure);
    }
    composer.placeSections();
    composer.placeTempoAndMeter();
    return composer.finish();
}

} // namespace cvl::helper
