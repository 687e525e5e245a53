// The generate screen as the root view builds it: the application's services and the generation
// view model behind the screen's seam.

#include "app/CorvaluneApp.h"

#include "engine/client/TypedEngineClient.h"
#include "generation/GenerationViewModel.h"
#include "services/AdditionalStemsLibrariesManager.h"
#include "services/FileAccessManager.h"
#include "services/OutputPathManager.h"
#include "state/AccountService.h"
#include "ui/generate/GenerateView.h"
#include "ui/generate/GenerationViewModelFlow.h"

#include <QJSEngine>

GenerateViewEnvironment CorvaluneApp::generateViewEnvironment()
{
    if (m_generateFlow == nullptr) {
        std::shared_ptr<AccountService> account = m_account;
        m_generateFlow = new GenerationViewModelFlow(m_generationViewModel,
            [account]() -> std::optional<QString> {
                const auto session = account ? account->loadStoredSession() : std::nullopt;
                return session ? std::optional(session->accessToken) : std::nullopt;
            },
            this);
    }
    GenerateViewEnvironment environment;
    environment.appModel = m_appState;
    environment.outputPathManager = m_outputPathManager;
    environment.templateBookmarkManager = m_templateBookmarkManager;
    environment.stemsPathManager = m_stemsPathManager;
    environment.fileAccessManager = m_fileAccessManager;
    environment.additionalLibrariesManager = m_additionalLibrariesManager;
    environment.generationViewModel = m_generateFlow;
    // A new engine client per load, for the engine's port at that moment.
    environment.fetchPlanSongs = [peers = m_enginePeers](int port, QString serviceTypeID,
                                     QString planID) -> QCoro::Task<std::vector<EnginePlanSong>> {
        auto client = std::make_shared<TypedEngineClient>(port, EngineAccessAuthorizing::shared(), peers);
        std::vector<EnginePlanSong> songs = co_await client->fetchPlanSongs(serviceTypeID, planID);
        co_return songs;
    };
    environment.defaults = m_defaults;
    return environment;
}

namespace {

// The screen's controller made earlier for the same screen item, if any.
GenerateView* existingView(QObject* owner)
{
    return owner ? owner->findChild<GenerateView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

GenerateView* handedToQml(std::unique_ptr<GenerateView> view)
{
    GenerateView* raw = view.release();
    // Its owner (the screen item) deletes it; the QML engine must not collect it.
    QJSEngine::setObjectOwnership(raw, QJSEngine::CppOwnership);
    return raw;
}

} // namespace

GenerateView* CorvaluneApp::makePlanGenerateView(const QString& serviceTypeID, const QString& planID,
    const QString& planTitle, const QString& planDates, const QDateTime& planDate, QObject* owner)
{
    if (GenerateView* view = existingView(owner)) {
        return view;
    }
    return handedToQml(GenerateView::initForServicePlan(
        generateViewEnvironment(), serviceTypeID, planID, planTitle, planDates, planDate, owner));
}

GenerateView* CorvaluneApp::makeManualGenerateView(QObject* owner)
{
    if (GenerateView* view = existingView(owner)) {
        return view;
    }
    return handedToQml(GenerateView::initForManualSet(generateViewEnvironment(), true, owner));
}
