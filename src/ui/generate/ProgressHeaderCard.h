#pragma once

// The progress screen's header: the heading over the plan title, and the status pill. Its values
// are derived afresh from the screen's job on each read; `changed` announces them all.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ProgressView;

class ProgressHeaderCard final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a progress screen")

    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    // The plan title, or "progress.header.building_project" when it is empty.
    Q_PROPERTY(QString headerSubtitle READ headerSubtitle NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    // "green", "amber" or "red".
    Q_PROPERTY(QString badgeTone READ badgeTone NOTIFY changed)
    Q_PROPERTY(bool isActive READ isActive NOTIFY changed)
    Q_PROPERTY(bool isCompleted READ isCompleted NOTIFY changed)
    Q_PROPERTY(bool isFailed READ isFailed NOTIFY changed)
    Q_PROPERTY(bool isCancelled READ isCancelled NOTIFY changed)
    Q_PROPERTY(bool isCompletedWithWarnings READ isCompletedWithWarnings NOTIFY changed)

public:
    enum class Phase {
        readyWithWarnings,
        ready,
        canceled,
        stemsSetupProblem,
        needsInput,
        reconnectPlanningCenter,
        outputFolderError,
        failed,
        building,
    };
    Q_ENUM(Phase)

    // A part of `screen`, which owns it.
    explicit ProgressHeaderCard(ProgressView& screen);

    [[nodiscard]] Phase phase() const;
    [[nodiscard]] QString heading() const;
    [[nodiscard]] QString headerSubtitle() const;
    [[nodiscard]] QString badgeText() const;
    [[nodiscard]] QString badgeTone() const;
    [[nodiscard]] bool isActive() const;
    [[nodiscard]] bool isCompleted() const;
    [[nodiscard]] bool isFailed() const;
    [[nodiscard]] bool isCancelled() const;
    [[nodiscard]] bool isCompletedWithWarnings() const;

Q_SIGNALS:
    void changed();

private:
    ProgressView& m_screen;
};
