#pragma once

// A progress screen in a named state, for design previews and the render tool: it builds its own
// application state (memory-only settings, a throw-away history file, a fixed clock) and plays a
// fixture document into it through the state's own job operations.
//
// The fixture is a JSON object:
//   planTitle        the screen's plan title
//   request          { serviceTypeID, outputPath, includeStems, targetAbletonVersion, projectName }
//   events           a list of { "progress": label, "type": ..., "totalSteps": n },
//                    { "log": message, "level": ... }, { "completed": outputPath, "result": {...} },
//                    { "failed": code, "message": ..., "reason": ..., "details": {...} } or
//                    { "cancelled": true }
//   elapsedSeconds   the time between the job's start and its last update
//   matchReview      a stem-match proposal in the engine's form, presented as pending
//   showDetails      the details disclosure is open
//   stemsFolder      the stems library the user chose (shown by the stems-problem card)
//   openFails        opening the built set fails for want of an application (the open-error alert)
//   fileManagers     the names of the file managers the desktop still has for the project's folder

#include "services/DialogService.h"
#include "ui/generate/ProgressView.h"

#include "testing/doubles/RecordingAnalyticsClient.h"

#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class CorvaluneAppState;
class CorvaluneFolderRegistry;
class PreviewBookmarks;
class StemsPathManager;
class PreviewDesktop;
class PreviewGenerationControl;

namespace cvl {
class UserDefaults;
class VirtualClock;
} // namespace cvl

class ProgressPreview : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The fixture document to play.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(ProgressView* view READ view CONSTANT)
    // The fixture's problem ("" when it played).
    Q_PROPERTY(QString error READ error NOTIFY sourceChanged)

public:
    explicit ProgressPreview(QObject* parent = nullptr);
    ~ProgressPreview() override;

    [[nodiscard]] const QUrl& source() const { return m_source; }
    void setSource(const QUrl& source);
    [[nodiscard]] ProgressView* view() const { return m_view; }
    [[nodiscard]] const QString& error() const { return m_error; }
    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState.get(); }

Q_SIGNALS:
    void sourceChanged();

private:
    void play(const QByteArray& document);

    QUrl m_source;
    QString m_error;
    QTemporaryDir m_folder;
    QDateTime m_now;
    std::unique_ptr<cvl::UserDefaults> m_defaults;
    std::unique_ptr<cvl::VirtualClock> m_clock;
    std::unique_ptr<CorvaluneAppState> m_appState;
    std::unique_ptr<PreviewGenerationControl> m_generation;
    std::unique_ptr<PreviewDesktop> m_desktop;
    // A picture shows no panel: one asked for is answered as cancelled.
    CancellingDialogService m_dialogs;
    // Before the registry that reads through it.
    std::unique_ptr<PreviewBookmarks> m_bookmarks;
    std::unique_ptr<CorvaluneFolderRegistry> m_registry;
    // What the stems picker records; previews send nothing.
    cvl::RecordingAnalyticsClient m_analytics;
    std::unique_ptr<StemsPathManager> m_stems;
    ProgressView* m_view = nullptr;
};
