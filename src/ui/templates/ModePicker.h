#pragma once

// The mode picker's two choices: songs from a Planning Center plan (the plans list) or a set list
// typed by hand (manual set mode). It tests nothing: the screens that follow handle missing,
// rejected or skipped Planning Center credentials.

#include "state/CorvaluneAppState.h"

#include <QObject>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

class ModePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)

public:
    explicit ModePicker(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState)
    {
        if (m_appState != appState) {
            m_appState = appState;
            Q_EMIT appStateChanged();
        }
    }

    Q_INVOKABLE void choosePlanningCenter()
    {
        if (m_appState) {
            m_appState->navigation().setCurrentScreen(Screen::service());
        }
    }

    Q_INVOKABLE void chooseManualSet()
    {
        if (m_appState) {
            m_appState->setup().chooseManualSetMode();
        }
    }

Q_SIGNALS:
    void appStateChanged();

private:
    QPointer<CorvaluneAppState> m_appState;
};
