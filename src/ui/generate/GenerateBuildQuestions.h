#pragma once

// The questions the generation view model asks while a start is prepared, as the generate screen
// shows them: whether to build without the stems of some songs (the partial-stems question), and
// the folder-access prompt when a song's stems lie where the app may not read.
//
// Lives on the main thread with its screen; the view model, the stems manager and the options must
// outlive it. An answer that goes on with the start asks the screen for it (`startRequested`).

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

class GenerateGenerationFlow;
class GenerateOptions;
class StemsPathManager;

class GenerateBuildQuestions final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its generate screen")
    Q_PROPERTY(bool isShowingPartialStemsDialog READ isShowingPartialStemsDialog WRITE setShowingPartialStemsDialog
            NOTIFY changed)
    Q_PROPERTY(QString partialStemsTitle READ partialStemsTitle NOTIFY changed)
    Q_PROPERTY(QString partialStemsMessage READ partialStemsMessage NOTIFY changed)
    Q_PROPERTY(
        bool isShowingFileAccessPrompt READ isShowingFileAccessPrompt WRITE setShowingFileAccessPrompt NOTIFY changed)
    Q_PROPERTY(QString fileAccessPromptTitle READ fileAccessPromptTitle NOTIFY changed)
    Q_PROPERTY(QString fileAccessPromptMessage READ fileAccessPromptMessage NOTIFY changed)
    Q_PROPERTY(QString fileAccessPromptPrimaryButtonTitle READ fileAccessPromptPrimaryButtonTitle NOTIFY changed)
    Q_PROPERTY(QString fileAccessPromptSecondaryButtonTitle READ fileAccessPromptSecondaryButtonTitle NOTIFY changed)

public:
    GenerateBuildQuestions(
        GenerateGenerationFlow& flow, StemsPathManager& stems, GenerateOptions& options, QObject* parent = nullptr);

    // ---- Partial-stems question ----
    [[nodiscard]] bool isShowingPartialStemsDialog() const;
    [[nodiscard]] QString partialStemsTitle() const;
    [[nodiscard]] QString partialStemsMessage() const;
    // The dialog's presented binding: false settles the question as dismissed, true does nothing.
    Q_INVOKABLE void setShowingPartialStemsDialog(bool showing);
    Q_INVOKABLE void continueAfterPartialStems();
    Q_INVOKABLE void cancelPartialStems();

    // ---- Folder-access prompt ----
    [[nodiscard]] bool isShowingFileAccessPrompt() const;
    [[nodiscard]] QString fileAccessPromptTitle() const;
    [[nodiscard]] QString fileAccessPromptMessage() const;
    [[nodiscard]] QString fileAccessPromptPrimaryButtonTitle() const;
    [[nodiscard]] QString fileAccessPromptSecondaryButtonTitle() const;
    // The prompt's presented binding: false clears the prompt.
    Q_INVOKABLE void setShowingFileAccessPrompt(bool showing);
    QCoro::Task<> fileAccessPromptChooseFolder();
    // The prompt's button: the picker runs in a task of its own.
    Q_INVOKABLE void fileAccessPromptChooseFolderFromDialog();
    Q_INVOKABLE void fileAccessPromptContinueWithoutStems();

Q_SIGNALS:
    // The view model's state moved, or the language did.
    void changed();
    // An answer goes on with the start.
    void startRequested();

private:
    GenerateGenerationFlow& m_flow;
    StemsPathManager& m_stems;
    GenerateOptions& m_options;
};
