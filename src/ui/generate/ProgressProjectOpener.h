#pragma once

// Opening the project the screen's job built, in Live or in the file manager, and relaunching the
// application; with the two open actions' busy flags and the open-error alert (the only values kept
// here). `changed` announces them; a busy flag's change also announces the outcome card, whose
// buttons show it.

#include "ui/generate/OpenProjectResolution.h"
#include "ui/history/OpenProjectDesktop.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ProgressView;

namespace cvl {
class Logger;
}

class ProgressProjectOpener final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a progress screen")

    Q_PROPERTY(QString openActionError READ openActionErrorText WRITE setOpenActionErrorText NOTIFY changed)
    // The localisation key of the open-error alert's title: a failed "Show in Files" is titled as
    // such, every other failure as a failed open.
    Q_PROPERTY(QString openActionErrorTitleKey READ openActionErrorTitleKey NOTIFY changed)
    // The open-error alert is up; writing false acknowledges it.
    Q_PROPERTY(bool isShowingOpenError READ hasOpenActionError WRITE setShowingOpenError NOTIFY changed)
    Q_PROPERTY(bool isResolvingAbletonOpen READ isResolvingAbletonOpen NOTIFY changed)
    Q_PROPERTY(bool isResolvingFileManagerOpen READ isResolvingFileManagerOpen NOTIFY changed)
    // When nothing on this computer could open or show the project: its folder, to carry to the
    // computer that runs Live, or "".
    Q_PROPERTY(QString carryFolderPath READ carryFolderPath NOTIFY changed)
    // The open-error alert's buttons, { id, text, role }: copying the folder's path and opening the
    // folder in each file manager there is, when nothing could open the project; else only OK.
    Q_PROPERTY(QVariantList openErrorButtons READ openErrorButtons NOTIFY changed)

public:
    // A part of `screen`, which owns it.
    explicit ProgressProjectOpener(ProgressView& screen);

    // The log of opening the project, which the screen's stems-setup test also writes to.
    [[nodiscard]] static const cvl::Logger& logger();

    [[nodiscard]] const std::optional<QString>& openActionError() const { return m_openActionError; }
    [[nodiscard]] bool isResolvingAbletonOpen() const { return m_isResolvingAbletonOpen; }
    [[nodiscard]] bool isResolvingFileManagerOpen() const { return m_isResolvingFileManagerOpen; }
    [[nodiscard]] bool hasOpenActionError() const { return m_openActionError.has_value(); }
    void setShowingOpenError(bool showing)
    {
        if (!showing) {
            dismissOpenError();
        }
    }

    Q_INVOKABLE void openInAbleton();
    Q_INVOKABLE void openInFileManager();
    Q_INVOKABLE void relaunchApplication();
    // The user acknowledged the open-error alert.
    Q_INVOKABLE void dismissOpenError();
    [[nodiscard]] const QString& carryFolderPath() const { return m_carryFolderPath; }
    [[nodiscard]] QVariantList openErrorButtons() const;
    // Runs the open-error alert's button `id` ("copyPath", "openFolder:<n>", "ok").
    Q_INVOKABLE void runOpenErrorAction(const QString& id);

    // The project-opening steps, public so they can be driven one by one.
    [[nodiscard]] ProjectOpenResolutionSnapshot makeOpenResolutionSnapshot() const;
    QCoro::Task<> resolveAndRevealInFileManager(ProjectOpenResolutionSnapshot snapshot);
    QCoro::Task<> resolveAndOpenInAbleton(ProjectOpenResolutionSnapshot snapshot);
    // Finds the project off the main thread and ends the waiting state `resolving` marks. None when
    // the screen went away meanwhile (a found project's folder access is then let go).
    QCoro::Task<std::optional<ProjectOpenResolutionResult>> resolveOpenTarget(
        ProjectOpenResolutionSnapshot snapshot, bool ProgressProjectOpener::*resolving);
    QCoro::Task<bool> revealInFileManager(QUrl projectURL);
    void openProjectInAbleton(const ProjectOpenTarget& target);
    [[nodiscard]] std::optional<OpenProjectApplication> abletonApplication(const QUrl& projectURL) const;

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QString openActionErrorText() const { return m_openActionError.value_or(QString()); }
    void setOpenActionErrorText(const QString& text);
    void setOpenActionError(std::optional<QString> text);
    // A failure of the file-manager action.
    void setRevealError(const QString& text);
    // Nothing could open or show the project: the alert gives `message` (which names `folder`) and
    // the ways to carry the folder on.
    void offerFolder(const QString& folder, const QString& message, const QString& titleKey);
    [[nodiscard]] const QString& openActionErrorTitleKey() const { return m_openActionErrorTitleKey; }
    // A busy flag moved: the outcome card's buttons show it.
    void announceBusy();

    ProgressView& m_screen;
    std::optional<QString> m_openActionError;
    QString m_openActionErrorTitleKey = QStringLiteral("progress.open_error.title");
    bool m_isResolvingAbletonOpen = false;
    bool m_isResolvingFileManagerOpen = false;
    QString m_carryFolderPath;
    // The applications that open folders (file managers), offered with the folder.
    QList<OpenProjectApplication> m_folderApplications;
};
