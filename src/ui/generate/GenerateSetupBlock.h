#pragma once

// The generate screen's setup-required block, over everything while Planning Center (for a plan)
// or the stems library is missing: its message and buttons, the Planning Center setup sheet it
// opens, its analytics event, and telling the app state's setup part while it is up on a shown
// screen (the tour waits).
//
// Lives on the main thread with its screen; the screen's mode and the shared objects must outlive
// it. A block that goes while it holds the tour back lets it go.

#include "ui/generate/GenerateViewEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class CorvaluneAppState;
class GenerateMode;

class GenerateSetupBlock final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its generate screen")
    Q_PROPERTY(bool isShown READ isShown NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QString backText READ backText NOTIFY changed)
    Q_PROPERTY(
        bool isShowingPCOSetupSheet READ isShowingPCOSetupSheet WRITE setShowingPCOSetupSheet NOTIFY sheetChanged)

public:
    // `environment` gives the app state, the stems library, the Planning Center check and the
    // analytics; `mode` where back leads and whether Planning Center is needed.
    GenerateSetupBlock(const GenerateViewEnvironment& environment, const GenerateMode& mode, QObject* parent = nullptr);
    ~GenerateSetupBlock() override;

    [[nodiscard]] bool isShown() const;
    [[nodiscard]] QString message() const;
    [[nodiscard]] QString symbol() const;
    [[nodiscard]] QString buttonText() const;
    [[nodiscard]] QString backText() const;
    Q_INVOKABLE void performPrimaryAction();
    Q_INVOKABLE void performBackAction();
    // The analytics event, once per presentation of the set.
    Q_INVOKABLE void trackShown();
    // The set was cleared: a new presentation, whose block is tracked again.
    void forgetTracking() { m_hasCapturedShown = false; }

    [[nodiscard]] bool isShowingPCOSetupSheet() const { return m_isShowingPCOSetupSheet; }
    void setShowingPCOSetupSheet(bool showing);

    // The screen came on display or went away.
    void setOnDisplay(bool onDisplay);

Q_SIGNALS:
    // Planning Center's state or the stems library moved, or the language did.
    void changed();
    void sheetChanged();

private:
    [[nodiscard]] bool isPCOMissing() const;
    [[nodiscard]] bool isStemsFolderMissing() const;
    // Tells the app state's setup part whether this screen, on display, shows its block.
    void tellApp();

    GenerateViewEnvironment m_environment;
    const GenerateMode& m_mode;
    // The analytics event went out for this presentation of the set.
    bool m_hasCapturedShown = false;
    bool m_isShowingPCOSetupSheet = false;
    bool m_isOnDisplay = false;
    // The setup part that was told this screen's block is up.
    QPointer<SetupProgress> m_toldApp;
};
