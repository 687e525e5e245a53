#include "helper/generation/ProjectBuilder.h"

#include "helper/generation/ProjectName.h"
#include "helper/generation/TemplateBuild.h"
#include "helper/liveset/LiveSetGzip.h"
#include "helper/liveset/LiveSetNewFile.h"
#include "helper/liveset/LiveSetWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>

namespace cvl::helper {

namespace {

QString text(const char* literal)
{
    return QString::fromUtf8(literal);
}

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

Meter meterOf(const QString& timeSignature)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,2})\\s*/\\s*(\\d{1,2})\\s*$"));
    const QRegularExpressionMatch match = pattern.match(timeSignature);
    if (!match.hasMatch()) {
        return {};
    }
    const int numerator = match.captured(1).toInt();
    const int denominator = match.captured(2).toInt();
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
    return title.isEmpty() ? text("Song %1").arg(index + 1) : title;
}

bool hasGuide(const InspectedSong& song)
{
    return std::any_of(song.readable.begin(), song.readable.end(),
        [](const InspectedStem& stem) { return stem.role == StemRole::guide; });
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

QString fileBaseName(const QString& path)
{
    return QFileInfo(path).completeBaseName();
}

QJsonObject songData(size_t index, const SongSpec& song)
{
    return { { text("song_index"), static_cast<qint64>(index) }, { text("song_title"), song.title } };
}

} // namespace

InspectedSong inspectSong(const SongSpec& song)
{
    InspectedSong out;
    for (const QString& path : song.stemFiles) {
        InspectedStem stem { path, stemRoleForFileName(QFileInfo(path).fileName()), inspectAudioFile(path) };
        if (stem.info.readable && stem.info.durationSeconds > 0) {
            out.readable.push_back(std::move(stem));
        } else {
            if (stem.info.problem.isEmpty()) {
                stem.info.problem = text("The file holds no audio.");
            }
            out.unreadable.push_back(std::move(stem));
        }
    }
    return out;
}

LiveSetDocument layOutSet(
    const GenerationSpec& spec, const std::vector<InspectedSong>& songs, const QString& projectFolder)
{
    LiveSetDocument document;
    document.version = spec.target;

    // One track per role that some song has; a song with two stems of one role ("Keys 1", "Keys 2")
    // needs a second track of that role, since clips on one track must not overlap.
    std::map<StemRole, size_t> tracksOfRole;
    for (const InspectedSong& song : songs) {
        for (const auto& [role, stems] : byRole(song)) {
            tracksOfRole[role] = std::max(tracksOfRole[role], stems.size());
        }
    }
    std::map<StemRole, size_t> firstTrackOfRole;
    for (StemRole role : stemRolesInTrackOrder()) {
        const auto count = tracksOfRole.find(role);
        if (count == tracksOfRole.end()) {
            continue;
        }
        firstTrackOfRole[role] = document.tracks.size();
        for (size_t n = 0; n < count->second; ++n) {
            LiveSetAudioTrack track;
            track.name = n == 0 ? stemRoleTrackName(role) : text("%1 %2").arg(stemRoleTrackName(role)).arg(n + 1);
            track.colorIndex = stemRoleColorIndex(role);
            document.tracks.push_back(std::move(track));
        }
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
                document.tracks[firstTrackOfRole.at(role) + n].clips.push_back(std::move(clip));
            }
        }

        const double length = songLengthBeats(song, inspected, tempo, meter);
        const double bars = std::max(1.0, std::ceil(length / meter.barBeats() - 1e-9));
        if (spec.markerMode != MarkerMode::off) {
            document.locators.push_back({ start, songName(song, index) });
            // Without the guide's analysis the song's own sections are spread over its bars: the
            // fallback a team moves into place, better than none. The first starts with the song.
            const qsizetype sections = song.sections.size();
            double lastBar = 0;
            for (qsizetype k = 1; k < sections; ++k) {
                const double bar = std::floor(static_cast<double>(k) * bars / static_cast<double>(sections));
                if (bar <= lastBar || song.sections[k].trimmed().isEmpty()) {
                    continue;
                }
                lastBar = bar;
                document.locators.push_back({ start + bar * meter.barBeats(), song.sections[k].trimmed() });
            }
        }
        start += (bars + barsBetweenSongs) * meter.barBeats();
    }
    if (document.tempoChanges.empty()) {
        document.tempoChanges.push_back({ 0, defaultTempo });
        document.meterChanges.push_back({ 0, 4, 4 });
    }
    return document;
}

BuildOutcome buildProject(const GenerationSpec& spec, const BuildReporter& reporter, int songsReported)
{
    const auto stopped = [&] { return reporter.shouldStop && reporter.shouldStop(); };
    const auto progress = [&](const QString& label, const QJsonObject& data) {
        if (reporter.progress) {
            reporter.progress(label, data);
        }
    };
    const auto log = [&](const QString& message, const QJsonObject& data) {
        if (reporter.log) {
            reporter.log(message, data);
        }
    };
    BuildOutcome outcome;
    const size_t songCount = spec.songs.size();

    // The user's template is read before anything else: one that cannot be used ends the build with
    // its own code, and nothing is written.
    std::optional<LoadedTemplate> customTemplate;
    if (spec.customTemplate.isCustom()) {
        auto loaded = loadTemplate(spec.customTemplate, spec.target);
        if (const TemplateFailure* failure = std::get_if<TemplateFailure>(&loaded)) {
            outcome.failureCode = failure->code;
            outcome.failureMessage = failure->message;
            outcome.failureDetails = failure->details;
            return outcome;
        }
        customTemplate = std::move(std::get<LoadedTemplate>(loaded));
    }

    std::vector<InspectedSong> inspected;
    QJsonArray issues;
    QJsonArray songsWithoutStems;
    QStringList guideFallbackSongs;
    int songsMatched = 0;
    int droppedStems = 0;
    for (size_t index = 0; index < songCount; ++index) {
        if (stopped()) {
            outcome.kind = BuildOutcome::Kind::stopped;
            return outcome;
        }
        const SongSpec& song = spec.songs[index];
        const bool report = static_cast<int>(index) >= songsReported;
        // The label names no song: a title is free text and must not steer the app's stage words.
        if (report) {
            progress(text("Matching stems: song %1 of %2").arg(index + 1).arg(songCount), songData(index, song));
        }
        inspected.push_back(inspectSong(song));
        const InspectedSong& stems = inspected.back();
        const bool matched = !stems.readable.empty();
        songsMatched += matched ? 1 : 0;
        droppedStems += static_cast<int>(stems.unreadable.size());
        for (const InspectedStem& stem : stems.unreadable) {
            issues.append(QJsonObject { { text("reason"), text("unreadable_stem") }, { text("song"), song.title },
                { text("stem_path"), stem.path }, { text("message"), stem.info.problem } });
        }
        if (!matched && spec.stemsWanted) {
            songsWithoutStems.append(song.title);
            issues.append(QJsonObject { { text("reason"), text("no_audio_files") }, { text("song"), song.title } });
        }
        if (hasGuide(stems)) {
            guideFallbackSongs.append(song.title);
        }
        if (!report) {
            continue;
        }
        QJsonObject data = songData(index, song);
        for (const InspectedStem& stem : stems.unreadable) {
            QJsonObject warning = data;
            warning.insert(text("stream"), text("stderr"));
            warning.insert(text("stem_path"), stem.path);
            log(text("Left out %1 of %2: %3").arg(QFileInfo(stem.path).fileName(), song.title, stem.info.problem),
                warning);
        }
        if (matched) {
            QStringList names;
            for (const InspectedStem& stem : stems.readable) {
                names.append(QFileInfo(stem.path).fileName());
            }
            log(text("Stems for %1: %2").arg(song.title, names.join(text(", "))), data);
        } else if (spec.stemsWanted) {
            QJsonObject warning = data;
            warning.insert(text("stream"), text("stderr"));
            log(song.stemsFolder.isEmpty() ? text("No stems found for %1").arg(song.title)
                                           : text("No stems found for %1 in %2").arg(song.title, song.stemsFolder),
                warning);
        }
        if (hasGuide(stems)) {
            QJsonObject notice = data;
            notice.insert(text("reason"), text("guide_analysis_dependency_unavailable"));
            log(text("Guide section detection is not available in this engine: %1 keeps the sections it was given")
                    .arg(song.title),
                notice);
        }
        if (reporter.songDone) {
            reporter.songDone(matched);
        }
    }

    const QString name = projectFileName(spec.projectName);
    outcome.projectFolder = QDir(spec.outputDir).filePath(name + text(" Project"));
    outcome.setPath = QDir(outcome.projectFolder).filePath(name + text(".als"));

    progress(text("Timeline: tempo, meter and locators for each song"), {});
    LiveSetDocument document = customTemplate
        ? layOutSet(withTemplateDefaults(spec, *customTemplate), inspected, outcome.projectFolder)
        : layOutSet(spec, inspected, outcome.projectFolder);
    if (customTemplate) {
        document.version = customTemplate->version; // the set is in the template's Live version
    }
    int clips = 0;
    int tracksWired = 0;
    for (const LiveSetAudioTrack& track : document.tracks) {
        clips += static_cast<int>(track.clips.size());
        tracksWired += track.clips.empty() ? 0 : 1;
    }
    progress(text("Wiring %1 stems into %2 audio tracks").arg(clips).arg(tracksWired),
        { { text("tracks_wired"), tracksWired } });
    if (stopped()) {
        outcome.kind = BuildOutcome::Kind::stopped;
        return outcome;
    }

    progress(text("Writing %1.als").arg(name), { { text("output_path"), outcome.setPath } });
    const auto fail = [&](const char* code, const QString& message, QJsonObject details) {
        outcome.kind = BuildOutcome::Kind::failed;
        outcome.failureCode = text(code);
        outcome.failureMessage = message;
        outcome.failureDetails = std::move(details);
        return outcome;
    };
    // Inside a template the set is made in memory first, so that a template with no place for the
    // stems fails before anything is written.
    std::optional<QByteArray> templateSet;
    TemplateBuildReport templateReport;
    if (customTemplate) {
        std::variant<QByteArray, TemplateFailure> built;
        try {
            built = buildInsideTemplate(std::move(*customTemplate), document, layoutTrackRoles(document, inspected),
                outcome.projectFolder, templateReport);
        } catch (const LiveSetError& error) {
            return fail("template_generation_failed", QString::fromStdString(error.what()), {});
        }
        if (const TemplateFailure* failure = std::get_if<TemplateFailure>(&built)) {
            fail("", failure->message, failure->details);
            outcome.failureCode = failure->code;
            return outcome;
        }
        templateSet = std::move(std::get<QByteArray>(built));
    }
    if (!QDir().mkpath(outcome.projectFolder)) {
        return fail("output_folder_unwritable", text("The output folder cannot be written."),
            { { text("output_path"), spec.outputDir } });
    }
    try {
        if (templateSet) {
            writeNewLiveSetFile(liveSetGzip(*templateSet), outcome.setPath);
        } else {
            LiveSetWriter::writeFile(document, outcome.setPath);
        }
    } catch (const LiveSetError& error) {
        if (error.kind == LiveSetError::Kind::exists) {
            return fail("project_exists",
                text("A project named \u201c%1\u201d is already in the output folder. It was left as it is.").arg(name),
                { { text("output_path"), spec.outputDir }, { text("project_folder"), outcome.projectFolder } });
        }
        return fail("output_folder_unwritable",
            text("The output folder cannot be written: %1").arg(QString::fromStdString(error.what())),
            { { text("output_path"), spec.outputDir } });
    }

    QJsonObject warnings { { text("warning_count"), static_cast<qint64>(issues.size()) }, { text("issues"), issues },
        { text("songs_without_stems"), songsWithoutStems } };
    QStringList notes;
    if (droppedStems > 0) {
        QStringList names;
        for (const QJsonValue& issue : issues) {
            if (issue.toObject().value(text("reason")).toString() == text("unreadable_stem")) {
                names.append(text("%1 (%2)").arg(QFileInfo(issue.toObject().value(text("stem_path")).toString()).fileName(),
                    issue.toObject().value(text("song")).toString()));
            }
        }
        notes.append(text("Stems that could not be read were left out: %1.").arg(names.join(text(", "))));
    }
    if (!songsWithoutStems.isEmpty()) {
        QStringList titles;
        for (const QJsonValue& title : songsWithoutStems) {
            titles.append(title.toString());
        }
        notes.append(text("Songs without stems: %1.").arg(titles.join(text(", "))));
    }
    if (!notes.isEmpty()) {
        warnings.insert(text("message"), notes.join(QLatin1Char(' ')));
    }
    QJsonObject cues { { text("songs_total"), static_cast<qint64>(songCount) }, { text("tracks_wired"), tracksWired },
        { text("clips_placed"), clips }, { text("dropped_stems"), droppedStems },
        { text("locators"), static_cast<qint64>(document.locators.size()) },
        { text("marker_mode"), markerModeName(spec.markerMode) },
        { text("stems_summary"),
            QJsonObject { { text("songs_total"), static_cast<qint64>(songCount) },
                { text("songs_matched"), songsMatched } } },
        { text("generation_warnings"), warnings } };
    if (templateSet) {
        // Stems on the template's own tracks, and on the tracks added for roles it lacked.
        cues.insert(text("tracks_wired"), templateReport.tracksUsed);
        cues.insert(text("dynamic_tracks_created"), static_cast<qint64>(templateReport.tracksAdded.size()));
        cues.insert(text("template_tracks_kept"), templateReport.tracksKept);
    }
    if (!guideFallbackSongs.isEmpty()) {
        cues.insert(text("section_source"), text("fallback"));
        cues.insert(text("fallback_reason"), text("guide_analysis_dependency_unavailable"));
    }
    outcome.kind = BuildOutcome::Kind::completed;
    outcome.result = { { text("output_als"), outcome.setPath }, { text("project_folder"), outcome.projectFolder },
        { text("project_name"), spec.projectName }, { text("song_count"), static_cast<qint64>(songCount) },
        { text("success"), true }, { text("cues_summary"), cues },
        { text("target_ableton_version"), liveVersionName(document.version) } };
    if (templateSet) {
        outcome.result.insert(text("template_ableton_version"), liveVersionName(document.version));
        outcome.result.insert(text("template_source_name"), QFileInfo(spec.customTemplate.alsPath).fileName());
        QString line = text("Built inside your template %1: its %2 tracks kept, stems on %3 of them")
                           .arg(QFileInfo(spec.customTemplate.alsPath).fileName())
                           .arg(templateReport.tracksKept)
                           .arg(templateReport.tracksUsed);
        if (!templateReport.tracksAdded.isEmpty()) {
            line += text(", tracks added: %1").arg(templateReport.tracksAdded.join(text(", ")));
        }
        log(line, { { text("template_id"), spec.customTemplate.templateID } });
        if (!templateReport.clipsReplaced.isEmpty()) {
            log(text("The template's own clips on %1 gave way to the set's stems")
                    .arg(templateReport.clipsReplaced.join(text(", "))),
                {});
        }
    }
    return outcome;
}

} // namespace cvl::helper
