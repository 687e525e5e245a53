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

#include <QFileInfo>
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
    static const cvl::Logger logger(u"ProgressOpen"_s, u"com.corvalune.app"_s);
    return logger;
}

void ProgressProjectOpener::announceBusy()
{
    Q_EMIT changed();
    Q_EMIT m_screen.outcome()->changed();
}

void ProgressProjectOpener::setOpenActionError(std::optional<QString> text)
{
    const QString titleKey = u"progress.open_error.title"_s;
    if (m_openActionError == text && m_openActionErrorTitleKey == titleKey) {
        return;
    }
    m_openActionError = std::move(text);
    m_openActionErrorTitleKey = titleKey;
    Q_EMIT changed();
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
    if (const std::optional<QString> failure = m_screen.desktop().relaunchApplication()) {
        setOpenActionError(*failure);
    }
}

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
    if (m_isResolvingFileManagerOpen) {
        return;
    }
    m_isResolvingFileManagerOpen = true;
    m_openActionError.reset();
    announceBusy();
    ProjectOpenResolutionSnapshot snapshot = makeOpenResolutionSnapshot();
    cvl::postTask(this, [this, snapshot = std::move(snapshot)]() mutable -> QCoro::Task<> {
        co_await resolveAndRevealInFileManager(std::move(snapshot));
    });
}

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

QCoro::Task<std::optional<ProjectOpenResolutionResult>> ProgressProjectOpener::resolveOpenTarget(
    ProjectOpenResolutionSnapshot snapshot, bool ProgressProjectOpener::*resolving)
{
    QPointer<ProgressProjectOpener> self(this);
    auto work = [snapshot = std::move(snapshot)] { return ProgressViewOpenHelper::resolveProjectOpenTarget(snapshot); };
    const ProjectOpenResolutionResult result
        = co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(work));
    if (!self) {
        if (const auto* target = std::get_if<ProjectOpenTarget>(&result)) {
            target->outputFolderAccess.stop();
        }
        co_return std::nullopt;
    }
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
        const ProjectOpenTarget held = *target;
        co_await revealInFileManager(held.projectURL);
        held.outputFolderAccess.stop();
        co_return;
    }
    const ProjectOpenFailure failure = std::get<ProjectOpenFailure>(result);
    if (failure.fallbackURL) {
        const QString path = failure.fallbackURL->toLocalFile();
        const bool shown = co_await m_screen.desktop().selectFile(path, QFileInfo(path).absolutePath());
        if (!self || shown) {
            co_return;
        }
    }
    setRevealError(failure.reason.userMessage());
}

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
    if (self) {
        setRevealError(L10n::string(u"progress.open_error.no_app"_s));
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
    progressOpenLogger().error(u"Open in Ableton preflight failed"_s).privateField(u"message"_s, redacted(text));
    setOpenActionError(text);
}

void ProgressProjectOpener::openProjectInAbleton(const ProjectOpenTarget& target)
{
    const QString projectPath = target.projectURL.toLocalFile();
    const std::optional<OpenProjectApplication> application = abletonApplication(target.projectURL);
    if (!application) {
        if (!m_screen.desktop().openWithDefaultApplication(projectPath)) {
            progressOpenLogger()
                .error(u"Open in default app failed"_s)
                .field(u"project_label"_s, pathLogLabel(projectPath));
            setOpenActionError(L10n::string(u"progress.open_error.no_app"_s));
        }
        target.outputFolderAccess.stop();
        return;
    }
    progressOpenLogger()
        .info(u"Opening Ableton project"_s)
        .field(u"project_label"_s, pathLogLabel(projectPath))
        .field(u"app_label"_s, application->name);
    QPointer<ProgressProjectOpener> self(this);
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
            access.stop();
        });
}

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
            names.append(QUrl::fromLocalFile(u"/"_s + name.replace(u'/', u' ') + u".app"_s));
        }
        const std::optional<AbletonApplicationCandidate> picked = pickApplication(names, preferred);
        if (!picked) {
            return std::nullopt;
        }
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
