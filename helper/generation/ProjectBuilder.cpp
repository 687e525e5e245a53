#include "helper/generation/ProjectBuilder.h"

#include "protocol/EngineFailureCodes.h"

#include "helper/generation/ProjectClaim.h"
#include "helper/generation/ProjectName.h"
#include "helper/generation/SectionNames.h"
#include "helper/generation/SpaceErrors.h"
#include "helper/generation/StemCollector.h"
#include "helper/generation/TemplateBuild.h"
#include "helper/guide/GuideContentHash.h"
#include "helper/guide/GuideListener.h"
#include "helper/guide/GuideSongSections.h"
#include "helper/liveset/LiveSetRelease.h"
#include "helper/liveset/LiveSetNewFile.h"
#include "helper/liveset/LiveSetWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// What a build inside a template changed of it, in the log: nothing it kept is silently altered.
template <typename Log>
void logTemplateChanges(const TemplateBuildReport& report, const Log& log)
{
    if (!report.clipsRemoved.isEmpty()) {
        log(u"Removed the template's own arrangement clips, laid out for its own timeline: %1"_s.arg(
                report.clipsRemoved.join(u", "_s)),
            {});
    }
    if (!report.lanesGivenRoles.isEmpty()) {
        log(u"Stem lanes without a role of their own: %1"_s.arg(report.lanesGivenRoles.join(u", "_s)), {});
    }
    if (report.stemsLeftOut > 0) {
        log(u"No stems placed, as chosen for a template without audio tracks: %1 clip(s) left out"_s.arg(
                report.stemsLeftOut),
            {});
    }
}

// The oldest Live that opens the set: the template's own release (its first minor when its Creator
// does not say), or the release whose header a bundled set has.
LiveRelease releaseOpening(const BuildPlan& spec, const LoadedTemplate* customTemplate)
{
    if (customTemplate != nullptr) {
        const std::optional<LiveRelease> saved = liveReleaseOfCreator(customTemplate->creator);
        return saved && saved->major == customTemplate->release ? *saved : LiveRelease { customTemplate->release, 0 };
    }
    return liveReleaseOfCreator(liveSetRelease(spec.target).header.creator).value_or(LiveRelease {});
}

} // namespace

namespace {

// Live's own tempo range; a song that knows none keeps Live's default.
constexpr double minimumTempo = 20;
constexpr double maximumTempo = 999;
constexpr double defaultTempo = 120;
// Bars between two songs, and the length given to a song that has neither stems nor a known length.
constexpr int barsBetweenSongs = 2;
constexpr int barsOfASongWithoutLength = 8;

struct Meter {
    int numerator = 4;
    int denominator = 4;
    [[nodiscard]] double barBeats() const { return numerator * 4.0 / denominator; }
};

// "7/8", spaces allowed around the numbers and the slash; anything else is 4/4.
Meter meterOf(const QString& timeSignature)
{
    const auto space = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    qsizetype at = 0;
    const auto skipSpace = [&] {
        while (at < timeSignature.size() && space(timeSignature[at])) {
            ++at;
        }
    };
    // One or two ASCII digits; -1 when there are none, or more.
    const auto number = [&] {
        int value = 0;
        int digits = 0;
        while (at < timeSignature.size() && timeSignature[at] >= u'0' && timeSignature[at] <= u'9') {
            value = value * 10 + (timeSignature[at].unicode() - u'0');
            ++digits;
            ++at;
        }
        return digits >= 1 && digits <= 2 ? value : -1;
    };
    skipSpace();
    const int numerator = number();
    skipSpace();
    if (numerator < 0 || at >= timeSignature.size() || timeSignature[at] != u'/') {
        return {};
    }
    ++at;
    skipSpace();
    const int denominator = number();
    skipSpace();
    if (denominator < 0 || at != timeSignature.size()) {
        return {};
    }
    const bool denominatorLiveKnows
        = denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 || denominator == 16;
    if (numerator < 1 || !denominatorLiveKnows) {
        return {};
    }
    return { numerator, denominator };
}

double tempoOf(const SongSpec& song)
{
    if (!(song.bpm > 0) || !std::isfinite(song.bpm)) {
        return defaultTempo;
    }
    return std::clamp(song.bpm, minimumTempo, maximumTempo);
}

QString songName(const SongSpec& song, size_t index)
{
    const QString title = song.title.trimmed();
    return title.isEmpty() ? u"Song %1"_s.arg(index + 1) : title;
}

const InspectedStem* guideStem(const InspectedSong& song)
{
    const auto guide = std::find_if(song.readable.begin(), song.readable.end(),
        [](const InspectedStem& stem) { return stem.role == StemRole::guide; });
    return guide == song.readable.end() ? nullptr : &*guide;
}

bool hasGuide(const InspectedSong& song)
{
    return guideStem(song) != nullptr;
}

// A song in another key than its stems: the clip warped in the mode that keeps its tempo and moves
// its pitch, its markers pinning the file's own tempo, so only the key changes.
void transposeClip(LiveSetAudioClip& clip, int semitones)
{
    if (semitones == 0) {
        return;
    }
    clip.warped = true;
    clip.warpMode = LiveWarpMode::complexPro;
    clip.pitchCoarse = semitones;
}

// The stems of one role in a song, in the order of their files.
std::map<StemRole, std::vector<const InspectedStem*>> byRole(const InspectedSong& song)
{
    std::map<StemRole, std::vector<const InspectedStem*>> out;
    for (const InspectedStem& stem : song.readable) {
        out[stem.role].push_back(&stem);
    }
    return out;
}

double songLengthBeats(const SongSpec& song, const InspectedSong& inspected, double tempo, const Meter& meter)
{
    double longest = 0;
    for (const InspectedStem& stem : inspected.readable) {
        longest = std::max(longest, stem.info.durationSeconds * tempo / 60.0);
    }
    if (longest > 0) {
        return longest;
    }
    if (song.lengthSeconds > 0) {
        return static_cast<double>(song.lengthSeconds) * tempo / 60.0;
    }
    return barsOfASongWithoutLength * meter.barBeats();
}

// A song's sections, each from the song's start: those its guide placed, or else its own sections
// spread over its bars, the fallback a team moves into place, better than none.
std::vector<SongSection> songSections(
    const SongSpec& song, const InspectedSong& inspected, double bars, const Meter& meter)
{
    if (inspected.guideSections) {
        return *inspected.guideSections;
    }
    return sectionsSpreadOver(song.sections, bars * meter.barBeats(), meter.barBeats());
}

// The song's guide listened to (or its kept analysis read) for the sections it announces.
GuideSongSections listenToGuide(const BuildPlan& spec, const SongSpec& song, const InspectedSong& inspected)
{
    const InspectedStem* guide = guideStem(inspected);
    const double tempo = tempoOf(song);
    const Meter meter = meterOf(song.timeSignature);
    GuideSongSections heard = guideSongSections({ guide->path, guideLanguageOrEnglish(spec.guideLanguage),
        spec.labelSource, song.sections, tempo, meter.barBeats(), songLengthBeats(song, inspected, tempo, meter),
        guideCacheFolder() });
    // The set names the sections in the guide's language, unless the plan's own names were taken.
    if (!heard.namedByPlan) {
        for (SongSection& section : heard.sections) {
            section.name = sectionNameInGuideLanguage(section.name, spec.guideLanguage);
        }
    }
    return heard;
}

QString fileBaseName(const QString& path)
{
    return QFileInfo(path).completeBaseName();
}

QJsonObject songData(size_t index, const SongSpec& song)
{
    return { { u"song_index"_s, static_cast<qint64>(index) }, { u"song_title"_s, song.title } };
}

InspectedStem inspectStem(const QString& path)
{
    return { path, stemRoleForFileName(QFileInfo(path).fileName()), inspectAudioFile(path) };
}

void sortInspected(InspectedStem stem, InspectedSong& song)
{
    if (stem.info.readable && stem.info.durationSeconds > 0) {
        song.readable.push_back(std::move(stem));
        return;
    }
    if (stem.info.problem.isEmpty()) {
        stem.info.problem = u"The file holds no audio."_s;
    }
    song.unreadable.push_back(std::move(stem));
}

// Every stem of the set inspected ahead, on as many of the cores the engine may run on as help,
// while the songs are taken and reported in their order: a set's hundreds of headers are read in
// parallel rather than one after another. The caller's thread works too, so nothing waits on a
// thread that could not be started. Stopped and joined when it goes out of scope.
// A guide the build will listen to is sampled ahead as well, in the build's batch of content hashes
// (a project removed since the last build moves every guide's change time): the listening then finds
// its version known rather than sampling it song by song on the build's own thread. One the store
// does not know is left to the listening, so nothing is read whole twice.
class StemInspection {
public:
    explicit StemInspection(const BuildPlan& spec)
        : guides_(spec.markerMode != MarkerMode::off ? ContentHashBatch::openOnThisThread(guideCacheFolder()) : nullptr)
    {
        for (size_t song = 0; song < spec.songs.size(); ++song) {
            firstOfSong_.push_back(paths_.size());
            for (const QString& path : spec.songs[song].stemFiles) {
                paths_.push_back(path);
            }
        }
        firstOfSong_.push_back(paths_.size());
        results_.resize(paths_.size());
        done_ = std::make_unique<std::atomic<bool>[]>(paths_.size());
        const size_t helpers = std::min(paths_.size() / filesPerHelper, static_cast<size_t>(std::min(usableCores() - 1, mostHelpers)));
        for (size_t n = 0; n < helpers; ++n) {
            try {
                threads_.emplace_back([this] {
                    const ContentHashBatchJoin guides(guides_);
                    while (inspectNext()) { }
                });
            } catch (const std::system_error&) {
                break; // the caller's thread does the rest
            }
        }
    }

    ~StemInspection()
    {
        stopped_ = true;
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    StemInspection(const StemInspection&) = delete;
    StemInspection& operator=(const StemInspection&) = delete;

    InspectedSong take(size_t song)
    {
        InspectedSong out;
        for (size_t index = firstOfSong_[song]; index < firstOfSong_[song + 1]; ++index) {
            while (!done_[index].load(std::memory_order_acquire)) {
                if (!inspectNext()) {
                    std::unique_lock lock(mutex_);
                    finished_.wait(lock, [&] { return done_[index].load(std::memory_order_acquire); });
                }
            }
            sortInspected(std::move(results_[index]), out);
        }
        return out;
    }

private:
    // Stems in the page cache take a few system calls each and gain little from more threads;
    // those on a network share wait on every open, and there a few threads in flight pay.
    static constexpr size_t filesPerHelper = 16; // fewer files are not worth a thread
    static constexpr int mostHelpers = 3;

    static int usableCores()
    {
#ifdef __linux__
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0) {
            return std::clamp(CPU_COUNT(&set), 1, 8);
        }
#endif
        return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
    }

    // False when there is nothing left to start.
    bool inspectNext()
    {
        if (stopped_) {
            return false;
        }
        const size_t index = next_.fetch_add(1);
        if (index >= paths_.size()) {
            return false;
        }
        results_[index] = inspectStem(paths_[index]);
        const InspectedStem& stem = results_[index];
        if (guides_ && stem.role == StemRole::guide && stem.info.readable && stem.info.durationSeconds > 0) {
            (void)knownFileContentHash(QFileInfo(stem.path).absoluteFilePath(), guideCacheFolder());
        }
        {
            std::lock_guard lock(mutex_);
            done_[index].store(true, std::memory_order_release);
        }
        finished_.notify_all();
        return true;
    }

    ContentHashBatch::State* guides_; // the build's, while the guides are listened to; null: none
    std::vector<QString> paths_;
    std::vector<size_t> firstOfSong_;
    std::vector<InspectedStem> results_;
    std::unique_ptr<std::atomic<bool>[]> done_;
    std::atomic<size_t> next_ { 0 };
    std::atomic<bool> stopped_ { false };
    std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<std::thread> threads_;
};

// What the set means beyond its clips: the songs moved to another key, and a marker mode the set
// could not be built in as asked, in the result and the log.
// `sectionsTrackUsed`: a template's own Sections track, which took the section clips.
void reportMarkersAndKeys(const BuildPlan& spec, const std::vector<InspectedSong>& inspected,
    const LiveSetDocument& document, const QString& sectionsTrackUsed, QJsonObject& cues,
    const std::function<void(const QString&, const QJsonObject&)>& log)
{
    QJsonArray shifted;
    QStringList shiftedNames;
    for (size_t index = 0; index < spec.songs.size() && index < inspected.size(); ++index) {
        const SongSpec& song = spec.songs[index];
        if (song.transposeSemitones == 0 || inspected[index].readable.empty()) {
            continue;
        }
        shifted.append(QJsonObject { { u"song_index"_s, static_cast<qint64>(index) }, { u"song_title"_s, song.title },
            { u"semitones"_s, song.transposeSemitones } });
        shiftedNames.append(u"%1 (%2%3)"_s.arg(songName(song, index), song.transposeSemitones > 0 ? u"+"_s : QString())
                                .arg(song.transposeSemitones));
    }
    if (!shifted.isEmpty()) {
        cues.insert(u"transposed_songs"_s, shifted);
        log(u"Stems shifted to the planned key, tempo kept (Complex Pro): %1"_s.arg(shiftedNames.join(u", "_s)),
            { { u"transposed_songs"_s, shifted } });
    }
    if (spec.markerMode != MarkerMode::sections) {
        return;
    }
    const auto track = std::find_if(document.midiTracks.begin(), document.midiTracks.end(),
        [](const LiveSetMidiTrack& t) { return t.name == QString::fromUtf16(sectionsTrackName); });
    if (track == document.midiTracks.end()) {
        cues.insert(u"marker_mode_written"_s, markerModeName(MarkerMode::ableset));
        log(u"AbleSet Sections: AbleSet reads a Sections track from Live 11 on, so in this Live 10 set each "
            "song's sections are AbleSet section cues (\"> Section\") instead"_s,
            { { u"reason"_s, u"sections_track_unavailable"_s } });
        return;
    }
    const auto count = static_cast<qint64>(track->clips.size());
    const QString name = sectionsTrackUsed.isEmpty() ? track->name : sectionsTrackUsed;
    cues.insert(u"section_clips"_s, count);
    cues.insert(u"sections_track"_s, name);
    log(u"AbleSet Sections: %1 section clip(s) on the Sections track \u201c%2\u201d"_s.arg(count).arg(name),
        { { u"section_clips"_s, count }, { u"sections_track"_s, name } });
}

} // namespace

InspectedSong inspectSong(const SongSpec& song)
{
    InspectedSong out;
    for (const QString& path : song.stemFiles) {
        sortInspected(inspectStem(path), out);
    }
    return out;
}

std::vector<SongSection> sectionsSpreadOver(const QStringList& names, double lengthBeats, double barBeats)
{
    std::vector<SongSection> out;
    const auto count = static_cast<double>(names.size());
    if (names.isEmpty() || !(lengthBeats > 0) || !(barBeats > 0)) {
        return out;
    }
    // Bars when there are enough of them, else beats, else even shares of the song: every section
    // keeps a place of its own however short the song.
    const double bars = std::floor(lengthBeats / barBeats + 1e-9);
    const double beats = std::floor(lengthBeats + 1e-9);
    const double unit = bars >= count ? barBeats : beats >= count ? 1.0 : lengthBeats / count;
    const double units = bars >= count ? bars : beats >= count ? beats : count;
    for (qsizetype k = 0; k < names.size(); ++k) {
        const QString name = names[k].trimmed();
        if (!name.isEmpty()) {
            out.push_back({ name, std::floor(static_cast<double>(k) * units / count) * unit });
        }
    }
    return out;
}

namespace {

// AbleSet reads a cue that starts with ">" as a section, one that starts with "." as a stop and one
// that starts with "*" as a note to ignore: a title or section name must not start with any of them
// to be read as what it is.
QString ableSetCueText(const QString& name)
{
    qsizetype at = 0;
    while (at < name.size() && (name[at] == u'>' || name[at] == u'.' || name[at] == u'*' || name[at].isSpace())) {
        ++at;
    }
    const QString text = name.mid(at);
    return text.isEmpty() ? name : text;
}

// AbleSet takes a cue named "STOP" or "AUTOSTOP" for an order to stop there and one named "SONG
// END" for the end of the song before: a song titled so would be no song there. Its cue is the
// title in quotation marks, which AbleSet reads as a name. Compared as AbleSet could: whatever the
// case and the spacing, a description in braces aside.
QString ableSetSongCueText(const QString& title)
{
    static const QRegularExpression description(u"\\{[^}]*\\}"_s);
    const QString bare = QString(title).remove(description).simplified().toUpper();
    if (bare == u"STOP"_s || bare == u"AUTOSTOP"_s || bare == u"SONG END"_s) {
        return u"\u201C"_s + title.trimmed() + u"\u201D"_s;
    }
    return title;
}

} // namespace

void placeSongMarkers(LiveSetDocument& document, MarkerMode mode, const QString& songName, double songStart,
    double songLengthBeats, const std::vector<SongSection>& sections)
{
    if (mode == MarkerMode::off) {
        return;
    }
    const bool ableSet = mode == MarkerMode::ableset || mode == MarkerMode::sections;
    document.locators.push_back({ songStart, ableSet ? ableSetSongCueText(ableSetCueText(songName)) : songName });
    const size_t songCue = document.locators.size() - 1;
    for (const SongSection& section : sections) {
        if (section.startBeat < 0 || section.startBeat >= songLengthBeats) {
            continue;
        }
        if (section.startBeat == 0) {
            if (!ableSet) {
                document.locators[songCue].name += u" – "_s + section.name;
            }
            continue;
        }
        document.locators.push_back({ songStart + section.startBeat,
            ableSet ? u"> "_s + ableSetCueText(section.name) : section.name });
    }
}

void placeSectionClips(
    LiveSetMidiTrack& track, double songStart, double songLengthBeats, std::vector<SongSection> sections)
{
    std::stable_sort(sections.begin(), sections.end(),
        [](const SongSection& a, const SongSection& b) { return a.startBeat < b.startBeat; });
    std::vector<SongSection> kept;
    for (const SongSection& section : sections) {
        if (!std::isfinite(section.startBeat) || section.startBeat < 0 || !(section.startBeat < songLengthBeats)) {
            continue;
        }
        if (!kept.empty() && kept.back().startBeat == section.startBeat) {
            kept.back().name += u" – "_s + section.name;
            continue;
        }
        kept.push_back(section);
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        const double end = i + 1 < kept.size() ? kept[i + 1].startBeat : songLengthBeats;
        track.clips.push_back({ kept[i].name, songStart + kept[i].startBeat, end - kept[i].startBeat });
    }
}

LiveSetDocument layOutSet(
    const BuildPlan& spec, const std::vector<InspectedSong>& songs, const QString& projectFolder)
{
    LiveSetDocument document;
    document.version = spec.target;
    // AbleSet's Sections track is a MIDI track, which a set of ours holds from Live 11 on; a Live 10
    // set keeps the sections as cues.
    const bool sectionsTrack = spec.markerMode == MarkerMode::sections && liveSetRelease(spec.target).midiTracks;
    LiveSetMidiTrack sections;
    sections.name = QString::fromUtf16(sectionsTrackName);
    // Beside the guide's colour: the guide speaks the same sections.
    sections.colorIndex = stemRoleColorIndex(StemRole::guide);

    // One track per role that some song has; a song with two stems of one role ("Keys 1", "Keys 2")
    // needs a second track of that role, since clips on one track must not overlap. The app's
    // preview of a build inside a template lays them out alike.
    std::vector<std::vector<StemRole>> songRoles;
    for (const InspectedSong& song : songs) {
        std::vector<StemRole>& roles = songRoles.emplace_back();
        for (const InspectedStem& stem : song.readable) {
            roles.push_back(stem.role);
        }
    }
    std::map<StemRole, size_t> firstTrackOfRole;
    for (const StemRole role : stemTracksFor(songRoles)) {
        const size_t n = document.tracks.size() - firstTrackOfRole.try_emplace(role, document.tracks.size()).first->second;
        LiveSetAudioTrack track;
        track.name = n == 0 ? stemRoleTrackName(role) : u"%1 %2"_s.arg(stemRoleTrackName(role)).arg(n + 1);
        track.colorIndex = stemRoleColorIndex(role);
        document.tracks.push_back(std::move(track));
    }

    const QDir project(projectFolder);
    double start = 0;
    for (size_t index = 0; index < spec.songs.size() && index < songs.size(); ++index) {
        const SongSpec& song = spec.songs[index];
        const InspectedSong& inspected = songs[index];
        const double tempo = tempoOf(song);
        const Meter meter = meterOf(song.timeSignature);
        document.tempoChanges.push_back({ start, tempo });
        document.meterChanges.push_back({ start, meter.numerator, meter.denominator });

        for (const auto& [role, stems] : byRole(inspected)) {
            for (size_t n = 0; n < stems.size(); ++n) {
                const InspectedStem& stem = *stems[n];
                LiveSetAudioClip clip;
                clip.name = fileBaseName(stem.path);
                clip.startBeat = start;
                clip.lengthBeats = stem.info.durationSeconds * tempo / 60.0;
                clip.tempo = tempo;
                clip.sample.absolutePath = QFileInfo(stem.path).absoluteFilePath();
                clip.sample.relativePath = project.relativeFilePath(clip.sample.absolutePath);
                clip.sample.fileSize = stem.info.fileSize;
                clip.sample.lastModifiedUnix = stem.info.lastModifiedUnix;
                clip.sample.frames = stem.info.frames;
                clip.sample.sampleRate = stem.info.sampleRate;
                clip.sample.channels = stem.info.channels;
                clip.sample.durationSeconds = stem.info.durationSeconds;
                // A click and a spoken guide have no key: only the musical stems move with the song.
                if (role != StemRole::click && role != StemRole::guide) {
                    transposeClip(clip, song.transposeSemitones);
                }
                document.tracks[firstTrackOfRole.at(role) + n].clips.push_back(std::move(clip));
            }
        }

        const double length = songLengthBeats(song, inspected, tempo, meter);
        const double bars = std::max(1.0, std::ceil(length / meter.barBeats() - 1e-9));
        if (sectionsTrack) {
            placeSongMarkers(document, MarkerMode::ableset, songName(song, index), start, bars * meter.barBeats(), {});
            placeSectionClips(sections, start, bars * meter.barBeats(), songSections(song, inspected, bars, meter));
        } else {
            placeSongMarkers(document, spec.markerMode, songName(song, index), start, bars * meter.barBeats(),
                songSections(song, inspected, bars, meter));
        }
        start += (bars + barsBetweenSongs) * meter.barBeats();
    }
    if (document.tempoChanges.empty()) {
        document.tempoChanges.push_back({ 0, defaultTempo });
        document.meterChanges.push_back({ 0, 4, 4 });
    }
    if (sectionsTrack) {
        document.midiTracks.push_back(std::move(sections));
    }
    return document;
}

namespace {

// What a build's stages are handed: how it reports its steps and learns it was cancelled (the
// reporter: its stop check is the cancel token, its commit the commit point), the file system it
// claims its project folder, carries the stems and puts its set in place through, and the
// recogniser a song's guide is listened to with. Planning Center is the fetching stage's, before the
// build (helper/server); the build reads no clock (the job list stamps its events).
struct BuildServices {
    const BuildReporter& reporter;
    CollectorFileSystem& fileSystem;
    std::function<GuideSongSections(const BuildPlan&, const SongSpec&, const InspectedSong&)> recogniser;

    [[nodiscard]] bool stopped() const { return reporter.shouldStop && reporter.shouldStop(); }
    // Each step names its stage of the job ("stage"), which the app shows rather than reading the label.
    void progress(const char16_t* stage, const QString& label, QJsonObject data) const
    {
        if (reporter.progress) {
            data.insert(u"stage"_s, QString::fromUtf16(stage));
            reporter.progress(label, data);
        }
    }
    void log(const QString& message, const QJsonObject& data) const
    {
        if (reporter.log) {
            reporter.log(message, data);
        }
    }
    [[nodiscard]] std::function<void(const QString&, const QJsonObject&)> logger() const
    {
        return [this](const QString& message, const QJsonObject& data) { log(message, data); };
    }
};

BuildOutcome stoppedOutcome(BuildOutcome outcome)
{
    outcome.kind = BuildOutcome::Kind::stopped;
    return outcome;
}

BuildOutcome failedOutcome(BuildOutcome outcome, EngineFailure failure)
{
    outcome.kind = BuildOutcome::Kind::failed;
    outcome.failure = std::move(failure);
    return outcome;
}

// What the inspecting and listening stages found: each song's stems and guide sections, and what the
// result says of them.
struct Inspection {
    std::vector<InspectedSong> songs;
    QJsonArray issues;
    QJsonArray songsWithoutStems;
    int guideSongs = 0;
    int guidesDetected = 0;
    int guideCacheHits = 0;
    double guideSeconds = 0;
    bool sectionsSpread = false;
    int songsMatched = 0;
    int droppedStems = 0;
    std::set<QString> guidesHashed; // their content hashes kept per file version (GuideContentHash.h)
};

// The user's template, read before anything else: one that cannot be used ends the build with its
// own code, and nothing is written. None for a set of our own.
OrFailure<std::optional<LoadedTemplate>> templateStage(const BuildPlan& spec)
{
    if (!spec.customTemplate.isCustom()) {
        return std::optional<LoadedTemplate> {};
    }
    auto loaded = loadTemplate(spec.customTemplate, spec.targetRelease);
    if (EngineFailure* failure = std::get_if<EngineFailure>(&loaded)) {
        return std::move(*failure);
    }
    applyTemplateAnswers(std::get<LoadedTemplate>(loaded), spec.songStructureAnswers);
    std::get<LoadedTemplate>(loaded).language = spec.guideLanguage;
    return std::optional<LoadedTemplate>(std::move(std::get<LoadedTemplate>(loaded)));
}

// The listening stage of the song just inspected: its guide heard for the sections it announces.
// False when the build was stopped meanwhile (the listener is ended at once).
bool listenStage(const BuildPlan& spec, size_t index, bool report, const BuildServices& services, Inspection& found,
    std::optional<GuideSongSections>& guide)
{
    const SongSpec& song = spec.songs[index];
    InspectedSong& inspected = found.songs.back();
    if (report) {
        services.progress(buildStage::listening,
            u"Listening to the guide: song %1 of %2"_s.arg(index + 1).arg(spec.songs.size()), songData(index, song));
    }
    {
        // A cancel or the engine's stop ends the listener rather than waiting for its answer.
        const ListeningStopCheck stopListening(services.reporter.shouldStop);
        guide = services.recogniser(spec, song, inspected);
    }
    found.guidesHashed.insert(QFileInfo(guideStem(inspected)->path).absoluteFilePath());
    if (services.stopped()) {
        return false;
    }
    // A guide that could not be listened to (unreadable, or the listener crashed on it) is as no
    // guide: the song keeps its own sections. One listened to that announces none has none.
    if (guide->analysis.outcome != GuideAnalysis::Outcome::failed) {
        inspected.guideSections = guide->sections;
    } else if (song.sections.size() > 1) {
        found.sectionsSpread = true;
    }
    ++found.guideSongs;
    found.guidesDetected += guide->sections.empty() ? 0 : 1;
    found.guideCacheHits += guide->analysis.cache.hit ? 1 : 0;
    found.guideSeconds += guide->analysis.cache.runtimeUsedSeconds;
    if (guide->sections.empty()) {
        found.issues.append(QJsonObject { { u"reason"_s, u"silent_guide"_s }, { u"song"_s, song.title },
            { u"message"_s, guide->analysis.problem } });
    }
    // A cue heard but not sure enough names no section: the band is told where to look.
    if (!guide->doubtfulBars.empty()) {
        QJsonArray bars;
        for (const int bar : guide->doubtfulBars) {
            bars.append(bar);
        }
        found.issues.append(QJsonObject { { u"reason"_s, u"doubtful_cues"_s }, { u"song"_s, song.title },
            { u"count"_s, static_cast<qint64>(guide->doubtfulBars.size()) }, { u"bars"_s, bars },
            { u"message"_s, doubtfulCuesMessage(song.title, guide->doubtfulBars) } });
    }
    return true;
}

// What the song just inspected adds to the result: a song matched, stems left out, a song without
// stems. True when some of its stems go into the set.
bool tallySong(const BuildPlan& spec, const SongSpec& song, Inspection& found)
{
    const InspectedSong& stems = found.songs.back();
    const bool matched = !stems.readable.empty();
    found.songsMatched += matched ? 1 : 0;
    found.droppedStems += static_cast<int>(stems.unreadable.size());
    for (const InspectedStem& stem : stems.unreadable) {
        found.issues.append(QJsonObject { { u"reason"_s, u"unreadable_stem"_s }, { u"song"_s, song.title },
            { u"stem_path"_s, stem.path }, { u"message"_s, stem.info.problem } });
    }
    if (!matched && spec.stemsWanted) {
        found.songsWithoutStems.append(song.title);
        found.issues.append(QJsonObject { { u"reason"_s, u"no_audio_files"_s }, { u"song"_s, song.title } });
    }
    return matched;
}

// The activity log's lines of one song: the stems left out, those taken, and its guide's sections.
void logSong(const BuildPlan& spec, size_t index, const InspectedSong& stems, bool matched,
    const std::optional<GuideSongSections>& guide, const BuildServices& services)
{
    const SongSpec& song = spec.songs[index];
    const QJsonObject data = songData(index, song);
    const auto problem = [&data](std::initializer_list<std::pair<QString, QJsonValue>> more) {
        QJsonObject warning = data;
        warning.insert(u"stream"_s, u"stderr"_s);
        for (const auto& [key, value] : more) {
            warning.insert(key, value);
        }
        return warning;
    };
    for (const InspectedStem& stem : stems.unreadable) {
        services.log(u"Left out %1 of %2: %3"_s.arg(QFileInfo(stem.path).fileName(), song.title, stem.info.problem),
            problem({ { u"stem_path"_s, stem.path } }));
    }
    if (matched) {
        QStringList names;
        for (const InspectedStem& stem : stems.readable) {
            names.append(QFileInfo(stem.path).fileName());
        }
        services.log(u"Stems for %1: %2"_s.arg(song.title, names.join(u", "_s)), data);
    } else if (spec.stemsWanted) {
        services.log(song.stemsFolder.isEmpty() ? u"No stems found for %1"_s.arg(song.title)
                                                : u"No stems found for %1 in %2"_s.arg(song.title, song.stemsFolder),
            problem({}));
    }
    if (guide && !guide->sections.empty()) {
        QStringList names;
        for (const SongSection& section : guide->sections) {
            names.append(section.name);
        }
        services.log(u"Sections heard in the guide of %1%2: %3"_s.arg(song.title,
                         guide->namedByPlan ? u" (named from the plan)"_s : QString(), names.join(u", "_s)),
            data);
    } else if (guide) {
        services.log(guide->analysis.outcome == GuideAnalysis::Outcome::failed
                ? u"No sections from the guide of %1, which keeps its own: %2"_s.arg(song.title, guide->analysis.problem)
                : u"No sections from the guide of %1: %2"_s.arg(song.title, guide->analysis.problem),
            problem({ { u"reason"_s, u"silent_guide"_s } }));
    }
}

// The inspecting and listening stages: each song's stems read (ahead, in parallel) and its guide
// listened to, reported song by song in the set's order from `songsReported` on. None when the build
// was stopped.
std::optional<Inspection> inspectStage(const BuildPlan& spec, int songsReported, const BuildServices& services)
{
    Inspection found;
    const size_t songCount = spec.songs.size();
    StemInspection stemInspection(spec);
    for (size_t index = 0; index < songCount; ++index) {
        if (services.stopped()) {
            return std::nullopt;
        }
        const SongSpec& song = spec.songs[index];
        const bool report = static_cast<int>(index) >= songsReported;
        // The label names no song: a title is free text and must not steer the app's stage words.
        if (report) {
            services.progress(buildStage::inspecting, u"Matching stems: song %1 of %2"_s.arg(index + 1).arg(songCount),
                songData(index, song));
        }
        found.songs.push_back(stemInspection.take(index));
        std::optional<GuideSongSections> guide;
        if (spec.markerMode != MarkerMode::off && hasGuide(found.songs.back())) {
            if (!listenStage(spec, index, report, services, found, guide)) {
                return std::nullopt;
            }
        } else if (spec.markerMode != MarkerMode::off && song.sections.size() > 1) {
            found.sectionsSpread = true;
        }
        const bool matched = tallySong(spec, song, found);
        if (!report) {
            continue;
        }
        logSong(spec, index, found.songs.back(), matched, guide, services);
        if (services.reporter.songDone) {
            services.reporter.songDone(matched);
        }
    }
    return found;
}

// The set the songs make, before its stems are carried, and the role of each of its tracks (read from
// where the stems came from) for a template to place them by.
struct Layout {
    LiveSetDocument document;
    std::vector<StemRole> trackRoles;
};

Layout layOutStage(const BuildPlan& spec, const std::optional<LoadedTemplate>& customTemplate,
    const Inspection& found, const QString& projectFolder, const BuildServices& services)
{
    services.progress(buildStage::inspecting, u"Timeline: tempo, meter and locators for each song"_s, {});
    BuildPlan laidOut = customTemplate ? withTemplateDefaults(spec, *customTemplate) : spec;
    if (customTemplate) {
        laidOut.target = customTemplate->version; // the set is in the template's Live version
    }
    Layout layout { layOutSet(laidOut, found.songs, projectFolder), {} };
    if (customTemplate) {
        layout.trackRoles = layoutTrackRoles(layout.document, found.songs);
    }
    return layout;
}

struct Wiring {
    int clips = 0;
    int tracksWired = 0;
};

Wiring wiringOf(const LiveSetDocument& document)
{
    Wiring wiring;
    for (const LiveSetAudioTrack& track : document.tracks) {
        wiring.clips += static_cast<int>(track.clips.size());
        wiring.tracksWired += track.clips.empty() ? 0 : 1;
    }
    return wiring;
}

// A set built inside a template, made in memory before anything is written, so that a template with no
// place for the stems fails first. No bytes for a set of our own.
struct TemplateSet {
    std::optional<QByteArray> bytes;
    TemplateBuildReport report;
    int release = 0;
};

OrFailure<TemplateSet> templateSetStage(std::optional<LoadedTemplate>& customTemplate, const Layout& layout,
    const QString& projectFolder, StemCollector& collector)
{
    TemplateSet out;
    if (!customTemplate) {
        return out;
    }
    out.release = customTemplate->release;
    OrFailure<QByteArray> built;
    try {
        built = buildInsideTemplate(
            std::move(*customTemplate), layout.document, layout.trackRoles, projectFolder, out.report, &collector);
    } catch (const LiveSetError& error) {
        return jobFailure(u"template_generation_failed"_s, QString::fromStdString(error.what()));
    }
    if (EngineFailure* failure = std::get_if<EngineFailure>(&built)) {
        return std::move(*failure);
    }
    out.bytes = std::move(std::get<QByteArray>(built));
    return out;
}

// The result's "generation_warnings": every issue, and a sentence of what was left out.
QJsonObject warningsOf(const Inspection& found, const QJsonArray& playbackIssues)
{
    QJsonArray issues = found.issues;
    for (const QJsonValue& issue : playbackIssues) {
        issues.append(issue);
    }
    QJsonObject warnings { { u"warning_count"_s, static_cast<qint64>(issues.size()) }, { u"issues"_s, issues },
        { u"songs_without_stems"_s, found.songsWithoutStems } };
    QStringList notes;
    if (found.droppedStems > 0) {
        QStringList names;
        for (const QJsonValue& issue : issues) {
            if (issue.toObject().value(u"reason"_s).toString() == u"unreadable_stem"_s) {
                names.append(u"%1 (%2)"_s.arg(QFileInfo(issue.toObject().value(u"stem_path"_s).toString()).fileName(),
                    issue.toObject().value(u"song"_s).toString()));
            }
        }
        notes.append(u"Stems that could not be read were left out: %1."_s.arg(names.join(u", "_s)));
    }
    if (!found.songsWithoutStems.isEmpty()) {
        QStringList titles;
        for (const QJsonValue& title : found.songsWithoutStems) {
            titles.append(title.toString());
        }
        notes.append(u"Songs without stems: %1."_s.arg(titles.join(u", "_s)));
    }
    for (const QJsonValue& issue : found.issues) {
        if (issue.toObject().value(u"reason"_s).toString() == u"doubtful_cues"_s) {
            notes.append(issue.toObject().value(u"message"_s).toString());
        }
    }
    for (const QJsonValue& issue : playbackIssues) {
        notes.append(issue.toObject().value(u"message"_s).toString());
    }
    if (!notes.isEmpty()) {
        warnings.insert(u"message"_s, notes.join(QLatin1Char(' ')));
    }
    return warnings;
}

// The result's "cues_summary": what the set holds, said in the log where it is not what was asked.
QJsonObject cuesOf(const BuildPlan& spec, const Inspection& found, const LiveSetDocument& document, Wiring wiring,
    const TemplateSet& built, const QJsonArray& playbackIssues, const BuildServices& services)
{
    const auto songCount = static_cast<qint64>(spec.songs.size());
    QJsonObject cues { { u"songs_total"_s, songCount }, { u"tracks_wired"_s, wiring.tracksWired },
        { u"clips_placed"_s, wiring.clips }, { u"dropped_stems"_s, found.droppedStems },
        { u"locators"_s, static_cast<qint64>(document.locators.size()) },
        { u"marker_mode"_s, markerModeName(spec.markerMode) },
        { u"stems_summary"_s,
            QJsonObject { { u"songs_total"_s, songCount }, { u"songs_matched"_s, found.songsMatched } } },
        { u"generation_warnings"_s, warningsOf(found, playbackIssues) } };
    if (built.bytes) {
        // Stems on the template's own tracks, and on the tracks added for roles it lacked.
        cues.insert(u"tracks_wired"_s, built.report.tracksUsed);
        // Stem tracks only: the app counts these with the template's as the set's stem tracks.
        cues.insert(u"dynamic_tracks_created"_s,
            static_cast<qint64>(built.report.tracksAdded.size()) - (built.report.sectionsTrackAdded ? 1 : 0));
        cues.insert(u"template_tracks_kept"_s, built.report.tracksKept);
    }
    reportMarkersAndKeys(spec, found.songs, document, built.report.sectionsTrack, cues, services.logger());
    if (found.guidesDetected > 0) {
        cues.insert(u"section_source"_s, u"guide_detected"_s);
    } else if (found.guideSongs > 0 || found.sectionsSpread) {
        cues.insert(u"section_source"_s, u"fallback"_s);
        cues.insert(u"fallback_reason"_s, found.guideSongs > 0 ? u"silent_guide"_s : u"no_guide_stem"_s);
    }
    if (found.guideSongs > 0) {
        cues.insert(u"guide_analysis"_s,
            QJsonObject { { u"guides"_s, found.guideSongs }, { u"sections_detected"_s, found.guidesDetected },
                { u"silent_guides"_s, found.guideSongs - found.guidesDetected },
                { u"cache_hits"_s, found.guideCacheHits }, { u"runtime_seconds"_s, found.guideSeconds },
                { u"guide_language"_s, spec.guideLanguage }, { u"label_source"_s, spec.labelSource } });
    }
    return cues;
}

// The set in place: what the build did, in the protocol's words, and in the log what it carried and
// what it made of the template.
BuildOutcome completedStage(BuildOutcome outcome, const BuildPlan& spec, const Inspection& found,
    const LiveSetDocument& document, const TemplateSet& built, const StemCollector& collector,
    const BuildServices& services)
{
    const QJsonObject cues
        = cuesOf(spec, found, document, wiringOf(document), built, collector.playbackIssues(), services);
    collector.logWhatWasCarried(services.reporter);
    outcome.kind = BuildOutcome::Kind::completed;
    outcome.result = { { u"output_als"_s, outcome.setPath }, { u"project_folder"_s, outcome.projectFolder },
        { u"project_name"_s, spec.projectName }, { u"song_count"_s, static_cast<qint64>(spec.songs.size()) },
        { u"success"_s, true }, { u"cues_summary"_s, cues },
        { u"target_ableton_version"_s, liveVersionName(document.version) } };
    if (!collector.empty()) {
        outcome.result.insert(u"collected_samples"_s, collector.resultJson());
    }
    if (built.bytes) {
        // The Live the set is for, and the Live it is written in: the template's own.
        outcome.result.insert(u"target_ableton_version"_s, liveReleaseName(spec.targetRelease));
        outcome.result.insert(u"template_ableton_version"_s, liveReleaseName(built.release));
        outcome.result.insert(u"template_source_name"_s, QFileInfo(spec.customTemplate.alsPath).fileName());
        QString line = u"Built inside your template %1: its %2 tracks kept, stems on %3 of them"_s
                           .arg(QFileInfo(spec.customTemplate.alsPath).fileName())
                           .arg(built.report.tracksKept)
                           .arg(built.report.tracksUsed);
        if (!built.report.tracksAdded.isEmpty()) {
            line += u", tracks added: %1"_s.arg(built.report.tracksAdded.join(u", "_s));
        }
        services.log(line, { { u"template_id"_s, spec.customTemplate.templateID } });
        logTemplateChanges(built.report, services.logger());
    }
    return outcome;
}

EngineFailure projectExists(const BuildPlan& spec, const QString& name, const QString& projectFolder)
{
    return jobFailure(QString::fromUtf16(engineFailureCode::projectExists),
        u"A project named \u201c%1\u201d is already in the output folder. It was left as it is."_s.arg(name),
        { { u"output_path"_s, spec.outputDir }, { u"project_folder"_s, projectFolder } });
}

// The writing stage: the set written in the job's staging folder and renamed into place, the commit
// point. Until it, a failure or a cancel takes everything the job made with it (no half project:
// without its set the carried stems go too); after it, the set is the user's. None: the set is in
// place.
std::optional<BuildOutcome> writeStage(const BuildOutcome& outcome, const BuildPlan& spec, const QString& name,
    const LiveSetDocument& document, const TemplateSet& built, const StemCollector& collector,
    const BuildServices& services)
{
    const QString setFile = cvl::text::liveSetFileName(name);
    services.progress(buildStage::writing, u"Writing %1"_s.arg(setFile), { { u"output_path"_s, outcome.setPath } });
    const QString staged = collector.stagingFolder() + u'/' + setFile;
    qint64 setSize = 0;
    try {
        const QByteArray bytes = built.bytes ? *built.bytes : LiveSetWriter::fileBytes(document);
        setSize = bytes.size();
        // Through the build's file system, as the stems are: a disk that fills here is one more full disk.
        writeNewLiveSetFile(bytes, staged,
            [&fs = services.fileSystem](int fd, const char* data, size_t length) { return fs.write(fd, data, length); });
    } catch (const LiveSetError& error) {
        if (spaceError(error.systemError)) {
            return failedOutcome(outcome, diskFullFailure(spec.outputDir, u"the set could not be written"_s, setSize));
        }
        return failedOutcome(outcome,
            jobFailure(QString::fromUtf16(engineFailureCode::outputFolderUnwritable),
                u"The output folder cannot be written: %1"_s.arg(QString::fromStdString(error.what())),
                { { u"output_path"_s, spec.outputDir } }));
    }
    if (services.reporter.commit && !services.reporter.commit()) {
        return stoppedOutcome(outcome);
    }
    const int error = services.fileSystem.rename(QFile::encodeName(staged), QFile::encodeName(outcome.setPath));
    if (error == 0) {
        return std::nullopt;
    }
    if (error == EEXIST) {
        return failedOutcome(outcome, projectExists(spec, name, outcome.projectFolder));
    }
    if (spaceError(error)) {
        return failedOutcome(outcome, diskFullFailure(spec.outputDir, u"the set could not be put in place"_s));
    }
    return failedOutcome(outcome,
        jobFailure(QString::fromUtf16(engineFailureCode::outputFolderUnwritable),
            u"The output folder cannot be written: %1"_s.arg(QString::fromLocal8Bit(std::strerror(error))),
            { { u"output_path"_s, spec.outputDir } }));
}

// Gives the project folder back with nothing of this build's left in it, unless the build put its
// set in place (done) or was cut off by an exception, which leaves it to the next build into the
// folder to take back, as a kill does.
struct Unclaim {
    ProjectClaim& claim;
    StemCollector& collector;
    bool done = false;
    ~Unclaim()
    {
        if (!done && std::uncaught_exceptions() == 0) {
            collector.discard();
            claim.abandon();
        }
    }
};

// The collecting and writing stages, in the project folder this build owns from their start.
BuildOutcome folderStages(BuildOutcome outcome, const BuildPlan& spec, std::optional<LoadedTemplate>& customTemplate,
    const Inspection& found, Layout& layout, const BuildServices& services)
{
    auto claimed = ProjectClaim::take(outcome.projectFolder, services.reporter.jobID, services.fileSystem);
    if (EngineFailure* failure = std::get_if<EngineFailure>(&claimed)) {
        outcome.failure = std::move(*failure);
        return outcome;
    }
    ProjectClaim& claim = std::get<ProjectClaim>(claimed);
    StemCollector collector(outcome.projectFolder, CarryJob { claim.jobID(), claim.previousJob() }, services.fileSystem);
    Unclaim unclaim { claim, collector };
    // The collector's own link of a guide moves only its change time: the store of content hashes
    // learns the guide's new version, so the next build does not read it whole again.
    std::vector<LinkedVersion> guidesLinked;
    if (!found.guidesHashed.empty()) {
        collector.watchLinks(found.guidesHashed, [&](const QString&, const struct stat& before, const struct stat& after) {
            if (const std::optional<LinkedVersion> linked = linkedVersion(before, after)) {
                guidesLinked.push_back(*linked);
            }
        });
    }
    collector.reserveSongs(spec, found.songs, releaseOpening(spec, customTemplate ? &*customTemplate : nullptr));
    collector.pointClipsAt(layout.document);
    const Wiring wiring = wiringOf(layout.document);
    services.progress(buildStage::collecting,
        u"Wiring %1 stems into %2 audio tracks"_s.arg(wiring.clips).arg(wiring.tracksWired),
        { { u"tracks_wired"_s, wiring.tracksWired } });
    if (services.stopped()) {
        return stoppedOutcome(outcome);
    }
    auto templateSet = templateSetStage(customTemplate, layout, outcome.projectFolder, collector);
    if (EngineFailure* failure = std::get_if<EngineFailure>(&templateSet)) {
        return failedOutcome(outcome, std::move(*failure));
    }
    const TemplateSet& built = std::get<TemplateSet>(templateSet);
    const QString name = projectFileName(spec.projectName);
    // Checked before the stems are carried, so they are not copied only to be removed again.
    if (QFileInfo::exists(outcome.setPath) || QFileInfo(outcome.setPath).isSymLink()) {
        // The set this job wrote before the engine was lost, just before it could say so.
        if (!services.reporter.resumed || claim.previousJob() != claim.jobID()) {
            return failedOutcome(outcome, projectExists(spec, name, outcome.projectFolder));
        }
        collector.adoptFinished();
        claim.keep();
        unclaim.done = true;
        services.log(u"The set was already in place, written by this job before the engine was launched again"_s, {});
        return completedStage(outcome, spec, found, layout.document, built, collector, services);
    }
    if (std::optional<EngineFailure> failure = collector.collect(services.reporter)) {
        return collector.stopped() ? stoppedOutcome(outcome) : failedOutcome(outcome, std::move(*failure));
    }
    learnLinkedVersions(guidesLinked, guideCacheFolder());
    if (std::optional<BuildOutcome> ended = writeStage(outcome, spec, name, layout.document, built, collector, services)) {
        return *ended;
    }
    collector.finish();
    claim.keep();
    unclaim.done = true;
    return completedStage(outcome, spec, found, layout.document, built, collector, services);
}

} // namespace

// The build is a pipeline of its stages, each handed the services it uses.
BuildOutcome buildProject(
    const BuildPlan& spec, const BuildReporter& reporter, int songsReported, CollectorFileSystem& fileSystem)
{
    const BuildServices services { reporter, fileSystem,
        [](const BuildPlan& plan, const SongSpec& song, const InspectedSong& inspected) {
            return listenToGuide(plan, song, inspected);
        } };
    // The guides' versions this build learns (a project removed since the last build moves every
    // guide's change time) are written to the store of content hashes once, when the build ends.
    const ContentHashBatch guideVersions(guideCacheFolder());
    auto loaded = templateStage(spec);
    if (EngineFailure* failure = std::get_if<EngineFailure>(&loaded)) {
        return failedOutcome({}, std::move(*failure));
    }
    std::optional<LoadedTemplate>& customTemplate = std::get<std::optional<LoadedTemplate>>(loaded);
    const std::optional<Inspection> found = inspectStage(spec, songsReported, services);
    if (!found) {
        return stoppedOutcome({});
    }
    BuildOutcome outcome;
    const QString name = projectFileName(spec.projectName);
    outcome.projectFolder = QDir(spec.outputDir).filePath(name + u" Project"_s);
    outcome.setPath = QDir(outcome.projectFolder).filePath(cvl::text::liveSetFileName(name));
    Layout layout = layOutStage(spec, customTemplate, *found, outcome.projectFolder, services);
    return folderStages(std::move(outcome), spec, customTemplate, *found, layout, services);
}

} // namespace cvl::helper
