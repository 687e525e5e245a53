#pragma once

// The support-mode check of a custom template selection before the build: it shows what the app
// state holds as the pending selection and, on Generate, hands the whole selection to the app
// state, which opens the progress screen. No state of its own; no engine request.

#include "state/CorvaluneAppState.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQmlIntegration/qqmlintegration.h>

class CustomTemplateConfirmView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString generationMode READ generationMode NOTIFY selectionChanged)
    Q_PROPERTY(QString projectDir READ projectDir NOTIFY selectionChanged)
    Q_PROPERTY(QString alsPath READ alsPath NOTIFY selectionChanged)
    // The validation level as stored (an empty level shows empty), or absent: the look then says "none".
    Q_PROPERTY(bool hasValidationLevel READ hasValidationLevel NOTIFY selectionChanged)
    Q_PROPERTY(QString validationLevel READ validationLevel NOTIFY selectionChanged)
    Q_PROPERTY(bool confirmedByUser READ confirmedByUser NOTIFY selectionChanged)
    Q_PROPERTY(QStringList riskCodes READ riskCodes NOTIFY selectionChanged)

public:
    explicit CustomTemplateConfirmView(QObject* parent = nullptr);

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState);

    [[nodiscard]] bool hasSelection() const;
    [[nodiscard]] QString generationMode() const;
    [[nodiscard]] QString projectDir() const;
    [[nodiscard]] QString alsPath() const;
    [[nodiscard]] bool hasValidationLevel() const;
    [[nodiscard]] QString validationLevel() const;
    [[nodiscard]] bool confirmedByUser() const;
    [[nodiscard]] QStringList riskCodes() const;

    // Back to the entry screen; the selection stays.
    Q_INVOKABLE void back();
    // Hands the selection of this moment, unchanged, to the app state's custom template build;
    // nothing happens without one.
    Q_INVOKABLE void generate();

Q_SIGNALS:
    void appStateChanged();
    void selectionChanged();

private:
    [[nodiscard]] const CustomTemplateSelection* selection() const;

    QPointer<CorvaluneAppState> m_appState;
    QMetaObject::Connection m_selectionConnection;
};
