#pragma once

// The history sheet's list: the projects the app has generated, newest first, one row per stored
// history record. A row names the project, says when it was made and how many songs it holds,
// marks a project whose files are gone, and offers three actions: show it in the file manager,
// open its Live set with the application the desktop has registered, and remove the record.
//
// The rows are recomputed from the app state's history whenever it changes and whenever the sheet
// asks (`refresh`, each time it opens); the file-existence tests are repeated each time. Nothing is
// cached between presentations.
//
// Main thread only.

#include "services/HistoryRecord.h"
#include "state/CorvaluneAppState.h"
#include "ui/history/OpenProjectDesktop.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

// What the list reaches outside itself; every member has a production default.
struct HistoryListViewEnvironment {
    // Whether anything (file or folder) exists at a path (default: the file system).
    std::function<bool(const QString& path)> fileExists;
    // The desktop that shows files in the file manager and opens them with their default
    // application (default: this session's).
    OpenProjectDesktop* desktop = nullptr;
};

class HistoryListView : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The central app state whose history is listed.
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // "Open in Ableton" found the project folder but not its Live set: the alert that says so and
    // offers the folder. Writing false closes it.
    Q_PROPERTY(bool isShowingMissingProjectFileAlert READ isShowingMissingProjectFileAlert WRITE
            setShowingMissingProjectFileAlert NOTIFY missingProjectFileAlertChanged)
    // The desktop could not show or open what a row asked for (no file manager, no application for
    // Live sets): the alert that says so, its title naming the action. Writing false closes it.
    Q_PROPERTY(bool isShowingDesktopFailure READ isShowingDesktopFailure WRITE setShowingDesktopFailure NOTIFY
            desktopFailureChanged)
    // The localisation keys of its title and message ("" while it is closed).
    Q_PROPERTY(QString desktopFailureTitleKey READ desktopFailureTitleKey NOTIFY desktopFailureChanged)
    Q_PROPERTY(QString desktopFailureMessageKey READ desktopFailureMessageKey NOTIFY desktopFailureChanged)
    // What could not be shown, named under the message ("" when the failure is not about a path).
    Q_PROPERTY(QString desktopFailurePath READ desktopFailurePath NOTIFY desktopFailureChanged)

public:
    enum Role { IDRole = Qt::UserRole + 1, ProjectNameRole, SubtitleRole, IsMissingRole };

    explicit HistoryListView(QObject* parent = nullptr);
    explicit HistoryListView(HistoryListViewEnvironment environment, QObject* parent = nullptr);

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return static_cast<int>(m_rows.size()); }

    // The rows in display order, as last computed.
    [[nodiscard]] const QList<HistoryRowPresentation>& rows() const { return m_rows; }
    // Newest first (records with the same date keep their stored order), each with its missing
    // test: a present project folder keeps the row; else a Live set path decides; no path at all
    // is missing.
    [[nodiscard]] static QList<HistoryRowPresentation> rows(
        const QList<HistoryRecord>& history, const std::function<bool(const QString&)>& fileExists);
    // "<date> · <n> songs" ("1 song"; no count, the date alone).
    [[nodiscard]] static QString subtitleText(const HistoryRowPresentation& row);
    // The date in the medium style and the time in the short style of the app's language, from one
    // formatter per language.
    [[nodiscard]] static QString historyDateText(const QDateTime& date);

    // Computes the rows again (the sheet opened, files may have come or gone).
    Q_INVOKABLE void refresh();
    // The actions of the row at `index`.
    Q_INVOKABLE void revealInFileManager(int index);
    Q_INVOKABLE void openInAbleton(int index);
    // (Named apart from QAbstractItemModel::removeRow, which QML would pick as well.)
    Q_INVOKABLE void removeHistoryRow(int index);

    [[nodiscard]] bool isShowingMissingProjectFileAlert() const { return m_missingProjectFolder.has_value(); }
    void setShowingMissingProjectFileAlert(bool showing);
    // The alert's "Show Folder": the project folder in the file manager; the alert closes.
    Q_INVOKABLE void showMissingProjectFolder();

    [[nodiscard]] bool isShowingDesktopFailure() const { return m_desktopFailure.has_value(); }
    void setShowingDesktopFailure(bool showing);
    [[nodiscard]] QString desktopFailureTitleKey() const
    {
        return m_desktopFailure ? m_desktopFailure->titleKey : QString();
    }
    [[nodiscard]] QString desktopFailureMessageKey() const
    {
        return m_desktopFailure ? m_desktopFailure->messageKey : QString();
    }
    [[nodiscard]] QString desktopFailurePath() const { return m_desktopFailure ? m_desktopFailure->path : QString(); }

Q_SIGNALS:
    void appStateChanged();
    void countChanged();
    void missingProjectFileAlertChanged();
    void desktopFailureChanged();

private:
    // What failed, as the alert's title and message keys.
    struct DesktopFailure {
        QString titleKey;
        QString messageKey;
        QString path;
    };

    [[nodiscard]] OpenProjectDesktop& desktop() const;
    // Shows `path` selected in the file manager, else opens its folder; says so when neither
    // worked, titled with `titleKey`.
    void reveal(const QString& path, const QString& titleKey);
    void showDesktopFailure(DesktopFailure failure);

    HistoryListViewEnvironment m_environment;
    QPointer<CorvaluneAppState> m_appState;
    QMetaObject::Connection m_historyConnection;
    QList<HistoryRowPresentation> m_rows;
    // The folder whose Live set is gone, while its alert shows.
    std::optional<QString> m_missingProjectFolder;
    // The folder of the alert that has just closed, for its "Show Folder", which acts after closing.
    std::optional<QString> m_closedMissingProjectFolder;
    std::optional<DesktopFailure> m_desktopFailure;
};
