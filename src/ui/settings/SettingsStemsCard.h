#pragma once

// The stems card: the stems library in use (and whether it holds any song folder), the search
// location, the additional libraries, and their pickers.

#include "ui/settings/SettingsRowsModel.h"
#include "ui/settings/SettingsTone.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class SettingsView;

class SettingsStemsCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings screen owns its cards")

    Q_PROPERTY(QString stemsSectionTitle READ stemsSectionTitle NOTIFY stemsChanged)
    Q_PROPERTY(QString stemsStatusText READ stemsStatusText NOTIFY stemsChanged)
    Q_PROPERTY(SettingsTone::Tone stemsStatusColor READ stemsStatusColor NOTIFY stemsChanged)
    // The stems folder in use ("" when there is none).
    Q_PROPERTY(QString stemsFolderPath READ stemsFolderPath NOTIFY stemsChanged)
    Q_PROPERTY(bool hasStemsFolder READ hasStemsFolder NOTIFY stemsChanged)
    Q_PROPERTY(QString searchAccessStatusText READ searchAccessStatusText NOTIFY stemsChanged)
    Q_PROPERTY(SettingsTone::Tone searchAccessStatusColor READ searchAccessStatusColor NOTIFY stemsChanged)
    Q_PROPERTY(bool hasStoredSearchAccess READ hasStoredSearchAccess NOTIFY stemsChanged)
    // Rows { key, displayName, resolvedPath } in the libraries manager's order.
    Q_PROPERTY(SettingsRowsModel* additionalLibraries READ additionalLibraries CONSTANT)
    Q_PROPERTY(int additionalLibraryCount READ additionalLibraryCount NOTIFY stemsChanged)

public:
    using Tone = SettingsTone::Tone;

    // Reads and changes the folders through `screen`'s folder managers; `screen` owns the card.
    explicit SettingsStemsCard(SettingsView& screen);

    [[nodiscard]] QString stemsSectionTitle() const;
    [[nodiscard]] QString stemsStatusText() const;
    [[nodiscard]] Tone stemsStatusColor() const;
    [[nodiscard]] QString stemsFolderPath() const;
    [[nodiscard]] bool hasStemsFolder() const;
    [[nodiscard]] QString searchAccessStatusText() const;
    [[nodiscard]] Tone searchAccessStatusColor() const;
    [[nodiscard]] bool hasStoredSearchAccess() const;
    [[nodiscard]] SettingsRowsModel* additionalLibraries() const { return m_additionalLibraries; }
    [[nodiscard]] int additionalLibraryCount() const { return m_additionalLibraries->rowCount(); }
    Q_INVOKABLE void chooseStemsFolder();
    Q_INVOKABLE void clearStemsFolder();
    Q_INVOKABLE void showGettingStarted();
    Q_INVOKABLE void runSetupWizard();
    Q_INVOKABLE void chooseSearchAccess();
    Q_INVOKABLE void clearSearchAccess();
    Q_INVOKABLE void addAdditionalLibrary();
    // `key` is the row's key (the library's id).
    Q_INVOKABLE void removeAdditionalLibrary(const QString& id);

    // One of the folder managers changed, or the screen was handed another one.
    void onStemsChanged();

Q_SIGNALS:
    void stemsChanged();

private:
    void refreshLibraries();
    // Looks, off the interface thread, whether the stems library in use holds any song folder.
    void checkLibraryContents();

    SettingsView& m_screen;
    SettingsRowsModel* m_additionalLibraries;
    // The library last looked into, and whether it was found holding no song folder (a library
    // that could not be read is not said to be empty).
    QString m_checkedLibrary;
    bool m_libraryHasNoSongFolders = false;
    quint64 m_libraryCheck = 0;
};
