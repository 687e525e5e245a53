#pragma once

// The name of the project the build writes: the hand-entered set's name card (read from and
// written to the app state's draft) and the note under the output folder that says the Live set's
// file name, for either mode.
//
// Lives on the main thread with its screen; the app state must outlive it.

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>
#include <utility>

class CorvaluneAppState;

class GenerateProjectName final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its generate screen")
    // The hand-entered set's name.
    Q_PROPERTY(QString projectName READ projectName WRITE setProjectName NOTIFY changed)
    // "Saved as “Night 1-2.als”": the Live set's name as the build will write it; "" without a name.
    Q_PROPERTY(QString projectFileNote READ projectFileNote NOTIFY changed)

public:
    // A plan's project is named by `planName` (its title and its date as the screen words it);
    // without one, the hand-entered set's name names it.
    using PlanName = std::function<std::pair<QString, QString>()>;
    // `outputFolder` is where the build writes (none until one is chosen): a name a project there
    // already has is noted with the number the build gives it.
    using OutputFolder = std::function<std::optional<QString>()>;
    GenerateProjectName(
        CorvaluneAppState& app, PlanName planName, OutputFolder outputFolder = {}, QObject* parent = nullptr);

    [[nodiscard]] QString projectName() const;
    void setProjectName(const QString& name);
    [[nodiscard]] QString projectFileNote() const;

Q_SIGNALS:
    // The draft moved, the output folder did (the screen says so), or the language did.
    void changed();

private:
    CorvaluneAppState& m_app;
    PlanName m_planName;
    OutputFolder m_outputFolder;
};
