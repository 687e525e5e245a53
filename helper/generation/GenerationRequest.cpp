#include "helper/generation/GenerationRequest.h"

#include "helper/generation/TemplateBuild.h"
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

namespace cvl::helper {

namespace {

QString text(const char* literal)
{
    return QString::fromUtf8(literal);
}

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
    return requested && requested->trimmed().toLower() == text("live_11") ? LiveVersion::live11 : LiveVersion::live12;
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
            song.stemsSource = text("confirmed");
            return;
        }
    }
    if (songFolder && !songFolder->trimmed().isEmpty()) {
        song.stemsFolder = *songFolder;
        song.stemFiles = audioFilesOf(*songFolder);
        song.stemsSource = song.stemFiles.isEmpty() ? QString() : text("song_folder");
        return;
    }
    const QString folder = libraryFolderFor(song.title, libraries);
    if (!folder.isEmpty()) {
        song.stemsFolder = folder;
        song.stemFiles = audioFilesOf(folder);
        song.stemsSource = song.stemFiles.isEmpty() ? QString() : text("library");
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
        for (const QJsonValue& answer : json.value(text("answers")).toArray()) {
            const QJsonObject object = answer.toObject();
            out.append(object.value(text("id")).toString() + QLatin1Char('=')
                + object.value(text("choice")).toString());
        }
    }
    return out;
}

RequestRefusal invalid(const QString& message)
{
    return { 400, text("invalid_request"), message, {} };
}

std::optional<RequestRefusal> checkOutputFolder(const QString& folder)
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        return RequestRefusal { 422, text("output_folder_invalid"), text("The output folder must be an absolute path."),
            {} };
    }
    return std::nullopt;
}

std::variant<GenerationRequestReading, RequestRefusal> readPlanRequest(const QJsonObject& body, const PlanLookup& plans)
{
    const EngineGenerationRequest request = cvl::json::decode<EngineGenerationRequest>(QJsonValue(body));
    if (auto refusal = checkOutputFolder(request.outputPath)) {
        return *refusal;
    }
    PlanContent plan;
    try {
        plan = plans(request.serviceTypeID, request.planID);
    } catch (const RequestRefusalError& error) {
        return error.refusal;
    }
    if (plan.songs.empty()) {
        return RequestRefusal { 422, text("plan_has_no_songs"), text("This plan has no songs to build."), {} };
    }
    GenerationRequestReading reading;
    GenerationSpec& spec = reading.spec;
    spec.source = text("plan");
    spec.serviceTypeID = request.serviceTypeID;
    spec.planID = request.planID;
    spec.outputDir = request.outputPath;
    // The app names the project; a request without a name takes the plan's, or a plain one.
    spec.projectName = request.projectName && !request.projectName->trimmed().isEmpty() ? *request.projectName
        : !plan.title.trimmed().isEmpty()                                                 ? plan.title
                                                                                          : text("Service Plan");
    spec.idempotencyKey = request.idempotencyKey.value_or(QString());
    spec.target = targetVersion(request.targetAbletonVersion);
    spec.markerMode = markerMode(request.locatorMode);
    spec.stemsWanted = request.options.includeStems;
    spec.songStructureAnswers = answersOf(request.songStructureAnswers);
    spec.customTemplate = templateChoiceOf(request);
    reading.allowPartialStems = request.allowPartialStems.value_or(false);
    const QStringList roots = libraries(request.stemsPath, request.stemsRoots);
    for (size_t index = 0; index < plan.songs.size(); ++index) {
        const EnginePlanSong& source = plan.songs[index];
        SongSpec song;
        song.title = source.title;
        song.key = source.key;
        song.bpm = source.bpm.value_or(0);
        song.timeSignature = source.timeSignature.value_or(QString());
        song.sections = source.sections ? QStringList(source.sections->begin(), source.sections->end()) : QStringList();
        song.lengthSeconds = source.length.value_or(0);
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
    return reading;
}

std::variant<GenerationRequestReading, RequestRefusal> readManualRequest(const QJsonObject& body)
{
    const EngineManualGenerationRequest request
        = cvl::json::decode<EngineManualGenerationRequest>(QJsonValue(body));
    if (auto refusal = checkOutputFolder(request.outputDir)) {
        return *refusal;
    }
    if (request.songs.empty()) {
        return RequestRefusal { 422, text("invalid_request"), text("The set list has no songs."), {} };
    }
    GenerationRequestReading reading;
    GenerationSpec& spec = reading.spec;
    spec.source = text("manual");
    spec.outputDir = request.outputDir;
    spec.projectName = request.projectName;
    spec.idempotencyKey = request.idempotencyKey.value_or(QString());
    spec.target = targetVersion(request.targetAbletonVersion);
    spec.markerMode = markerMode(request.locatorMode);
    spec.songStructureAnswers = answersOf(request.songStructureAnswers);
    spec.customTemplate = templateChoiceOf(request);
    reading.allowPartialStems = request.allowPartialStems.value_or(false);
    const QStringList roots = libraries(request.stemsDir, request.stemsRoots);
    for (size_t index = 0; index < request.songs.size(); ++index) {
        const ManualSongPayload& source = request.songs[index];
        SongSpec song;
        song.title = source.title;
        song.key = source.key;
        song.bpm = source.bpm;
        song.timeSignature = source.timeSignature;
        song.sections = QStringList(source.sections.begin(), source.sections.end());
        song.lengthSeconds = source.length;
        chooseStems(song, static_cast<qint64>(index), source.stemOverride, request.confirmedStemMatches, roots);
        spec.songs.push_back(std::move(song));
    }
    return reading;
}

} // namespace

QJsonObject RequestRefusal::toJson() const
{
    QJsonObject body { { text("code"), code }, { text("message"), message } };
    if (!details.isEmpty()) {
        body.insert(text("details"), details);
    }
    return body;
}

QString libraryFolderFor(const QString& title, const QStringList& libraries)
{
    const QString wanted = comparable(title);
    if (wanted.isEmpty()) {
        return {};
    }
    for (const QString& library : libraries) {
        const int depth = QDir::cleanPath(library).count(QLatin1Char('/'));
        QDirIterator folders(library, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (folders.hasNext()) {
            const QString folder = folders.next();
            if (QDir::cleanPath(folder).count(QLatin1Char('/')) - depth > 3) {
                continue;
            }
            if (comparable(QFileInfo(folder).fileName()) == wanted) {
                return folder;
            }
        }
    }
    return {};
}

std::variant<GenerationRequestReading, RequestRefusal> readGenerationRequest(
    const QByteArray& body, const PlanLookup& plans)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return invalid(text("The request body is not a JSON object."));
    }
    const QJsonObject object = document.object();
    try {
        if (object.contains(text("plan_id"))) {
            return readPlanRequest(object, plans);
        }
        return readManualRequest(object);
    } catch (const cvl::json::DecodingError& failure) {
        return invalid(text("The request could not be read: %1").arg(failure.pathString().isEmpty()
                ? failure.debugDescription()
                : failure.pathString() + text(": ") + failure.debugDescription()));
    }
}

std::optional<RequestRefusal> partialStemsRefusal(const GenerationSpec& spec)
{
    if (!spec.stemsWanted) {
        return std::nullopt;
    }
    QJsonObject details;
    int missing = 0;
    for (const SongSpec& song : spec.songs) {
        if (song.stemFiles.isEmpty()) {
            details.insert(text("skipped_song_") + QString::number(++missing), song.title);
        }
    }
    if (missing == 0) {
        return std::nullopt;
    }
    return RequestRefusal { 422, text("partial_stems_confirmation_required"),
        text("Some songs have no stems.\n\nNo stems were found for %1 of %2 songs. Continue without them?")
            .arg(missing)
            .arg(spec.songs.size()),
        details };
}

} // namespace cvl::helper
