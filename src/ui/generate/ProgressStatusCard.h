#pragma once

// The progress screen's panel of where the build stands: the status line, the progress bar, and
// the output path of a finished build or the short failure text. Derived afresh from the screen's
// job on each read; `changed` announces them all.

#include "protocol/GenerationJob.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ProgressView;

class ProgressStatusCard final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a progress screen")

    // The finished job shows a summary caption instead of the progress one.
    Q_PROPERTY(bool isCompleted READ isCompleted NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool hasProgressFraction READ hasProgressFraction NOTIFY changed)
    Q_PROPERTY(double progressFraction READ progressFractionValue NOTIFY changed)
    // The finished job's output path ("" when not shown).
    Q_PROPERTY(QString panelOutputPath READ panelOutputPath NOTIFY changed)
    // The friendly failure text without the code prefixes ("" when not shown).
    Q_PROPERTY(QString panelFailureText READ panelFailureText NOTIFY changed)

public:
    // A part of `screen`, which owns it.
    explicit ProgressStatusCard(ProgressView& screen);

    [[nodiscard]] bool isCompleted() const;
    [[nodiscard]] QString statusText() const;
    // The short text of a running build's stage, in the user's language.
    [[nodiscard]] static QString stageText(GenerationJob::Progress::Stage stage);
    // While the guides are listened to: the song and how many follow it, in the user's language.
    [[nodiscard]] static std::optional<QString> listeningText(const GenerationJob::Progress& progress);
    [[nodiscard]] std::optional<double> progressFraction() const;
    [[nodiscard]] QString panelOutputPath() const;
    [[nodiscard]] QString panelFailureText() const;

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] bool hasProgressFraction() const { return progressFraction().has_value(); }
    [[nodiscard]] double progressFractionValue() const { return progressFraction().value_or(0.0); }

    ProgressView& m_screen;
};
