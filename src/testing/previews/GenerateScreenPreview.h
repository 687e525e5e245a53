#pragma once

// A self-contained generate screen for design previews, the render tool and the look's tests: its
// own app state, folder managers and template manager on memory-only stores, a generation view
// model that only records what it is handed, and an engine that never answers. A fixture document
// sets the screen's state and hands `appState` and `screen` to the look:
//
//     GenerateScreenPreview {
//         id: preview
//         manualMode: true
//         manualName: "Sunday"
//         manualSongs: [{ title: "Way Maker", key: "E", bpm: 68, decision: "matched", folder: "/Stems/Way Maker" }]
//         outputFolder: "/home/ana/Music/Corvalune"
//         stemsFolder: "/home/ana/Music/Stems"
//     }
//     GenerateScreen { appState: preview.appState; controller: preview.screen; loadsOnAppear: false }
//
// Folders are shown as the document gives them, whether or not they exist: the output folder by a
// stand-in, the stems library as stored in the preview's folder registry. The screen's state is
// built as a user or the app would build it (its public operations, the app state, the generation
// view model handed over); only what a search, the engine or a template folder's listing would
// lead to is handed to `GenerateView::showState`.

#include "ui/generate/GenerateView.h"

#include "services/DialogService.h"
#include "support/settings/UserDefaults.h"
#include "testing/doubles/RecordingAnalyticsClient.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>

class AdditionalStemsLibrariesManager;
class CorvaluneFolderRegistry;
class FileAccessManager;
class GenerateScreenPreviewFlow;
class PreviewBookmarks;
class PreviewOutputFolder;
class StemsPathManager;
class TemplateBookmarkManager;

class GenerateScreenPreview : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool manualMode MEMBER m_manualMode)
    Q_PROPERTY(QString planTitle MEMBER m_planTitle)
    Q_PROPERTY(QString planDates MEMBER m_planDates)
    // [{ title, key, bpm, timeSignature, sections }]
    Q_PROPERTY(QVariantList planSongs MEMBER m_planSongs)
    // By song position: [{ state: "matched" | "searching" | "open" | "skipped", path, auto,
    // candidates: [{ path, score }] }]
    Q_PROPERTY(QVariantList planStems MEMBER m_planStems)
    Q_PROPERTY(bool loadingSongs MEMBER m_loadingSongs)
    Q_PROPERTY(QString songsError MEMBER m_songsError)
    Q_PROPERTY(QString manualName MEMBER m_manualName)
    // [{ title, key, bpm, timeSignature, decision: "open" | "matched" | "skipped", folder,
    // searching, candidates: [{ path, score }] }]
    Q_PROPERTY(QVariantList manualSongs MEMBER m_manualSongs)
    // The position (from 0) whose candidate list is open; -1 for none.
    Q_PROPERTY(int candidatesOpenAt MEMBER m_candidatesOpenAt)
    Q_PROPERTY(bool includeStems MEMBER m_includeStems)
    Q_PROPERTY(bool useWhisperLabels MEMBER m_useWhisperLabels)
    Q_PROPERTY(QString markerMode MEMBER m_markerMode)
    // The guide language the build is asked for ("es"); the option's default when empty.
    Q_PROPERTY(QString guideLanguage MEMBER m_guideLanguage)
    // "" for none.
    Q_PROPERTY(QString outputFolder MEMBER m_outputFolder)
    // The output folder is the built-in default rather than the user's choice.
    Q_PROPERTY(bool outputIsDefault MEMBER m_outputIsDefault)
    Q_PROPERTY(QString stemsFolder MEMBER m_stemsFolder)
    Q_PROPERTY(bool pcoConfigured MEMBER m_pcoConfigured)
    // "ready", "starting", "idle", ...
    Q_PROPERTY(QString engineState MEMBER m_engineState)
    Q_PROPERTY(bool submitting MEMBER m_submitting)
    // One open dialog or sheet: "alert", "outputFolderAlert" (a read-only output folder),
    // "stemsWarning", "partialStems", "fileAccess", "templatePick", "addSong", "editSong"; "" for none.
    Q_PROPERTY(QString openDialog MEMBER m_openDialog)
    Q_PROPERTY(QString alertMessage MEMBER m_alertMessage)
    // A template of the user's whose check passed: its Live set's path ("" for the built-in one),
    // the check's tracks [{ name, stems (a stem role's code, "any" or ""), asked }] and the audio
    // files each song's stems folder holds { folder: [file names] }.
    Q_PROPERTY(QString customTemplate MEMBER m_customTemplate)
    Q_PROPERTY(QVariantList templateTracks MEMBER m_templateTracks)
    Q_PROPERTY(QVariantMap songStems MEMBER m_songStems)
    // The Live release that saved the user's template as its check read it (0: the check did not
    // say), and the Live the build is for ("10", "11", "12").
    Q_PROPERTY(int templateLiveVersion MEMBER m_templateLiveVersion)
    Q_PROPERTY(QString liveVersion MEMBER m_liveVersion)
    Q_PROPERTY(CorvaluneAppState* appState READ appState CONSTANT)
    Q_PROPERTY(GenerateView* screen READ screen NOTIFY screenChanged)

public:
    explicit GenerateScreenPreview(QObject* parent = nullptr);
    ~GenerateScreenPreview() override;

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState.get(); }
    [[nodiscard]] GenerateView* screen() const { return m_screen.get(); }

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void screenChanged();

private:
    void presentOpenDialog();

    QTemporaryDir m_folder;
    cvl::UserDefaults m_defaults { QString() };
    // A picture shows no panel: one asked for is answered as cancelled.
    CancellingDialogService m_dialogs;
    // What the stems picker records; previews send nothing.
    cvl::RecordingAnalyticsClient m_analytics;
    // Before the registry that reads through it.
    std::unique_ptr<PreviewBookmarks> m_bookmarks;
    std::unique_ptr<CorvaluneFolderRegistry> m_registry;
    std::unique_ptr<CorvaluneAppState> m_appState;
    std::unique_ptr<PreviewOutputFolder> m_output;
    std::unique_ptr<StemsPathManager> m_stems;
    std::unique_ptr<FileAccessManager> m_files;
    std::unique_ptr<AdditionalStemsLibrariesManager> m_additional;
    std::unique_ptr<TemplateBookmarkManager> m_templates;
    std::unique_ptr<GenerateScreenPreviewFlow> m_flow;
    std::unique_ptr<GenerateView> m_screen;
    // What the screen shows of the engine's answer, the searches and the dialogs' findings.
    GenerateView::ShownState m_shown;

    bool m_manualMode = false;
    QString m_planTitle;
    QString m_planDates;
    QVariantList m_planSongs;
    QVariantList m_planStems;
    bool m_loadingSongs = false;
    QString m_songsError;
    QString m_manualName;
    QVariantList m_manualSongs;
    int m_candidatesOpenAt = -1;
    bool m_includeStems = true;
    bool m_useWhisperLabels = true;
    QString m_markerMode = QStringLiteral("regular");
    QString m_guideLanguage;
    QString m_outputFolder;
    bool m_outputIsDefault = false;
    QString m_stemsFolder;
    bool m_pcoConfigured = true;
    QString m_engineState = QStringLiteral("ready");
    bool m_submitting = false;
    QString m_customTemplate;
    QVariantList m_templateTracks;
    QVariantMap m_songStems;
    int m_templateLiveVersion = 0;
    QString m_liveVersion = QStringLiteral("12");
    QString m_openDialog;
    QString m_alertMessage;
};
