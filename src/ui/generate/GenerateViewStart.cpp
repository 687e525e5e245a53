// Starting a generation: the options captured at the start, the plan start with its guards,
// folder access, sandbox tokens, template and request, the hand-off of a hand-entered set, and
// the search roots.

#include "ui/generate/GenerateView.h"

#include "discovery/KeyTransposition.h"
#include "engine/client/EngineTransportFailure.h"
#include "generation/GenerationViewModel.h"
#include "services/AdditionalStemsLibrariesManager.h"
#include "services/FileAccessAuthorizing.h"
#include "services/FolderAccessTokens.h"
#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "services/StemOverrideAccessManager.h"
#include "services/StemsPathManager.h"
#include "state/EngineErrorText.h"
#include "templates/TemplateBookmarkManager.h"

#include "support/async/PostTask.h"

#include <QDir>
#include <QScopeGuard>

using namespace Qt::Literals::StringLiterals;

// ---- Search roots ----------------------------------------------------------------------------

QStringList GenerateView::stemSearchRoots()
{
    return GenerateSearchRoots::begin(m_environment);
}

void GenerateView::endSearchRootAccess()
{
    GenerateSearchRoots::end(m_environment);
}

// ---- Start -----------------------------------------------------------------------------------

void GenerateView::startGeneration()
{
    // One start at a time, from the first press on: a second press while folder access is still
    // being prepared would otherwise start a second generation.
    if (m_isStartingGeneration) {
        return;
    }
    m_isStartingGeneration = true;
    Q_EMIT primaryActionChanged();
    cvl::postTask(this, [this]() -> QCoro::Task<> {
        // The marker mode and the guide language are fixed now; everything else is read when the
        // start runs.
        std::optional<QString> locator = locatorMode(m_options->markerMode());
        QString language = rawValue(m_options->guideLanguage());
        cvl::postTask(this, [this, locator, language]() -> QCoro::Task<> { return runStart(locator, language); });
        co_return;
    });
}

QCoro::Task<> GenerateView::runStart(std::optional<QString> locator, QString language)
{
    QPointer<GenerateView> self(this);
    GenerateStartOptions options;
    options.includeStems = m_options->includeStems();
    options.useWhisperLabels = m_options->useWhisperLabels();
    options.locatorMode = std::move(locator);
    options.guideLanguage = std::move(language);
    options.projectName = GenerationViewModel::composeProjectName(m_planTitle, planDates());
    co_await m_mode->start(std::move(options));
    if (self) {
        m_isStartingGeneration = false;
        ++m_finishedStartCount;
        Q_EMIT primaryActionChanged();
    }
}
