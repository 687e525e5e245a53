/*
 * Opens the built project in Ableton Live or shows it in the file manager, and holds the alert for
 * when that fails. Both entry points raise their own busy flag, take a snapshot of the job and
 * output folder, and post a coroutine that resolves the target on the global thread pool. A
 * resolved target carries folder access, which is released with stop() after the project has been
 * handed over. If the opener is destroyed meanwhile, resolveOpenTarget() returns nothing and the
 * waiting steps end there. When a project or its folder cannot be opened, the alert can offer the
 * folder, and its buttons return through runOpenErrorAction().
 */
#include "ui/generate/ProgressProjectOpener.h"

#include "ui/generate/ProgressView.h"

#include "analytics/EventRedactor.h"
#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "services/PathLogLabel.h"
#include "state/CorvaluneAppState.h"

#include "support/async/PostTask.h"
#include "support/async/RunDetached.h"
#include "support/log/Logger.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QVariantMap>
#include <QPointer>
#include <QThreadPool>

using namespace Qt::Literals::StringLiterals;

namespace {

const cvl::Logger& progressOpenLogger()
{
    return ProgressProjectOpener::logger();
}

QString redacted(const QString& text)
{
    return EventRedactor::scrub(text);
}

} // namespace

ProgressProjectOpener::ProgressProjectOpener(ProgressView& screen)
    : QObject(&screen)
    , m_screen(screen)
{
}

const cvl::Logger& ProgressProjectOpener::logger()
{
    // Built on the first call and kept until the program exits. Being static, it can still be used
    // by callbacks that outlive the opener.
    static const cvl::Logger logger(u"ProgressOpen"_s, u"com.corvalune.app"_s);
    return logger;
}

// The busy flags are read by the outcome card's buttons as well, so both objects must announce the
// change. With only the first signal the card would keep showing the old enabled and loading
// state.
void ProgressProjectOpener::announceBusy()
{
    Q_EMIT changed();
    Q_EMIT m_screen.outcome()->changed();
}

// Sets or clears the alert and always resets its title to the general one. Callers that want
// another title or a folder must write them after this call, as offerFolder() and setRevealError()
// do.
void ProgressProjectOpener::setOpenActionError(std::optional<QString> text)
{
    const QString titleKey = u"progress.open_error.title"_s;
    // A new failure says only what it says; the alert's acknowledgement keeps the folder its buttons
    // act on, since a button runs after the alert has closed.
    const bool dropsFolder = text.has_value() && !m_carryFolderPath.isEmpty();
    // The same text and title are not announced twice. A repeated failure still passes when a
    // folder is waiting, because that folder belongs to the earlier alert and has to go.
    if (m_openActionError == text && m_openActionErrorTitleKey == titleKey && !dropsFolder) {
        return;
    }
    m_openActionError = std::move(text);
    m_openActionErrorTitleKey = titleKey;
    if (dropsFolder) {
        m_carryFolderPath.clear();
        m_folderApplications.clear();
    }
    Q_EMIT changed();
}

void ProgressProjectOpener::offerFolder(const QString& folder, const QString& message, const QString& titleKey)
{
    // This must come first: it clears any earlier folder and resets the title, so values set
    // before it would be lost.
    setOpenActionError(message);
    m_openActionErrorTitleKey = titleKey;
    m_carryFolderPath = folder;
    // Opened through the desktop's registry, the path a URI argument: no shell ever reads it.
    m_folderApplications = m_screen.desktop().applicationsForFile(folder);
    Q_EMIT changed();
}

// Without a folder the alert has only its OK button. With one it gains a copy button and one
// button for each application that can open the folder.
QVariantList ProgressProjectOpener::openErrorButtons() const
{
    QVariantList buttons;
    if (!m_carryFolderPath.isEmpty()) {
        buttons.append(QVariantMap { { u"id"_s, u"copyPath"_s },
            { u"text"_s, L10n::string(u"progress.open_error.copy_path"_s) }, { u"role"_s, u"default"_s } });
        for (qsizetype i = 0; i < m_folderApplications.size(); ++i) {
            // The id carries the application's position in the list, which runOpenErrorAction()
            // reads back. The list must therefore stay unchanged while the alert is shown.
            buttons.append(QVariantMap { { u"id"_s, u"openFolder:"_s + QString::number(i) },
                { u"text"_s, L10n::format(u"progress.open_error.open_folder_in"_s, m_folderApplications[i].name) },
                { u"role"_s, QString() } });
        }
    }
    buttons.append(QVariantMap {
        { u"id"_s, u"ok"_s }, { u"text"_s, L10n::string(u"common.ok"_s) }, { u"role"_s, u"cancel"_s } });
    return buttons;
}

// Handles a click on one of the alert's buttons. The alert is closed and its folder forgotten
// whichever button it was, and an id that matches no action, such as "ok", does nothing more.
void ProgressProjectOpener::runOpenErrorAction(const QString& id)
{
    // Copies are taken first because the members are cleared before the chosen action runs.
    const QString folder = m_carryFolderPath;
    const QList<OpenProjectApplication> applications = m_folderApplications;
    dismissOpenError();
    m_carryFolderPath.clear();
    m_folderApplications.clear();
    Q_EMIT changed();
    if (id == u"copyPath"_s && !folder.isEmpty()) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(folder);
        }
        return;
    }
    bool isIndex = false;
    // The prefix "openFolder:" is 11 characters long, so "openFolder:2" gives 2. With no number
    // after it, or another id altogether, isIndex stays false and the check below returns.
    const qsizetype index = id.startsWith(u"openFolder:"_s) ? id.mid(11).toLongLong(&isIndex) : -1;
    if (!isIndex || index < 0 || index >= applications.size() || folder.isEmpty()) {
        return;
    }
    // The callback may run after the opener is gone, so it holds a guarded pointer and reports the
    // failure only while the object lives.
    QPointer<ProgressProjectOpener> self(this);
    m_screen.desktop().openWithApplication(folder, applications[index], [self](std::optional<QString> failure) {
        if (failure && self) {
            self->setOpenActionError(L10n::format(u"progress.open_error.folder_failed"_s, *failure));
        }
    });
}

void ProgressProjectOpener::setRevealError(const QString& text)
{
    setOpenActionError(text);
    m_openActionErrorTitleKey = u"progress.show_error.title"_s;
    Q_EMIT changed();
}

void ProgressProjectOpener::setOpenActionErrorText(const QString& text)
{
    // Writing from the look only ever clears the alert.
    if (text.isEmpty()) {
        setOpenActionError(std::nullopt);
    }
}

void ProgressProjectOpener::dismissOpenError()
{
    setOpenActionError(std::nullopt);
}

void ProgressProjectOpener::relaunchApplication()
{
    // The call returns a text only when the relaunch failed; no value means there is nothing to
    // report.
    if (const std::optional<QString> failure = m_screen.desktop().relaunchApplication()) {
        setOpenActionError(*failure);
    }
}

// Gathers what the worker needs to find the project, so that the search does not read the screen's
// job from another thread. Parts with no source keep their defaults.
ProjectOpenResolutionSnapshot ProgressProjectOpener::makeOpenResolutionSnapshot() const
{
    ProjectOpenResolutionSnapshot snapshot;
    snapshot.outputPath = m_screen.projectOutputPath();
    if (const GenerationJob* job = m_screen.currentJob()) {
        // A build result's name, even a blank one, is the answer; the request is asked only
        // without it.
        const std::optional<QString> name = job->buildResult && job->buildResult->projectName
            ? job->buildResult->projectName
            : job->requestPayload.projectName;
        // A blank name leaves expectedProjectName unset. A result named with spaces only therefore
        // gives no expected name, even if the request had one.
        if (const QString cleaned = name ? name->trimmed() : QString(); !cleaned.isEmpty()) {
            snapshot.expectedProjectName = cleaned;
        }
    }
    if (OutputPathManager* outputPathManager = m_screen.outputPathManager()) {
        snapshot.outputFolderSnapshot = outputPathManager->folderRegistry().snapshot();
        snapshot.bookmarks = &outputPathManager->folderRegistry().bookmarks();
        snapshot.fallbackOutputPath = outputPathManager->displayState().effectivePath;
    }
    return snapshot;
}

void ProgressProjectOpener::openInFileManager()
{
    // A second click while the first is still being resolved is ignored. The flag is lowered in
    // resolveOpenTarget().
    if (m_isResolvingFileManagerOpen) {
        return;
    }
    m_isResolvingFileManagerOpen = true;
    m_openActionError.reset();
    announceBusy();
    // Taken before the task is posted, so the work uses the job as it was at the click even if the
    // screen moves on to another one.
    ProjectOpenResolutionSnapshot snapshot = makeOpenResolutionSnapshot();
    cvl::postTask(this, [this, snapshot = std::move(snapshot)]() mutable -> QCoro::Task<> {
        co_await resolveAndRevealInFileManager(std::move(snapshot));
    });
}

// Works like openInFileManager() but with a flag of its own, so the two actions can be resolved at
// the same time.
void ProgressProjectOpener::openInAbleton()
{
    if (m_isResolvingAbletonOpen) {
        return;
    }
    m_isResolvingAbletonOpen = true;
    m_openActionError.reset();
    announceBusy();
    ProjectOpenResolutionSnapshot snapshot = makeOpenResolutionSnapshot();
    cvl::postTask(this, [this, snapshot = std::move(snapshot)]() mutable -> QCoro::Task<> {
        co_await resolveAndOpenInAbleton(std::move(snapshot));
    });
}

// Shared by both actions. The member pointer says which busy flag to lower once the search on the
// thread pool is done. The caller takes over the folder access in a successful result and must
// stop it.
QCoro::Task<std::optional<ProjectOpenResolutionResult>> ProgressProjectOpener::resolveOpenTarget(
    ProjectOpenResolutionSnapshot snapshot, bool ProgressProjectOpener::*resolving)
{
    QPointer<ProgressProjectOpener> self(this);
    auto work = [snapshot = std::move(snapshot)] { return ProgressViewOpenHelper::resolveProjectOpenTarget(snapshot); };
    const ProjectOpenResolutionResult result
        = co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(work));
    if (!self) {
        // Nobody is left to use the target, so its folder access is released here before the
        // coroutine ends.
        if (const auto* target = std::get_if<ProjectOpenTarget>(&result)) {
            target->outputFolderAccess.stop();
        }
        co_return std::nullopt;
    }
    // Reached only with the opener still alive. The flag falls before the announcement, so readers
    // of the signal see the button enabled again.
    this->*resolving = false;
    announceBusy();
    co_return result;
}

QCoro::Task<> ProgressProjectOpener::resolveAndRevealInFileManager(ProjectOpenResolutionSnapshot snapshot)
{
    QPointer<ProgressProjectOpener> self(this);
    const std::optional<ProjectOpenResolutionResult> resolved
        = co_await resolveOpenTarget(std::move(snapshot), &ProgressProjectOpener::m_isResolvingFileManagerOpen);
    if (!resolved) {
        co_return;
    }
    const ProjectOpenResolutionResult& result = *resolved;
    if (const auto* target = std::get_if<ProjectOpenTarget>(&result)) {
        // The copy lives in the coroutine's own frame, so access can still be stopped after the
        // wait without touching the opener.
        const ProjectOpenTarget held = *target;
        co_await revealInFileManager(held.projectURL);
        held.outputFolderAccess.stop();
        co_return;
    }
    const ProjectOpenFailure failure = std::get<ProjectOpenFailure>(result);
    // The project itself was not found, but a nearby location may be known. Showing it counts as
    // success, and the error appears only when there is no such location or it cannot be shown.
    if (failure.fallbackURL) {
        const QString path = failure.fallbackURL->toLocalFile();
        const bool shown = co_await m_screen.desktop().selectFile(path, QFileInfo(path).absolutePath());
        if (!self || shown) {
            co_return;
        }
    }
    setRevealError(failure.reason.userMessage());
}

// Tries to select the project, then to open its folder, and last offers the folder in an alert. It
// returns true as soon as one of the first two works. The URL is taken by value because the
// coroutine can outlive the caller's variable.
QCoro::Task<bool> ProgressProjectOpener::revealInFileManager(QUrl projectURL)
{
    QPointer<ProgressProjectOpener> self(this);
    const ProgressViewOpenHelper::FileManagerRevealPlan plan = ProgressViewOpenHelper::revealPlan(projectURL);
    OpenProjectDesktop& shell = m_screen.desktop();
    if (co_await shell.selectFile(plan.selectedPath, plan.rootPath)) {
        co_return true;
    }
    progressOpenLogger()
        .error(u"Reveal in file manager failed; opening project folder"_s)
        .field(u"project_label"_s, pathLogLabel(plan.selectedPath))
        .field(u"folder_label"_s, pathLogLabel(plan.rootPath));
    if (shell.openWithDefaultApplication(plan.fallbackFolderURL.toLocalFile())) {
        co_return true;
    }
    progressOpenLogger().error(u"Open project folder failed"_s).field(u"folder_label"_s, pathLogLabel(plan.rootPath));
    // After the wait the opener may be gone. The failure is logged either way, but the alert needs
    // a living object.
    if (self) {
        const QString folder = plan.fallbackFolderURL.toLocalFile();
        offerFolder(folder, L10n::format(u"progress.show_error.folder"_s, folder), u"progress.show_error.title"_s);
    }
    co_return false;
}

QCoro::Task<> ProgressProjectOpener::resolveAndOpenInAbleton(ProjectOpenResolutionSnapshot snapshot)
{
    const std::optional<ProjectOpenResolutionResult> resolved
        = co_await resolveOpenTarget(std::move(snapshot), &ProgressProjectOpener::m_isResolvingAbletonOpen);
    if (!resolved) {
        co_return;
    }
    const ProjectOpenResolutionResult& result = *resolved;
    if (const auto* target = std::get_if<ProjectOpenTarget>(&result)) {
        openProjectInAbleton(*target);
        co_return;
    }
    const QString text = std::get<ProjectOpenFailure>(result).reason.userMessage();
    // The message is scrubbed and logged as a private field, while the alert shows the user the
    // full text.
    progressOpenLogger().error(u"Open in Ableton preflight failed"_s).privateField(u"message"_s, redacted(text));
    setOpenActionError(text);
}

// Takes over the target's folder access and must stop it on both paths: at once after the default
// application was tried, or in the callback when a Live application was chosen.
void ProgressProjectOpener::openProjectInAbleton(const ProjectOpenTarget& target)
{
    const QString projectPath = target.projectURL.toLocalFile();
    const std::optional<OpenProjectApplication> application = abletonApplication(target.projectURL);
    if (!application) {
        if (!m_screen.desktop().openWithDefaultApplication(projectPath)) {
            progressOpenLogger()
                .error(u"Open in default app failed"_s)
                .field(u"project_label"_s, pathLogLabel(projectPath));
            // Live runs elsewhere: the project's folder is what the user carries to it.
            const QString folder = QFileInfo(projectPath).absolutePath();
            offerFolder(folder, L10n::format(u"progress.open_error.no_live"_s, folder), u"progress.open_error.title"_s);
        }
        target.outputFolderAccess.stop();
        return;
    }
    progressOpenLogger()
        .info(u"Opening Ableton project"_s)
        .field(u"project_label"_s, pathLogLabel(projectPath))
        .field(u"app_label"_s, application->name);
    QPointer<ProgressProjectOpener> self(this);
    // The callback gets its own copies, since the target it was called with may no longer exist by
    // the time the result arrives.
    const ProgressViewOutputFolderAccess access = target.outputFolderAccess;
    const QString appName = application->name;
    m_screen.desktop().openWithApplication(
        projectPath, *application, [self, access, projectPath, appName](std::optional<QString> failure) {
            if (failure) {
                progressOpenLogger()
                    .error(u"Open in Ableton failed"_s)
                    .field(u"project_label"_s, pathLogLabel(projectPath))
                    .field(u"app_label"_s, appName)
                    .privateField(u"message"_s, redacted(*failure));
                if (self) {
                    self->setOpenActionError(L10n::format(u"progress.open_error.ableton_failed"_s, *failure));
                }
            }
            // Stands outside both checks, so access is released on success, on failure and when
            // the opener is already gone.
            access.stop();
        });
}

// Chooses the Live application for the project, first among those registered for its file and then
// among all installed ones. It returns nothing when neither list has a match, and the caller then
// uses the default application.
std::optional<OpenProjectApplication> ProgressProjectOpener::abletonApplication(const QUrl& projectURL) const
{
    std::optional<AbletonVersion> version = m_screen.targetAbletonVersion();
    if (!version && m_screen.appModel()) {
        version = m_screen.appModel()->abletonVersion();
    }
    // A project for Live 11 opens best in Live 12, which upgrades it; Live 10 sets stay in Live 10.
    const AbletonVersion preferred = version == AbletonVersion::v10 ? AbletonVersion::v10 : AbletonVersion::v12;

    // The version rules read application names; a desktop entry's name stands in for a bundle name.
    const auto pick
        = [preferred](const QList<OpenProjectApplication>& applications) -> std::optional<OpenProjectApplication> {
        QList<QUrl> names;
        for (const OpenProjectApplication& application : applications) {
            QString name = application.name;
            // A slash inside a name would split it into folders, so "Live/Suite" becomes "/Live
            // Suite.app". These paths exist only for the name rules and are not opened.
            names.append(QUrl::fromLocalFile(u"/"_s + name.replace(u'/', u' ') + u".app"_s));
        }
        const std::optional<AbletonApplicationCandidate> picked = pickApplication(names, preferred);
        if (!picked) {
            return std::nullopt;
        }
        // The URLs stand in the same order as the applications, so the position of the picked URL
        // finds its entry. This needs pickApplication() to return one of the given URLs unchanged.
        // Of two entries with the same name, the first is used.
        return applications[names.indexOf(picked->url)];
    };

    OpenProjectDesktop& shell = m_screen.desktop();
    if (auto registered = pick(shell.applicationsForFile(projectURL.toLocalFile()))) {
        return registered;
    }
    if (auto installed = pick(shell.installedApplications())) {
        progressOpenLogger()
            .info(u"Falling back to explicit Ableton app selection"_s)
            .field(u"project_label"_s, pathLogLabel(projectURL.toLocalFile()))
            .field(u"app_label"_s, installed->name);
        return installed;
    }
    return std::nullopt;
}
