#pragma once

// For design previews and the render tool: puts a preview's app state on the screen a tour
// fixture lies over, since the tour picks its steps from the app state's current screen and a
// screen's own preview leaves that alone.
//
//     TourScreenPreview { appState: preview.appState; screen: "generate"; planTitle: "Easter Sunday" }
//
// `screen` is "service", "generate" (a plan's generate screen) or "manualSetBuilder".

#include "state/CorvaluneAppState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

class TourScreenPreview : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY changed)
    Q_PROPERTY(QString screen READ screen WRITE setScreen NOTIFY changed)
    Q_PROPERTY(QString planTitle READ planTitle WRITE setPlanTitle NOTIFY changed)

public:
    explicit TourScreenPreview(QObject* parent = nullptr);

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState);
    [[nodiscard]] const QString& screen() const { return m_screen; }
    void setScreen(const QString& screen);
    [[nodiscard]] const QString& planTitle() const { return m_planTitle; }
    void setPlanTitle(const QString& title);

Q_SIGNALS:
    void changed();

private:
    void apply();

    QPointer<CorvaluneAppState> m_appState;
    QString m_screen;
    QString m_planTitle;
};
