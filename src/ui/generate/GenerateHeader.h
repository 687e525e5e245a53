#pragma once

// The generate screen's header: the engine's status badge and the toolbar's buttons. The plan's
// title and date it shows are the screen's own (`GenerateView::planTitle`, `planDates`).
//
// Lives on the main thread with its screen; the app state must outlive it.

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class CorvaluneAppState;

class GenerateHeader final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its generate screen")
    Q_PROPERTY(QString engineStatusLabel READ engineStatusLabel NOTIFY changed)
    Q_PROPERTY(QColor engineStatusColor READ engineStatusColor NOTIFY changed)

public:
    explicit GenerateHeader(CorvaluneAppState& app, QObject* parent = nullptr);

    [[nodiscard]] QColor engineStatusColor() const;
    [[nodiscard]] QString engineStatusLabel() const;

    Q_INVOKABLE void showHistory();
    Q_INVOKABLE void showSettings();

Q_SIGNALS:
    // The engine's state moved, or the language did.
    void changed();

private:
    CorvaluneAppState& m_app;
};
