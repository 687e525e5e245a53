#pragma once

// The Planning Center set-up sheet the progress screen raises to reconnect: whether it is up (the
// only value kept here), and what its closing leads to.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class ProgressView;

class ProgressReconnectSheet final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a progress screen")

    Q_PROPERTY(
        bool isShowingPCOSetupSheet READ isShowingPCOSetupSheet WRITE setShowingPCOSetupSheet NOTIFY changed)

public:
    // A part of `screen`, which owns it.
    explicit ProgressReconnectSheet(ProgressView& screen);

    [[nodiscard]] bool isShowingPCOSetupSheet() const { return m_isShowingPCOSetupSheet; }
    void setShowingPCOSetupSheet(bool showing);
    // The Planning Center set-up sheet went away, by its own action or otherwise.
    Q_INVOKABLE void pcoSetupSheetClosed();

Q_SIGNALS:
    void changed();

private:
    ProgressView& m_screen;
    bool m_isShowingPCOSetupSheet = false;
};
