#pragma once

// The generate screen's folder cards: the output folder with its note, and the stems library the
// songs are searched in; choosing either, and clearing the library.
//
// Lives on the main thread with its screen; the folder managers must outlive it.

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

class FolderChoosing;
class StemsPathManager;

class GenerateFolders final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its generate screen")
    Q_PROPERTY(QString displayedOutputPath READ displayedOutputPath NOTIFY changed)
    Q_PROPERTY(QString folderButtonTitle READ folderButtonTitle NOTIFY changed)
    Q_PROPERTY(QString outputFolderNote READ outputFolderNote NOTIFY changed)
    Q_PROPERTY(bool needsFolderSelection READ needsFolderSelection NOTIFY changed)
    Q_PROPERTY(bool isUsingDefaultOutputFolder READ isUsingDefaultOutputFolder NOTIFY changed)
    // "" when no folder is in effect.
    Q_PROPERTY(QString outputEffectivePath READ outputEffectivePath NOTIFY changed)
    Q_PROPERTY(QString stemsEffectivePath READ stemsEffectivePath NOTIFY changed)

public:
    GenerateFolders(FolderChoosing& output, StemsPathManager& stems, QObject* parent = nullptr);

    [[nodiscard]] bool isUsingDefaultOutputFolder() const;
    [[nodiscard]] bool needsFolderSelection() const;
    [[nodiscard]] QString displayedOutputPath() const;
    [[nodiscard]] QString folderButtonTitle() const;
    [[nodiscard]] QString outputFolderNote() const;
    [[nodiscard]] QString outputEffectivePath() const;
    [[nodiscard]] QString stemsEffectivePath() const;

    QCoro::Task<> pickOutputFolder();
    QCoro::Task<> pickStemsFolder();
    // The cards' buttons: each picker runs in a task of its own.
    Q_INVOKABLE void requestOutputFolder();
    Q_INVOKABLE void requestStemsFolder();
    Q_INVOKABLE void clearStemsFolder();

Q_SIGNALS:
    // Either folder moved, or the language did.
    void changed();

private:
    FolderChoosing& m_output;
    StemsPathManager& m_stems;
};
