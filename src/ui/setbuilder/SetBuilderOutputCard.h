#pragma once

// The Output panel: the output folder and the Live version, mirrored from the generate screen's
// own setup. Choosing either here changes the app's (the output manager's folder, the app's Live
// version), then the session's mirror is rebuilt from them.
//
// Without the app state the Live version is the app's default (12) and a choice stays in the
// panel; without the output manager no folder can be chosen and none is mirrored.

#include "ui/setbuilder/SetBuilderPanelCard.h"
#include "model/AbletonVersion.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QString>

class CorvaluneAppState;
class OutputPathManager;

class SetBuilderOutputCard final : public SetBuilderPanelCard {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a Set Builder workspace")

    // The app's Live version as the picker shows it ("10", "11", "12").
    Q_PROPERTY(QString versionChoice READ versionChoice NOTIFY versionChoiceChanged)

public:
    SetBuilderOutputCard(SetBuilderSessionAccess& session, CorvaluneAppState* appModel,
        OutputPathManager* outputPathManager, QObject* parent);

    [[nodiscard]] QString versionChoice() const;

    // The folder button: the folder panel of the output manager, then the mirror reset.
    Q_INVOKABLE void chooseFolder();
    QCoro::Task<> runChooseFolder();
    // A Live version's raw value; it becomes the app's, then the mirror reset.
    Q_INVOKABLE void chooseVersion(const QString& version);

Q_SIGNALS:
    void versionChoiceChanged();

private:
    // The output settings rebuilt from the output manager and the app's Live version, with the
    // mirror's own export-readiness note.
    void resetMirror();

    QPointer<CorvaluneAppState> m_appModel;
    AbletonVersion m_versionWithoutApp = AbletonVersion::v12;
    QPointer<OutputPathManager> m_outputPathManager;
};
