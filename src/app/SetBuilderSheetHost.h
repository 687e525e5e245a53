#pragma once

// The generate screen's Set Builder sheet: the workspace made for the set the screen holds (its
// plan's songs, or the app's hand-entered set), shown while `presented` is true. The sheet hands
// control back like the workspace: "Cancel" closes it; "Continue to Generate" closes it and asks
// the screen for its primary action (`primaryActionRequested`), which the screen takes. A new
// presentation makes a new workspace from the screen's set as it is then; support mode is off.

#include "engine/client/EngineConnections.h"
#include "protocol/EnginePlanSong.h"
#include "model/ReviewedSet.h"
#include "services/OutputPathManager.h"
#include "state/CorvaluneAppState.h"
#include "ui/generate/GenerateSongState.h"
#include "ui/setbuilder/SetBuilderWorkspace.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>
#include <vector>

class GenerateView;

class SetBuilderSheetHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The app state (the hand-entered set, the Live version, the engine port) and the output
    // manager the workspace's Output panel writes through.
    Q_PROPERTY(CorvaluneAppState* appModel READ appModel WRITE setAppModel NOTIFY inputsChanged)
    Q_PROPERTY(OutputPathManager* outputPathManager READ outputPathManager WRITE setOutputPathManager NOTIFY
            inputsChanged)
    // The app's way to its engine, which the workspace's engine clients go by.
    Q_PROPERTY(EngineConnections* engineConnections READ engineConnections WRITE setEngineConnections NOTIFY
            inputsChanged)
    // The workspace while the sheet is up; none otherwise.
    Q_PROPERTY(SetBuilderWorkspace* workspace READ workspace NOTIFY presentedChanged)
    // Writing false closes the sheet (and drops its workspace); it opens only through `presentFor`.
    Q_PROPERTY(bool presented READ isPresented WRITE setPresented NOTIFY presentedChanged)

public:
    explicit SetBuilderSheetHost(QObject* parent = nullptr);
    ~SetBuilderSheetHost() override;

    [[nodiscard]] CorvaluneAppState* appModel() const { return m_appModel; }
    void setAppModel(CorvaluneAppState* appModel);
    [[nodiscard]] OutputPathManager* outputPathManager() const { return m_outputPathManager; }
    void setOutputPathManager(OutputPathManager* manager);
    [[nodiscard]] EngineConnections* engineConnections() const { return m_engineConnections; }
    void setEngineConnections(EngineConnections* connections);
    [[nodiscard]] SetBuilderWorkspace* workspace() const { return m_workspace; }
    [[nodiscard]] bool isPresented() const { return m_workspace != nullptr; }
    void setPresented(bool presented);

    // Opens the sheet for the set of a generate screen (`generateView` is its GenerateView);
    // `canGenerate` is whether the screen's primary action is enabled now. Nothing opens (false)
    // without an app state or for anything but a generate screen's view.
    Q_INVOKABLE bool presentFor(QObject* generateView, bool canGenerate);
    // Opens the sheet for a reviewed set, with the user defaults, bookmarks and dialog service of
    // the screen it is opened from; a sheet already up is replaced.
    void present(const ReviewedSet& reviewedSet, bool canGenerate, cvl::UserDefaults& defaults,
        cvl::BookmarkBackend& bookmarks, DialogService& dialogs);

Q_SIGNALS:
    void inputsChanged();
    void presentedChanged();
    // "Continue to Generate" closed the sheet: the screen takes its primary action.
    void primaryActionRequested();

private:
    void close();

    QPointer<CorvaluneAppState> m_appModel;
    QPointer<OutputPathManager> m_outputPathManager;
    QPointer<EngineConnections> m_engineConnections;
    SetBuilderWorkspace* m_workspace = nullptr;
};

namespace cvl::ui::setbuilder {

// The reviewed set of a plan's songs as the generate screen shows them: each song's key, tempo and
// time signature with the screen's edits in; the plan's title as the name (blank: "Untitled Set" in
// the user's language) and its dates as the date. Blank keys and time signatures are left out.
[[nodiscard]] ReviewedSet reviewedSetOfPlan(const QString& planTitle, const QString& planDates,
    const std::vector<EnginePlanSong>& songs, const QHash<PCOSongKey, PCOSongFieldOverrides>& overrides,
    std::optional<QString> abletonVersion);

// The reviewed set a generate screen holds for its sheet: the hand-entered set of the app state in
// manual mode, the plan's songs otherwise; the app's Live version in both.
[[nodiscard]] ReviewedSet reviewedSetOfGenerateScreen(const GenerateView& view, const CorvaluneAppState& appState);

} // namespace cvl::ui::setbuilder
