#pragma once

// The progress screen's bottom row: which way out fits the job. Derived afresh from the screen's
// job on each read; `changed` announces both sides.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ProgressView;

class ProgressFooterCard final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a progress screen")

    // Left "newProject", "back" or ""; right "tryAgain", "cancel" or "".
    Q_PROPERTY(QString footerLeft READ footerLeft NOTIFY changed)
    Q_PROPERTY(QString footerRight READ footerRight NOTIFY changed)

public:
    // A part of `screen`, which owns it.
    explicit ProgressFooterCard(ProgressView& screen);

    [[nodiscard]] QString footerLeft() const;
    [[nodiscard]] QString footerRight() const;

Q_SIGNALS:
    void changed();

private:
    ProgressView& m_screen;
};
