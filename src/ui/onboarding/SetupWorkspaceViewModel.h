#pragma once

// The setup workspace: where the user sees whether Planning Center is connected, which stems
// library is chosen and which Live version is the target, fixes what needs it (the Planning
// Center sheet, the folder picker, the version menu) and continues to the mode picker once
// Planning Center is connected.

#include "state/CorvaluneAppState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include "services/StemsPathManager.h"

namespace cvl {
class UserDefaults;
}

class SetupWorkspaceViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(StemsPathManager* stemsPathManager READ stemsPathManager WRITE setStemsPathManager NOTIFY
            stemsPathManagerChanged)
    /// Planning Center counts as connected (read afresh on every announcement of the app state's
    /// setup part and on every change of screen).
    Q_PROPERTY(bool isPCOConnected READ isPCOConnected NOTIFY pcoStateChanged)
    /// The stems library folder in effect; "" when none is set.
    Q_PROPERTY(QString stemsFolderPath READ stemsFolderPath NOTIFY stemsFolderChanged)
    Q_PROPERTY(bool isStemsFolderSet READ isStemsFolderSet NOTIFY stemsFolderChanged)
    /// The chosen Live version as the card's pill and first line show it ("Live 11").
    Q_PROPERTY(QString liveVersionLabel READ liveVersionLabel NOTIFY liveVersionChanged)
    Q_PROPERTY(bool isShowingPCOSetupSheet READ isShowingPCOSetupSheet WRITE setShowingPCOSetupSheet NOTIFY
            isShowingPCOSetupSheetChanged)

public:
    static inline const QString kCompletedKey = QStringLiteral("corvalune.setupWorkspaceCompleted");

    explicit SetupWorkspaceViewModel(QObject* parent = nullptr);

    // Default: the app state's user defaults.
    void setDefaults(cvl::UserDefaults* defaults) { m_defaults = defaults; }

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState);
    [[nodiscard]] StemsPathManager* stemsPathManager() const { return m_stemsPathManager; }
    void setStemsPathManager(StemsPathManager* manager);
    [[nodiscard]] bool isPCOConnected() const;
    [[nodiscard]] QString stemsFolderPath() const;
    [[nodiscard]] bool isStemsFolderSet() const { return !stemsFolderPath().isEmpty(); }
    [[nodiscard]] QString liveVersionLabel() const;
    [[nodiscard]] bool isShowingPCOSetupSheet() const { return m_isShowingPCOSetupSheet; }
    void setShowingPCOSetupSheet(bool showing);

    // Runs the stems library's folder picker; the card follows the manager.
    Q_INVOKABLE void pickStemsFolder();
    // Only with Planning Center connected: records the workspace as done and shows the mode picker.
    Q_INVOKABLE void continueToModePicker();

Q_SIGNALS:
    void appStateChanged();
    void stemsPathManagerChanged();
    void pcoStateChanged();
    void stemsFolderChanged();
    void liveVersionChanged();
    void isShowingPCOSetupSheetChanged();

private:
    QPointer<CorvaluneAppState> m_appState;
    QPointer<StemsPathManager> m_stemsPathManager;
    cvl::UserDefaults* m_defaults = nullptr;
    bool m_isShowingPCOSetupSheet = false;
};
