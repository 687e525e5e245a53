// The generate screen as the root view builds it: the application's services and the generation
// view model behind the screen's seam.

#include "app/CorvaluneApp.h"

#include "engine/client/TypedEngineClient.h"
#include "generation/GenerationViewModel.h"
#include "services/AdditionalStemsLibrariesManager.h"
#include "services/FileAccessManager.h"
#include "services/OutputPathManager.h"
#include "state/AccountService.h"
#include "state/CorvaluneAppState.h"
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
    environment.fetchPlanSongs = [peers = m_enginePeers, access = m_engineAccess](int port, QString serviceTypeID,
                                     QString planID) -> QCoro::Task<std::vector<EnginePlanSong>> {
        auto client = std::make_shared<TypedEngineClient>(port, access, peers);
        std::vector<EnginePlanSong> songs = co_await client->fetchPlanSongs(serviceTypeID, planID);
        co_return songs;
    };
    environment.defaults = m_defaults;
    environment.bookmarks = m_bookmarks;
    environment.dialogs = m_dialogs;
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
    if (GenerateView* view = takeHeldGenerateView(false, serviceTypeID, planID, owner)) {
        return shown(view);
    }
    return shown(handedToQml(GenerateView::initForServicePlan(
        generateViewEnvironment(), serviceTypeID, planID, planTitle, planDates, planDate, owner)));
}

GenerateView* CorvaluneApp::makeManualGenerateView(QObject* owner)
{
    if (GenerateView* view = existingView(owner)) {
        return view;
    }
    if (GenerateView* view = takeHeldGenerateView(true, QString(), QString(), owner)) {
        return shown(view);
    }
    return shown(handedToQml(GenerateView::initForManualSet(generateViewEnvironment(), owner)));
}

GenerateView* CorvaluneApp::shown(GenerateView* view)
{
    m_shownGenerateView = view;
    return view;
}

GenerateView* CorvaluneApp::takeHeldGenerateView(
    bool manual, const QString& serviceTypeID, const QString& planID, QObject* owner)
{
    GenerateView* held = m_heldGenerateView;
    if (held == nullptr || held->isManualMode() != manual
        || (!manual && (held->serviceTypeID() != serviceTypeID || held->planID() != planID))) {
        return nullptr;
    }
    m_heldGenerateView.clear();
    held->setParent(owner);
    return held;
}

void CorvaluneApp::followScreenForHeldGenerateView()
{
    // Runs before the root view replaces the page (connected first), so the page that is about to
    // go still owns the shown controller and nothing has been deleted yet.
    const Screen& screen = m_appState->navigation().currentScreen();
    if (screen.kind() == Screen::Kind::ctSetupQuestions) {
        if (m_heldGenerateView == nullptr && m_shownGenerateView != nullptr
            && m_shownGenerateView->parent() != this) {
            m_heldGenerateView = m_shownGenerateView.data();
            m_heldGenerateView->setParent(this);
        }
        return;
    }
    GenerateView* held = m_heldGenerateView;
    if (held == nullptr) {
        return;
    }
    const bool backToIt = held->isManualMode()
        ? screen.kind() == Screen::Kind::manualSetBuilder
        : screen.kind() == Screen::Kind::generate && screen.serviceTypeID() == held->serviceTypeID()
            && screen.planID() == held->planID();
    if (!backToIt) {
        m_heldGenerateView.clear();
        held->deleteLater();
    }
}
