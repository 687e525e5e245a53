#include "ui/history/HistoryListView.h"

#include "services/L10n.h"
#include "support/async/PostTask.h"
#include "support/text/DateTimeText.h"

#include <QFileInfo>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

HistoryListViewEnvironment completed(HistoryListViewEnvironment environment)
{
    if (!environment.fileExists) {
        environment.fileExists = [](const QString& path) { return QFileInfo::exists(path); };
    }
    return environment;
}

} // namespace

HistoryListView::HistoryListView(QObject* parent)
    : HistoryListView(HistoryListViewEnvironment {}, parent)
{
}

HistoryListView::HistoryListView(HistoryListViewEnvironment environment, QObject* parent)
    : QAbstractListModel(parent)
    , m_environment(completed(std::move(environment)))
{
}

void HistoryListView::setAppState(CorvaluneAppState* appState)
{
    if (m_appState == appState) {
        return;
    }
    disconnect(m_historyConnection);
    m_appState = appState;
    if (appState != nullptr) {
        m_historyConnection = connect(appState, &CorvaluneAppState::historyChanged, this, &HistoryListView::refresh);
    }
    Q_EMIT appStateChanged();
    refresh();
}

int HistoryListView::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant HistoryListView::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    const HistoryRowPresentation& row = m_rows.at(index.row());
    switch (role) {
    case IDRole:
        return row.id.toString(QUuid::WithoutBraces).toUpper();
    case ProjectNameRole:
        return row.projectName;
    case SubtitleRole:
        return subtitleText(row);
    case IsMissingRole:
        return row.isMissing;
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryListView::roleNames() const
{
    return {
        { IDRole, "recordID" },
        { ProjectNameRole, "projectName" },
        { SubtitleRole, "subtitle" },
        { IsMissingRole, "isMissing" },
    };
}

QList<HistoryRowPresentation> HistoryListView::rows(
    const QList<HistoryRecord>& history, const std::function<bool(const QString&)>& fileExists)
{
    QList<HistoryRecord> sorted = history;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const HistoryRecord& a, const HistoryRecord& b) { return a.generatedAt > b.generatedAt; });

    QList<HistoryRowPresentation> rows;
    rows.reserve(sorted.size());
    for (const HistoryRecord& record : std::as_const(sorted)) {
        bool isMissing = true;
        if (record.projectFolderPath && fileExists(*record.projectFolderPath)) {
            isMissing = false;
        } else if (record.outputALSPath) {
            isMissing = !fileExists(*record.outputALSPath);
        }
        rows.append({
            record.id,
            record.projectName,
            record.generatedAt,
            record.songCount,
            isMissing,
            record.projectFolderPath ? record.projectFolderPath : record.outputALSPath,
            record.outputALSPath,
        });
    }
    return rows;
}

QString HistoryListView::historyDateText(const QDateTime& date)
{
    // In the app's language, not the system's, so a Spanish list does not show English month
    // names. With the time: the same plan built twice in a day gives two rows of the same name,
    // told apart only by when they were made.
    return cvl::text::mediumDateShortTimeText(date, LocalizationManager::shared().currentLocale());
}

QString HistoryListView::subtitleText(const HistoryRowPresentation& row)
{
    QString text = historyDateText(row.generatedAt);
    if (row.songCount) {
        text += u" · "_s;
        text += L10n::plural(u"history.song_count"_s, *row.songCount);
    }
    return text;
}

void HistoryListView::refresh()
{
    QList<HistoryRowPresentation> next
        = m_appState ? rows(m_appState->history(), m_environment.fileExists) : QList<HistoryRowPresentation> {};
    const bool countChanges = next.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(next);
    endResetModel();
    if (countChanges) {
        Q_EMIT countChanged();
    }
}

OpenProjectDesktop& HistoryListView::desktop() const
{
    return m_environment.desktop != nullptr ? *m_environment.desktop : OpenProjectDesktop::system();
}

void HistoryListView::revealInFileManager(int index)
{
    if (index < 0 || index >= count()) {
        return;
    }
    const HistoryRowPresentation& row = m_rows.at(index);
    if (row.isMissing || !row.revealPath) {
        return;
    }
    reveal(*row.revealPath, u"progress.show_error.title"_s);
}

void HistoryListView::openInAbleton(int index)
{
    if (index < 0 || index >= count()) {
        return;
    }
    const HistoryRowPresentation& row = m_rows.at(index);
    if (row.isMissing) {
        return;
    }
    // A row that is not missing has its project folder or its Live set; opening nothing in
    // silence would leave the user guessing.
    if (!row.openALSPath || !m_environment.fileExists(*row.openALSPath)) {
        // Gone as a whole since the list was made (its folder too): the row is marked missing as
        // the list marks such a project, rather than told of as a folder still there.
        if (!row.revealPath || !m_environment.fileExists(*row.revealPath)) {
            refresh();
            return;
        }
        m_closedMissingProjectFolder.reset();
        m_missingProjectFolder = row.revealPath;
        Q_EMIT missingProjectFileAlertChanged();
        return;
    }
    if (!desktop().openWithDefaultApplication(*row.openALSPath)) {
        showDesktopFailure({ u"progress.open_error.title"_s, u"history.open_error.no_app"_s });
    }
}

void HistoryListView::reveal(const QString& path, const QString& titleKey)
{
    cvl::postTask(this, [this, path, titleKey]() -> QCoro::Task<> {
        QPointer<HistoryListView> self(this);
        OpenProjectDesktop& shell = desktop();
        const QString folder = QFileInfo(path).absolutePath();
        if (co_await shell.selectFile(path, folder)) {
            co_return;
        }
        // No file manager took the selection: its folder, opened as a folder, is the next best.
        if (!self || shell.openWithDefaultApplication(folder)) {
            co_return;
        }
        // The result screen's words for the same failure, and the path, so the user can find it.
        self->showDesktopFailure({ titleKey, u"progress.open_error.no_app"_s, path });
    });
}

void HistoryListView::showDesktopFailure(DesktopFailure failure)
{
    m_desktopFailure = std::move(failure);
    Q_EMIT desktopFailureChanged();
}

void HistoryListView::setShowingDesktopFailure(bool showing)
{
    if (showing || !m_desktopFailure) {
        return;
    }
    m_desktopFailure.reset();
    Q_EMIT desktopFailureChanged();
}

void HistoryListView::setShowingMissingProjectFileAlert(bool showing)
{
    if (showing || !m_missingProjectFolder) {
        return;
    }
    // The alert's buttons act once it has closed: "Show Folder" still needs the folder then.
    m_closedMissingProjectFolder = std::exchange(m_missingProjectFolder, std::nullopt);
    Q_EMIT missingProjectFileAlertChanged();
}

void HistoryListView::showMissingProjectFolder()
{
    std::optional<QString> folder = std::exchange(m_missingProjectFolder, std::nullopt);
    if (folder) {
        Q_EMIT missingProjectFileAlertChanged();
    } else {
        folder = std::exchange(m_closedMissingProjectFolder, std::nullopt);
    }
    if (!folder) {
        return;
    }
    reveal(*folder, u"history.show_folder_error.title"_s);
}

void HistoryListView::removeHistoryRow(int index)
{
    if (index < 0 || index >= count() || !m_appState) {
        return;
    }
    m_appState->deleteHistoryRecord(m_rows.at(index).id);
}
