#include "generation/TemplateSetupGate.h"

#include "support/files/AtomicFile.h"
#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"
#include "support/log/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const cvl::Logger templateAnswersLog(u"TemplateAnswers"_s);

constexpr int templateAnswersFileVersion = 1;

// A fingerprint kept as the preflight gave it: absent stays absent and a null stays a null.
std::optional<CTJSONValue> keptFingerprint(const cvl::json::Object& object, const QString& key)
{
    return object.contains(key) ? std::optional(object.raw(key).as<CTJSONValue>()) : std::nullopt;
}

// A song-structure question the sheet can settle: one option the engine would carry out.
bool hasActionableOption(const CTSongStructureQuestion& question)
{
    return std::any_of(question.options.begin(), question.options.end(), [](const CTSongStructureOption& option) {
        return !option.choice.trimmed().isEmpty() && option.executable && !option.terminal;
    });
}

std::vector<CTSongStructureQuestion> answerableSongQuestions(const CTPreflightResponse& preflight)
{
    std::vector<CTSongStructureQuestion> kept;
    std::copy_if(preflight.songStructureQuestions.begin(), preflight.songStructureQuestions.end(),
        std::back_inserter(kept), hasActionableOption);
    return kept;
}

bool buildsInsideUserTemplate(const EngineGenerationRequestFields& request)
{
    return request.templateStrategy && *request.templateStrategy != u"bundled_default"_s && request.selectedALSPath
        && !request.selectedALSPath->isEmpty();
}

} // namespace

TemplateSetupGate::TemplateSetupGate(PreflightLookup lookup)
    : m_lookup(std::move(lookup))
{
}

const TemplateSetupGate::Remembered* TemplateSetupGate::remembered(const CTPreflightResponse& preflight) const
{
    const auto found = std::find_if(m_remembered.begin(), m_remembered.end(), [&](const Remembered& entry) {
        return entry.templateFingerprint == preflight.templateFingerprint
            && entry.questionSetFingerprint == preflight.questionSetFingerprint
            && entry.songStructureQuestionSetFingerprint == preflight.songStructureQuestionSetFingerprint;
    });
    return found == m_remembered.end() ? nullptr : &*found;
}

TemplateSetupGate::Remembered& TemplateSetupGate::rememberedFor(const CTPreflightResponse& preflight)
{
    // The entry answered last goes to the end, so the limit drops the template versions used least
    // recently.
    if (const Remembered* earlier = remembered(preflight)) {
        const auto at = m_remembered.begin() + (earlier - m_remembered.data());
        std::rotate(at, at + 1, m_remembered.end());
        return m_remembered.back();
    }
    m_remembered.push_back({ preflight.templateFingerprint, preflight.questionSetFingerprint,
        preflight.songStructureQuestionSetFingerprint, std::nullopt, std::nullopt });
    if (m_remembered.size() > rememberedLimit) {
        m_remembered.erase(m_remembered.begin(), m_remembered.end() - rememberedLimit);
    }
    return m_remembered.back();
}

void TemplateSetupGate::setAnswersFile(const QString& path)
{
    m_answersFile = path;
    loadRemembered();
}

void TemplateSetupGate::loadRemembered()
{
    m_remembered.clear();
    if (m_answersFile.isEmpty()) {
        return;
    }
    const cvl::files::FileContent content = cvl::files::readWholeFile(m_answersFile);
    if (content.status != cvl::files::FileContent::Status::read) {
        if (content.status == cvl::files::FileContent::Status::failed) {
            templateAnswersLog.notice(u"The remembered template answers could not be read; asking again."_s)
                .privateField(u"error"_s, content.failure ? content.failure->description() : QString());
        }
        return;
    }
    try {
        const cvl::json::Object root = cvl::json::Value::parse(content.bytes).toObject();
        if (root.get<int>(u"version"_s) != templateAnswersFileVersion) {
            root.fail(u"unknown version"_s);
        }
        const cvl::json::Array entries = root.at(u"entries"_s).toArray();
        std::vector<Remembered> loaded;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const cvl::json::Object entry = entries.at(i).toObject();
            loaded.push_back({ keptFingerprint(entry, u"template_fingerprint"_s),
                keptFingerprint(entry, u"question_set_fingerprint"_s),
                keptFingerprint(entry, u"song_structure_question_set_fingerprint"_s),
                entry.getOptional<CTSetupAnswersEnvelope>(u"setup_answers"_s),
                entry.getOptional<CTSongStructureAnswersEnvelope>(u"song_structure_answers"_s) });
        }
        if (loaded.size() > rememberedLimit) {
            loaded.erase(loaded.begin(), loaded.end() - rememberedLimit);
        }
        m_remembered = std::move(loaded);
    } catch (const cvl::json::DecodingError& error) {
        templateAnswersLog.notice(u"The remembered template answers are damaged; asking again."_s)
            .privateField(u"error"_s, error.message());
    }
}

void TemplateSetupGate::saveRemembered() const
{
    if (m_answersFile.isEmpty()) {
        return;
    }
    QJsonArray entries;
    for (const Remembered& entry : m_remembered) {
        entries.append(cvl::json::ObjectWriter()
                .setOptional(u"template_fingerprint"_s, entry.templateFingerprint)
                .setOptional(u"question_set_fingerprint"_s, entry.questionSetFingerprint)
                .setOptional(u"song_structure_question_set_fingerprint"_s, entry.songStructureQuestionSetFingerprint)
                .setOptional(u"setup_answers"_s, entry.setupAnswers)
                .setOptional(u"song_structure_answers"_s, entry.songStructureAnswers)
                .object());
    }
    const QJsonObject root
        = cvl::json::ObjectWriter().set(u"version"_s, templateAnswersFileVersion).set(u"entries"_s, entries).object();
    const QString folder = QFileInfo(m_answersFile).absolutePath();
    if (!QDir().mkpath(folder)) {
        templateAnswersLog.error(u"The template answers' folder could not be made; they are kept for this run only."_s);
        return;
    }
    if (const auto failure = cvl::files::writeAtomically(m_answersFile, cvl::json::toBytes(root))) {
        templateAnswersLog.error(u"The template answers could not be saved; they are kept for this run only."_s)
            .privateField(u"error"_s, failure->description());
    }
}

TemplateSetupGate::Decision TemplateSetupGate::admit(EngineGenerationRequestFields& request) const
{
    if (!buildsInsideUserTemplate(request) || !m_lookup) {
        return Pass {};
    }
    const std::optional<CTPreflightResponse> preflight = m_lookup(*request.selectedALSPath);
    if (!preflight) {
        return Pass {};
    }
    std::vector<CTSongStructureQuestion> songQuestions = answerableSongQuestions(*preflight);
    const bool needsRoles = !preflight->questions.empty() && !request.setupAnswers;
    const bool needsStructure = !songQuestions.empty() && !request.songStructureAnswers;
    if (!needsRoles && !needsStructure) {
        return Pass {};
    }
    if (const Remembered* earlier = remembered(*preflight);
        earlier && (!needsRoles || earlier->setupAnswers) && (!needsStructure || earlier->songStructureAnswers)) {
        if (needsRoles) {
            request.setupAnswers = earlier->setupAnswers;
        }
        if (needsStructure) {
            request.songStructureAnswers = earlier->songStructureAnswers;
        }
        return Pass {};
    }
    Questions asked;
    asked.preflight = *preflight;
    if (needsRoles) {
        asked.questions = preflight->questions;
    }
    if (needsStructure) {
        asked.songStructureQuestions = std::move(songQuestions);
    }
    return asked;
}

std::optional<TemplateSetupGate::Ahead> TemplateSetupGate::ahead(const QString& alsPath) const
{
    std::optional<CTPreflightResponse> preflight = m_lookup ? m_lookup(alsPath) : std::nullopt;
    if (!preflight) {
        return std::nullopt;
    }
    Ahead result { std::move(*preflight), {} };
    if (const Remembered* earlier = remembered(result.preflight); earlier && earlier->setupAnswers) {
        result.answers = earlier->setupAnswers->answers;
    }
    return result;
}

std::optional<TemplateSetupGate::Refusal> TemplateSetupGate::answer(
    const Questions& asked, const CTSetupGateAnswers& answers, EngineGenerationRequestFields& request)
{
    std::optional<CTSetupAnswersEnvelope> setup;
    if (!asked.questions.empty()) {
        setup = CTSetupAnswersEnvelope::make(
            asked.preflight.templateFingerprint, asked.preflight.questionSetFingerprint, answers.setupAnswers);
        if (!setup) {
            return Refusal { u"ct_setup_answers_envelope_unavailable"_s };
        }
    }
    std::optional<CTSongStructureAnswersEnvelope> structure;
    if (!asked.songStructureQuestions.empty()) {
        structure = CTSongStructureAnswersEnvelope::make(
            asked.preflight.songStructureQuestionSetFingerprint, answers.songStructureAnswers);
        if (!structure) {
            return Refusal { u"ct_song_structure_answers_envelope_unavailable"_s };
        }
    }
    Remembered& entry = rememberedFor(asked.preflight);
    if (setup) {
        entry.setupAnswers = setup;
        request.setupAnswers = std::move(setup);
    }
    if (structure) {
        entry.songStructureAnswers = structure;
        request.songStructureAnswers = std::move(structure);
    }
    saveRemembered();
    return std::nullopt;
}
