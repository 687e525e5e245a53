#pragma once

// The File Access section (support mode): the folder the user granted once for the song sources,
// its saved grant and its last validation, and the two buttons that choose and validate it. What
// it shows is the grant manager's published state; `changed` follows the manager's.
//
// The folder is chosen through the folder panel of the dialog service the workspace hands in.

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQmlIntegration/qqmlintegration.h>

class DialogService;
class SongSourceAccessBookmarkManager;

class SetBuilderFileAccessCard final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a Set Builder workspace")

    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString folderName READ folderName NOTIFY changed)
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // Raw readiness status of the section's badge.
    Q_PROPERTY(QString badgeStatus READ badgeStatus NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(QString savedText READ savedText NOTIFY changed)
    Q_PROPERTY(QString folderButtonText READ folderButtonText NOTIFY changed)
    Q_PROPERTY(bool canValidate READ canValidate NOTIFY changed)
    Q_PROPERTY(QStringList notes READ notes NOTIFY changed)

public:
    // `bookmarks` outlives the card (both belong to the workspace), as does `dialogs`, which shows
    // the folder panel.
    SetBuilderFileAccessCard(SongSourceAccessBookmarkManager& bookmarks, DialogService& dialogs, QObject* parent);

    [[nodiscard]] bool enabled() const;
    [[nodiscard]] QString folderName() const;
    [[nodiscard]] QString folderPath() const;
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString badgeStatus() const;
    [[nodiscard]] QString badgeText() const;
    [[nodiscard]] QString savedText() const;
    [[nodiscard]] QString folderButtonText() const;
    [[nodiscard]] bool canValidate() const;
    [[nodiscard]] QStringList notes() const;

    // The folder button: panel, enable, validate.
    Q_INVOKABLE void enable();
    Q_INVOKABLE void validate();
    QCoro::Task<> runEnable();

Q_SIGNALS:
    void changed();

private:
    SongSourceAccessBookmarkManager& m_bookmarks;
    DialogService& m_dialogs;
};
