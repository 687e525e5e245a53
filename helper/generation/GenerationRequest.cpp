#include "helper/generation/GenerationRequest.h"

#include "helper/generation/TemplateBuild.h"
#include "helper/liveset/LiveSetRelease.h"
#include "helper/stems/SongFolderAudio.h"

#include "protocol/EngineGenerationRequest.h"
#include "protocol/EngineManualGenerationRequest.h"
#include "support/json/DecodingError.h"
#include "support/json/JsonDecoder.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFileInfo>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// Letter case, accents and everything but letters and digits left out, so that a folder called
// "Amazing Grace (My Chains Are Gone)" or "amazing_grace" is found for a song of that title.
QString comparable(const QString& name)
{
    const QString decomposed = name.normalized(QString::NormalizationForm_KD).toCaseFolded();
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.isLetterOrNumber()) {
            out.append(c);
        }
    }
    return out;
}

LiveVersion targetVersion(const std::optional<QString>& requested)
{
    return liveVersionFromName(requested ? requested->trimmed().toLower() : QString()).value_or(LiveVersion::live12);
}

int targetRelease(const std::optional<QString>& requested)
{
    return liveMajorNumber(targetVersion(requested));
}

MarkerMode markerMode(const std::optional<QString>& locatorMode)
{
    return locatorMode ? markerModeFromName(locatorMode->trimmed().toLower()) : MarkerMode::regular;
}

QStringList audioFilesOf(const QString& folder)
{
    QStringList out;
    for (const QString& file : audioFilesInSongFolder(folder)) {
        out.append(file);
    }
    return out;
}

// The stems of the song at `index`: the files the user confirmed for it, else the folder chosen
// for it, else a folder named after it in the libraries.
void chooseStems(SongSpec& song, qint64 index, const std::optional<QString>& songFolder,
    const std::optional<std::vector<StemMatchEntry>>& confirmed, const QStringList& libraries)
{
    if (confirmed) {
        for (const StemMatchEntry& entry : *confirmed) {
            if (entry.targetSongIndex == index && entry.action != StemMatchEntry::skip
                && QFileInfo(entry.stemPath).isFile() && !song.stemFiles.contains(entry.stemPath)) {
                song.stemFiles.append(QFileInfo(entry.stemPath).absoluteFilePath());
            }
        }
        if (!song.stemFiles.isEmpty()) {
            song.stemsSource = u"confirmed"_s;
            return;
        }
    }
    if (songFolder && !songFolder->trimmed().isEmpty()) {
        song.stemsFolder = *songFolder;
        song.stemFiles = audioFilesOf(*songFolder);
        song.stemsSource = song.stemFiles.isEmpty() ? QString() : u"song_folder"_s;
        return;
    }
    const QString folder = libraryFolderFor(song.title, libraries);
    if (!folder.isEmpty()) {
        song.stemsFolder = folder;
        song.stemFiles = audioFilesOf(folder);
        song.stemsSource = song.stemFiles.isEmpty() ? QString() : u"library"_s;
    }
}

QStringList libraries(const std::optional<QString>& library, const std::optional<std::vector<QString>>& roots)
{
    QStringList out;
    if (library && !library->isEmpty()) {
        out.append(*library);
    }
    if (roots) {
        for (const QString& root : *roots) {
            if (!root.isEmpty() && !out.contains(root)) {
                out.append(root);
            }
        }
    }
    return out;
}

QStringList answersOf(const std::optional<CTSongStructureAnswersEnvelope>& envelope)
{
    QStringList out;
    if (envelope) {
        const QJsonObject json = envelope->toJson();
        for (const QJsonValue& answer : json.value(u"answers"_s).toArray()) {
            const QJsonObject object = answer.toObject();
            out.append(object.value(u"id"_s).toString() + QLatin1Char('=')
                + object.value(u"choice"_s).toString());
        }
    }
    return out;
}

// The app names each song to shift by its title, trimmed. A shift Live cannot make (beyond four
// octaves either way) is left out rather than clamped to another key.
void applyTranspositions(std::vector<SongSpec>& songs, const std::optional<std::map<QString, qint64>>& semitones)
{
    if (!semitones) {
        return;
    }
    constexpr qint64 liveRange = 48;
    for (SongSpec& song : songs) {
        const auto found = semitones->find(song.title.trimmed());
        if (found != semitones->end() && found->second >= -liveRange && found->second <= liveRange) {
            song.transposeSemitones = static_cast<int>(found->second);
        }
    }
}

EngineFailure invalid(const QString& message)
{
    return { 400, u"invalid_request"_s, message, {} };
}

std::optional<EngineFailure> checkOutputFolder(const QString& folder)
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        return EngineFailure { 422, u"output_folder_invalid"_s, u"The output folder must be an absolute path."_s, {} };
    }
    return std::nullopt;
}

// A song as a request names it, before its stems are chosen.
SongSpec namedSong(QString title, QString key, double bpm, QString timeSignature, QStringList sections,
    qint64 lengthSeconds)
{
    SongSpec song;
    song.title = std::move(title);
    song.key = std::move(key);
    song.bpm = bpm;
    song.timeSignature = std::move(timeSignature);
    song.sections = std::move(sections);
    song.lengthSeconds = lengthSeconds;
    return song;
}

// A reading of a plan's request or a set list's (`source`), with what both say alike: the output
// folder and project, the idempotency key, Live, markers, guide language, answers and template, and
// whether stems may be missing.
template <typename Request>
GenerationRequestReading sharedFields(const Request& request, const QString& source, const QString& outputDir,
    const QString& projectName)
{
    GenerationRequestReading reading;
    BuildPlan& spec = reading.spec;
    spec.source = source;
    spec.outputDir = outputDir;
    spec.projectName = projectName;
    spec.idempotencyKey = request.idempotencyKey.value_or(QString());
    spec.target = targetVersion(request.targetAbletonVersion);
    spec.targetRelease = targetRelease(request.targetAbletonVersion);
    spec.markerMode = markerMode(request.locatorMode);
    spec.guideLanguage = request.guideLanguage.value_or(spec.guideLanguage);
    spec.songStructureAnswers = answersOf(request.songStructureAnswers);
    spec.customTemplate = templateChoiceOf(request);
    reading.allowPartialStems = request.allowPartialStems.value_or(false);
    return reading;
}

OrFailure<GenerationRequestReading> readPlanRequest(const QJsonObject& body, const PlanLookup& plans)
{
    const EngineGenerationRequest request = cvl::json::decode<EngineGenerationRequest>(QJsonValue(body));
    if (auto refusal = checkOutputFolder(request.outputPath)) {
        return *refusal;
    }
    PlanContent plan;
    try {
        plan = plans(request.serviceTypeID, request.planID);
    } catch (const EngineFailure& failure) {
        return failure;
    }
    if (plan.songs.empty()) {
        return EngineFailure { 422, u"plan_has_no_songs"_s, u"This plan has no songs to build."_s, {} };
    }
    // The app names the project; a request without a name takes the plan's, or a plain one.
    const QString projectName = request.projectName && !request.projectName->trimmed().isEmpty()
        ? *request.projectName
        : !plan.title.trimmed().isEmpty() ? plan.title
                                          : u"Service Plan"_s;
    GenerationRequestReading reading = sharedFields(request, u"plan"_s, request.outputPath, projectName);
    BuildPlan& spec = reading.spec;
    spec.serviceTypeID = request.serviceTypeID;
    spec.planID = request.planID;
    spec.labelSource = request.projectLabelSource.value_or(spec.labelSource);
    spec.stemsWanted = request.options.includeStems;
    const QStringList roots = libraries(request.stemsPath, request.stemsRoots);
    for (size_t index = 0; index < plan.songs.size(); ++index) {
        const EnginePlanSong& source = plan.songs[index];
        SongSpec song = namedSong(source.title, source.key, source.bpm.value_or(0),
            source.timeSignature.value_or(QString()),
            source.sections ? QStringList(source.sections->begin(), source.sections->end()) : QStringList(),
            source.length.value_or(0));
        std::optional<QString> folder;
        // The app names a plan's songs by their place in the plan.
        if (request.songs) {
            for (const PCOSongOverride& override : *request.songs) {
                if (override.index != static_cast<qint64>(index)) {
                    continue;
                }
                if (override.keyOverride && !override.keyOverride->trimmed().isEmpty()) {
                    song.key = *override.keyOverride;
                }
                if (override.bpmOverride && *override.bpmOverride > 0) {
                    song.bpm = *override.bpmOverride;
                }
                if (override.timeSignatureOverride && !override.timeSignatureOverride->trimmed().isEmpty()) {
                    song.timeSignature = *override.timeSignatureOverride;
                }
                folder = override.stemOverride;
            }
        }
        if (spec.stemsWanted) {
            chooseStems(song, static_cast<qint64>(index), folder, request.confirmedStemMatches, roots);
        }
        spec.songs.push_back(std::move(song));
    }
    applyTranspositions(spec.songs, request.transposeSemitones);
    return reading;
}

OrFailure<GenerationRequestReading> readManualRequest(const QJsonObject& body)
{
    const EngineManualGenerationRequest request
        = cvl::json::decode<EngineManualGenerationRequest>(QJsonValue(body));
    if (auto refusal = checkOutputFolder(request.outputDir)) {
        return *refusal;
    }
    if (request.songs.empty()) {
        return EngineFailure { 422, u"invalid_request"_s, u"The set list has no songs."_s, {} };
    }
    GenerationRequestReading reading = sharedFields(request, u"manual"_s, request.outputDir, request.projectName);
    BuildPlan& spec = reading.spec;
    const QStringList roots = libraries(request.stemsDir, request.stemsRoots);
    for (size_t index = 0; index < request.songs.size(); ++index) {
        const ManualSongPayload& source = request.songs[index];
        SongSpec song = namedSong(source.title, source.key, source.bpm, source.timeSignature,
            QStringList(source.sections.begin(), source.sections.end()), source.length);
        chooseStems(song, static_cast<qint64>(index), source.stemOverride, request.confirmedStemMatches, roots);
        spec.songs.push_back(std::move(song));
    }
    applyTranspositions(spec.songs, request.transposeSemitones);
    return reading;
}

} // namespace

QString libraryFolderFor(const QString& title, const QStringList& libraries)
{
    const QString wanted = comparable(title);
    if (wanted.isEmpty()) {
        return {};
    }
    // Only the three levels that can match are listed: the library's whole tree (years of projects,
    // sample packs) would cost seconds for every song, for folders that never count.
    constexpr int deepestLevel = 3;
    for (const QString& library : libraries) {
        struct Pending {
            QString folder;
            int level;
        };
        std::vector<Pending> pending { { library, 0 } };
        while (!pending.empty()) {
            const Pending current = std::move(pending.back());
            pending.pop_back();
            if (current.level > 0 && comparable(QFileInfo(current.folder).fileName()) == wanted) {
                return current.folder;
            }
            if (current.level == deepestLevel) {
                continue;
            }
            // A link to a folder is matched by its name, never entered: a link up the tree is a loop.
            if (current.level > 0 && QFileInfo(current.folder).isSymLink()) {
                continue;
            }
            QDirIterator folders(current.folder, QDir::Dirs | QDir::NoDotAndDotDot);
            std::vector<Pending> children;
            while (folders.hasNext()) {
                children.push_back({ folders.next(), current.level + 1 });
            }
            // Onto the stack reversed, so they are looked at in the order they are listed.
            pending.insert(pending.end(), std::make_move_iterator(children.rbegin()),
                std::make_move_iterator(children.rend()));
        }
    }
    return {};
}

OrFailure<GenerationRequestReading> readGenerationRequest(const QByteArray& body, const PlanLookup& plans)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return invalid(u"The request body is not a JSON object."_s);
    }
    const QJsonObject object = document.object();
    try {
        if (object.contains(u"plan_id"_s)) {
            return readPlanRequest(object, plans);
        }
        return readManualRequest(object);
    } catch (const cvl::json::DecodingError& failure) {
        return invalid(u"The request could not be read: %1"_s.arg(failure.pathString().isEmpty()
                ? failure.debugDescription()
                : failure.pathString() + u": "_s + failure.debugDescription()));
    }
}

std::optional<EngineFailure> partialStemsRefusal(const BuildPlan& spec)
{
    if (!spec.stemsWanted) {
        return std::nullopt;
    }
    QJsonObject details;
    int missing = 0;
    for (const SongSpec& song : spec.songs) {
        if (song.stemFiles.isEmpty()) {
            details.insert(u"skipped_song_"_s + QString::number(++missing), song.title);
        }
    }
    if (missing == 0) {
        return std::nullopt;
    }
    return EngineFailure { 422, u"partial_stems_confirmation_required"_s,
        u"Some songs have no stems.\n\nNo stems were found for %1 of %2 songs. Continue without them?"_s.arg(missing)
            .arg(spec.songs.size()),
        details };
}

} // namespace cvl::helper
