/*
 * Backs the readiness screen by joining a readiness view model and a transport view model and
 * turning the page's actions into calls on them. Both get their clients from one lookup, which is
 * repeated when the engine connections change, and when the app state changes while connections
 * are set. Choosers and the check run as posted coroutines, so the page's call returns before they
 * finish. A folder picked for the check reaches the preview through the stemsPathChanged
 * connection made in the constructor.
 */
#include "ui/playback/PlaybackReadinessView.h"

#include "engine/client/EngineConnections.h"
#include "engine/client/TypedEngineClient.h"
#include "services/SecurityScopedPickers.h"
#include "state/CorvaluneAppState.h"

#include "support/async/PostTask.h"

using namespace Qt::StringLiterals;

namespace {

// Fallback stores shared by the views that were given none of their own. The pointers are not
// owned and stay null until setDefaultPickerStores is called.
struct InstalledPickerStores {
    cvl::UserDefaults* defaults = nullptr;
    cvl::BookmarkBackend* bookmarks = nullptr;
};

InstalledPickerStores& installedPickerStores()
{
    static InstalledPickerStores stores;
    return stores;
}

// The app moves its engine off the default port when another program holds it, so the port comes
// from the app state; before one is handed in the default stands.
PlaybackReadinessView::Clients clientsOf(const EngineConnections* connections, const CorvaluneAppState* appModel)
{
    const int port = appModel != nullptr ? appModel->engine().enginePort() : TypedEngineClient::defaultPort;
    auto client = EngineConnections::clientOf(connections, port);
    // One client serves both roles. The clock is null and the dialogs pointer keeps its null
    // default, so the choosers go on to the window's service.
    return { client, client, nullptr };
}

} // namespace

PlaybackReadinessView::PlaybackReadinessView(QObject* parent)
    : PlaybackReadinessView(clientsOf(nullptr, nullptr), parent)
{
}

PlaybackReadinessView::PlaybackReadinessView(Clients clients, QObject* parent)
    : QObject(parent)
    , m_dialogs(clients.dialogs)
    , m_viewModel(new PlaybackReadinessViewModel(std::move(clients.readiness), this))
    , m_transportViewModel(new PlaybackTransportViewModel(std::move(clients.transport), this, clients.clock))
{
    // The folder chosen for the check is the one the preview plays, until the user gives the
    // preview a folder of its own: nobody is asked for the same folder twice.
    connect(m_viewModel, &PlaybackViewModelCore::stemsPathChanged, this, [this] {
        const QString& chosen = m_viewModel->stemsPath();
        const QString& previewed = m_transportViewModel->stemsPath();
        // The preview follows while it is blank or still equal to the check's last folder. With
        // check and preview both on /a, moving the check to /b moves the preview too; had the user
        // set the preview to /c, it would stay there.
        if (previewed.trimmed().isEmpty() || previewed == m_checkedStemsPath) {
            m_transportViewModel->setStemsPath(chosen);
        }
        // Recorded even when the preview did not follow, so the next comparison is with the
        // check's latest folder.
        m_checkedStemsPath = chosen;
    });
}

PlaybackReadinessView::~PlaybackReadinessView() = default;

void PlaybackReadinessView::setWindowDialogs(cvl::ui::QmlDialogService* dialogs)
{
    if (m_windowDialogs == dialogs) {
        return;
    }
    m_windowDialogs = dialogs;
    Q_EMIT dialogsChanged();
}

// Looked up afresh for each chooser. The window's service is held by a QPointer, so once it is
// destroyed the choice falls through to the cancelling one.
DialogService& PlaybackReadinessView::choosersDialogs()
{
    if (m_dialogs != nullptr) {
        return *m_dialogs;
    }
    if (m_windowDialogs != nullptr) {
        return *m_windowDialogs;
    }
    return m_noDialogs;
}

void PlaybackReadinessView::setPickerStores(cvl::UserDefaults& defaults, cvl::BookmarkBackend& bookmarks)
{
    m_pickerDefaults = &defaults;
    m_pickerBookmarks = &bookmarks;
}

void PlaybackReadinessView::setDefaultPickerStores(cvl::UserDefaults* defaults, cvl::BookmarkBackend* bookmarks)
{
    installedPickerStores() = { defaults, bookmarks };
}

SecurityScopedPickerStores PlaybackReadinessView::pickerStores() const
{
    // Each store falls back on its own, and a store set on this view wins over the installed one.
    cvl::UserDefaults* defaults = m_pickerDefaults != nullptr ? m_pickerDefaults : installedPickerStores().defaults;
    cvl::BookmarkBackend* bookmarks
        = m_pickerBookmarks != nullptr ? m_pickerBookmarks : installedPickerStores().bookmarks;
    // References are formed from both pointers next, so stores must be set or installed before a
    // chooser runs.
    Q_ASSERT(defaults != nullptr && bookmarks != nullptr);
    return { *defaults, *bookmarks };
}

void PlaybackReadinessView::setEngineConnections(EngineConnections* connections)
{
    if (m_engineConnections == connections) {
        return;
    }
    m_engineConnections = connections;
    // The clients are swapped before the signal, so its listeners already find the new ones in
    // use.
    refreshClients();
    Q_EMIT engineConnectionsChanged();
}

void PlaybackReadinessView::setAppModel(CorvaluneAppState* appModel)
{
    if (m_appModel.data() == appModel) {
        return;
    }
    m_appModel = appModel;
    // Without connections the clients given to the constructor stay; an app state alone must not
    // replace them.
    if (m_engineConnections != nullptr) {
        refreshClients();
    }
    Q_EMIT appModelChanged();
}

void PlaybackReadinessView::refreshClients()
{
    const Clients clients = clientsOf(m_engineConnections.data(), appModel());
    m_viewModel->setClient(clients.readiness);
    m_transportViewModel->setClient(clients.transport);
}

CorvaluneAppState* PlaybackReadinessView::appModel() const
{
    return qobject_cast<CorvaluneAppState*>(m_appModel.data());
}

QObject* PlaybackReadinessView::appModelObject() const
{
    return m_appModel.data();
}

void PlaybackReadinessView::setAppModelObject(QObject* appModel)
{
    setAppModel(qobject_cast<CorvaluneAppState*>(appModel));
}

void PlaybackReadinessView::goBack()
{
    if (CorvaluneAppState* state = appModel()) {
        state->navigation().setCurrentScreen(Screen::modePicker());
    }
}

void PlaybackReadinessView::chooseStemsFolder()
{
    auto pick = [this]() -> QCoro::Task<> {
        QPointer<PlaybackReadinessView> self(this);
        const SecurityScopedPickerStores stores = pickerStores();
        const std::optional<QString> path
            = co_await pickSecurityScopedFolder(stores, choosersDialogs(), m_viewModel->stemsPath(), stemsBookmarkKey);
        // The view may be destroyed while the panel is open, so the guard is tested before a
        // member is touched. An empty result leaves the old path standing.
        if (self && path) {
            m_viewModel->setStemsPath(*path);
        }
    };
    cvl::postTask(this, std::move(pick));
}

void PlaybackReadinessView::chooseManifestFile()
{
    auto pick = [this]() -> QCoro::Task<> {
        QPointer<PlaybackReadinessView> self(this);
        QStringList extensions { u"json"_s };
        const SecurityScopedPickerStores stores = pickerStores();
        const std::optional<QString> path = co_await pickSecurityScopedFile(
            stores, choosersDialogs(), std::move(extensions), m_viewModel->manifestPath(), manifestBookmarkKey);
        if (self && path) {
            m_viewModel->setManifestPath(*path);
        }
    };
    cvl::postTask(this, std::move(pick));
}

void PlaybackReadinessView::chooseTransportStemsFolder()
{
    auto pick = [this]() -> QCoro::Task<> {
        QPointer<PlaybackReadinessView> self(this);
        const SecurityScopedPickerStores stores = pickerStores();
        const std::optional<QString> path
            = co_await pickSecurityScopedFolder(
                stores, choosersDialogs(), m_transportViewModel->stemsPath(), transportStemsBookmarkKey);
        // A folder that differs from the check's ends the following set up in the constructor.
        if (self && path) {
            m_transportViewModel->setStemsPath(*path);
        }
    };
    cvl::postTask(this, std::move(pick));
}

void PlaybackReadinessView::applySuggestedGain()
{
    // The transport side takes the gain only when the readiness side reports that it applied one.
    if (m_viewModel->applySafePlaybackGain()) {
        m_transportViewModel->applySafeGain(m_viewModel->result());
    }
}

void PlaybackReadinessView::startReadinessCheck()
{
    // The view model is held by a guarded pointer: the screen may be gone before the task starts.
    QPointer<PlaybackReadinessViewModel> model(m_viewModel);
    auto run = [model]() -> QCoro::Task<> {
        if (model) {
            co_await model->runCheck();
        }
    };
    cvl::postTask(m_viewModel, std::move(run));
}
