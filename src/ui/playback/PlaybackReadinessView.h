#pragma once

// The playback readiness screen ("Create Playback from Stems"): owns its readiness and transport
// view models for as long as it is shown, and carries the page's actions (back, the folder and
// manifest choosers, applying the suggested gain, starting a check). The preview plays the check's
// stems folder until the user chooses another one for it. A later visit makes a new
// screen with fresh view models; nothing is kept between visits.
//
// The page makes the screen and hands it the app's EngineConnections, whose clients it then goes
// by; until then (and without any) its clients trust no process. Tests and previews hand it clients.

#include "ui/playback/PlaybackReadinessViewModel.h"
#include "ui/playback/PlaybackTransportViewModel.h"

#include "engine/client/EngineConnections.h"
#include "services/DialogService.h"
#include "ui/common/QmlDialogService.h"

#include <QObject>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>

class CorvaluneAppState;
struct SecurityScopedPickerStores;

namespace cvl {
class BookmarkBackend;
class UserDefaults;
} // namespace cvl

class PlaybackReadinessView : public QObject {
    Q_OBJECT
    QML_ELEMENT

    /// The central app state (a CorvaluneAppState); the back button sets its current screen.
    Q_PROPERTY(QObject* appModel READ appModelObject WRITE setAppModelObject NOTIFY appModelChanged)
    /// The app's way to its engine (an EngineConnections); its client on the app state's engine port
    /// (the default one until an app state is handed in) replaces both view models' clients.
    Q_PROPERTY(EngineConnections* engineConnections READ engineConnections WRITE setEngineConnections NOTIFY
            engineConnectionsChanged)
    /// The window's dialog service, which shows the choosers' panels where the clients brought
    /// none. Until one is handed in, a chooser is answered as cancelled (and that is logged).
    Q_PROPERTY(cvl::ui::QmlDialogService* dialogs READ windowDialogs WRITE setWindowDialogs NOTIFY dialogsChanged)
    Q_PROPERTY(PlaybackReadinessViewModel* viewModel READ viewModel CONSTANT)
    Q_PROPERTY(PlaybackTransportViewModel* transportViewModel READ transportViewModel CONSTANT)

public:
    // User-defaults keys of the bookmarks the choosers store (never read back).
    static inline const QString stemsBookmarkKey = QStringLiteral("corvalune.playback.stems.bookmark");
    static inline const QString manifestBookmarkKey = QStringLiteral("corvalune.playback.manifest.bookmark");
    static inline const QString transportStemsBookmarkKey
        = QStringLiteral("corvalune.playback.transport.stems.bookmark");

    struct Clients {
        std::shared_ptr<TypedEngineClienting> readiness;
        std::shared_ptr<PlaybackTransportClienting> transport;
        // Times the following of a playing session (none: the system clock).
        cvl::Clock* clock = nullptr;
        // Shows the choosers' panels; none: the window's, once handed in as `dialogs`. It must
        // outlive the view.
        DialogService* dialogs = nullptr;
    };

    // Clients that trust no process until `engineConnections` is handed in.
    explicit PlaybackReadinessView(QObject* parent = nullptr);
    PlaybackReadinessView(Clients clients, QObject* parent = nullptr);
    ~PlaybackReadinessView() override;

    // Where the choosers remember their picks, and the backend that makes their bookmarks and opens
    // their scopes; both must outlive the view. A view given none (as the screens QML makes) uses
    // the ones the app installed with setDefaultPickerStores.
    void setPickerStores(cvl::UserDefaults& defaults, cvl::BookmarkBackend& bookmarks);
    static void setDefaultPickerStores(cvl::UserDefaults* defaults, cvl::BookmarkBackend* bookmarks);

    [[nodiscard]] EngineConnections* engineConnections() const { return m_engineConnections; }
    [[nodiscard]] cvl::ui::QmlDialogService* windowDialogs() const { return m_windowDialogs; }
    void setWindowDialogs(cvl::ui::QmlDialogService* dialogs);
    void setEngineConnections(EngineConnections* connections);

    [[nodiscard]] CorvaluneAppState* appModel() const;
    void setAppModel(CorvaluneAppState* appModel);
    [[nodiscard]] QObject* appModelObject() const;
    // Anything but the app state is taken as none.
    void setAppModelObject(QObject* appModel);
    [[nodiscard]] PlaybackReadinessViewModel* viewModel() const { return m_viewModel; }
    [[nodiscard]] PlaybackTransportViewModel* transportViewModel() const { return m_transportViewModel; }

    // Back to the mode picker; a running check or an open session is left alone.
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void chooseStemsFolder();
    Q_INVOKABLE void chooseManifestFile();
    Q_INVOKABLE void chooseTransportStemsFolder();
    // The readiness result's safe gain into both route probe gain fields.
    Q_INVOKABLE void applySuggestedGain();
    // Starts a readiness check from the event queue and returns at once.
    Q_INVOKABLE void startReadinessCheck();

Q_SIGNALS:
    void appModelChanged();
    void engineConnectionsChanged();
    void dialogsChanged();

private:
    // Both view models' clients from the connections and the app state's engine port.
    void refreshClients();
    // Where the choosers' panels are shown: the clients', else the window's, else nowhere.
    DialogService& choosersDialogs();
    [[nodiscard]] SecurityScopedPickerStores pickerStores() const;

    // Held as its base so that this header needs no definition of the app state.
    QPointer<QObject> m_appModel;
    QPointer<EngineConnections> m_engineConnections;
    DialogService* m_dialogs = nullptr;
    QPointer<cvl::ui::QmlDialogService> m_windowDialogs;
    CancellingDialogService m_noDialogs;
    PlaybackReadinessViewModel* m_viewModel = nullptr;
    PlaybackTransportViewModel* m_transportViewModel = nullptr;
    // The check's folder as the preview last followed it.
    QString m_checkedStemsPath;
    cvl::UserDefaults* m_pickerDefaults = nullptr;
    cvl::BookmarkBackend* m_pickerBookmarks = nullptr;
};
