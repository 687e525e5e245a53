#include "ui/generate/GenerateTemplateCard.h"

#include "ui/generate/GenerateGenerationFlow.h"
#include "ui/generate/GenerateViewEnvironment.h"

#include "services/L10n.h"
#include "state/CorvaluneAppState.h"
#include "state/FriendlyMessage.h"
#include "templates/CTEngineWording.h"
#include "templates/TemplateBookmarkManager.h"

#include "support/async/PostTask.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <exception>

using namespace Qt::Literals::StringLiterals;

GenerateTemplateCard::GenerateTemplateCard(
    TemplateBookmarkManager& templates, GenerateGenerationFlow& flow, CorvaluneAppState& app, QObject* parent)
    : QObject(parent)
    , m_templates(templates)
    , m_flow(flow)
    , m_app(app)
{
    connect(&m_templates, &TemplateBookmarkManager::selectionChanged, this, &GenerateTemplateCard::changed);
    connect(&m_templates, &TemplateBookmarkManager::isPreparingSelectionChanged, this, &GenerateTemplateCard::changed);
    connect(&m_app, &CorvaluneAppState::abletonVersionChanged, this, &GenerateTemplateCard::changed);
}

namespace {

int liveRelease(AbletonVersion version)
{
    return rawValue(version).toInt();
}

} // namespace

std::optional<int> GenerateTemplateCard::templateNeedsLive() const
{
    const TemplateSelectionState& selection = m_templates.selection();
    // While the set is checked again, the earlier answer may no longer hold. Any other state (a
    // failed build's warning included) gives way to what the check read from the set.
    if (!selection.isCustom() || selection.validationState == TemplateValidationState::pending) {
        return std::nullopt;
    }
    const std::optional<TemplateSetupGate::Ahead> check
        = m_flow.templateCheckAhead(selection.templateALSPath.value_or(QString()));
    if (!check || !check->preflight.templateLiveVersion) {
        return std::nullopt;
    }
    const qint64 release = *check->preflight.templateLiveVersion;
    const int target = liveRelease(m_app.abletonVersion());
    // A newer Live opens an older set; only a known release newer than the target is refused.
    if (release <= target || release > liveRelease(AbletonVersion::v12)) {
        return std::nullopt;
    }
    return static_cast<int>(release);
}

QString GenerateTemplateCard::templateMode() const
{
    return m_templates.selection().templateMode == TemplateMode::customCompatible ? u"customCompatible"_s
                                                                                  : u"default"_s;
}

QString GenerateTemplateCard::templateDisplayName() const
{
    const TemplateSelectionState& selection = m_templates.selection();
    // The built-in template's stored name is a fixed English word (it is also its identifier); the
    // screen names it in the user's language.
    if (selection.templateMode == TemplateMode::defaultTemplate) {
        return L10n::string(u"template.default.display_name"_s);
    }
    return selection.templateDisplayName;
}

QString GenerateTemplateCard::templateProjectDir() const
{
    return m_templates.selection().templateProjectDir.value_or(QString());
}

QString GenerateTemplateCard::storedTemplateName() const
{
    return m_templates.storedTemplateName();
}

QString GenerateTemplateCard::templateValidationState() const
{
    if (templateNeedsLive()) {
        return u"warn"_s;
    }
    const auto state = m_templates.selection().validationState;
    if (!state) {
        return QString();
    }
    switch (*state) {
    case TemplateValidationState::pending:
        return u"pending"_s;
    case TemplateValidationState::pass:
        return u"pass"_s;
    case TemplateValidationState::warn:
        return u"warn"_s;
    }
    return QString();
}

QString GenerateTemplateCard::templateValidationSummary() const
{
    const auto& selection = m_templates.selection();
    // A passed check is the app's own words, kept with the selection in the language of the day it
    // passed: worded now, it follows the language the user reads.
    if (const std::optional<int> release = templateNeedsLive()) {
        return FriendlyMessage::templateVersionMessage(
            QFileInfo(selection.templateALSPath.value_or(QString())).fileName(), *release,
            liveRelease(m_app.abletonVersion()))
            .body;
    }
    if (selection.validationState == TemplateValidationState::pass) {
        // "Ready to build" is only true of a template that asks nothing more: one the build will
        // question first (where its stems go, a track's role) says what it will ask.
        // The engine words its questions in English; quoted here, the first is worded as the
        // questions sheet will word it, in the language shown.
        const QStringList ahead = m_flow.templateQuestionsAhead(selection.templateALSPath.value_or(QString()));
        const QString first = ahead.isEmpty() ? QString() : ctLocalizedEngineText(ahead.front());
        if (ahead.size() == 1) {
            return L10n::format(u"generate.template.validation_question"_s, first);
        }
        if (ahead.size() > 1) {
            return L10n::format(u"generate.template.validation_questions"_s, static_cast<qint64>(ahead.size()), first);
        }
        return L10n::string(u"generate.template.validation_ready"_s);
    }
    return selection.validationSummary.value_or(QString());
}

bool GenerateTemplateCard::isPreparingCustomTemplate() const
{
    return m_templates.isPreparingSelection();
}

void GenerateTemplateCard::selectDefaultTemplate()
{
    m_templates.selectDefaultTemplate();
}

void GenerateTemplateCard::requestCustomTemplate()
{
    cvl::postTask(this, [this]() -> QCoro::Task<> { return chooseCustomTemplate(); });
}

QCoro::Task<> GenerateTemplateCard::chooseCustomTemplate()
{
    QPointer<GenerateTemplateCard> self(this);
    TemplateBookmarkManager* templates = &m_templates;
    // The tile takes the user's own template back when one is kept; once it is chosen, the tile
    // (and the card's link) picks another.
    if (!templates->selection().isCustom() && templates->selectStoredTemplate()) {
        templates->recordValidation(
            TemplateValidationState::pending, L10n::string(u"generate.template.validation_pending"_s));
        co_return;
    }
    std::optional<TemplateSelectionState> selection;
    std::exception_ptr failure;
    try {
        selection = co_await templates->chooseTemplateFolder();
    } catch (const TemplateBookmarkManager::SelectionError& error) {
        if (error.errorCase() == TemplateBookmarkManager::SelectionError::Case::multipleAlsFound) {
            if (self) {
                m_templateDisambiguationProjectURL = error.projectURL();
                m_templateDisambiguationCandidates = error.alsCandidates();
                Q_EMIT pickChanged();
            }
            co_return;
        }
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        Q_EMIT failed(generateFailureText(failure));
        co_return;
    }
    if (selection) {
        templates->recordValidation(
            TemplateValidationState::pending, L10n::string(u"generate.template.validation_pending"_s));
    }
}

// ---- The pick among a folder's Live sets -----------------------------------------------------

QCoro::Task<> GenerateTemplateCard::confirmTemplateDisambiguation(QUrl projectURL, QUrl alsURL)
{
    QPointer<GenerateTemplateCard> self(this);
    TemplateBookmarkManager* templates = &m_templates;
    std::exception_ptr failure;
    try {
        co_await templates->stageSelection(projectURL, alsURL);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        Q_EMIT failed(generateFailureText(failure));
        co_return;
    }
    templates->recordValidation(
        TemplateValidationState::pending, L10n::string(u"generate.template.validation_pending"_s));
}

bool GenerateTemplateCard::isShowingTemplateDisambiguation() const
{
    return m_templateDisambiguationProjectURL.has_value() && !m_templateDisambiguationCandidates.empty();
}

void GenerateTemplateCard::setShowingTemplateDisambiguation(bool showing)
{
    if (showing) {
        return;
    }
    m_templateDisambiguationProjectURL.reset();
    m_templateDisambiguationCandidates.clear();
    Q_EMIT pickChanged();
}

void GenerateTemplateCard::chooseTemplateCandidate(const QUrl& alsURL)
{
    if (!m_templateDisambiguationProjectURL) {
        return;
    }
    const QUrl projectURL = *m_templateDisambiguationProjectURL;
    m_templateDisambiguationProjectURL.reset();
    m_templateDisambiguationCandidates.clear();
    Q_EMIT pickChanged();
    cvl::postTask(this,
        [this, projectURL, alsURL]() -> QCoro::Task<> { return confirmTemplateDisambiguation(projectURL, alsURL); });
}

void GenerateTemplateCard::chooseTemplateCandidateAt(int index)
{
    if (index >= 0 && static_cast<size_t>(index) < m_templateDisambiguationCandidates.size()) {
        const QUrl chosen = m_templateDisambiguationCandidates[static_cast<size_t>(index)];
        chooseTemplateCandidate(chosen);
    }
}

QString GenerateTemplateCard::templatePickMessage() const
{
    if (!m_templateDisambiguationProjectURL) {
        return QString();
    }
    const QString folderName = QFileInfo(QDir::cleanPath(m_templateDisambiguationProjectURL->toLocalFile())).fileName();
    return L10n::plural(u"generate.template.multiple_found"_s,
        static_cast<qint64>(m_templateDisambiguationCandidates.size()), folderName);
}

QStringList GenerateTemplateCard::templateCandidateNames() const
{
    QStringList names;
    for (const QUrl& url : m_templateDisambiguationCandidates) {
        names.append(url.fileName());
    }
    return names;
}

void GenerateTemplateCard::showPick(std::optional<QUrl> projectURL, std::vector<QUrl> candidates)
{
    m_templateDisambiguationProjectURL = std::move(projectURL);
    m_templateDisambiguationCandidates = std::move(candidates);
}
