#pragma once

// An app state of its own for design previews and the render tool, holding the pending custom
// template selection the document gives (as the engine writes one, a JSON object; none when
// empty):
//
//     CustomTemplatePreview { id: preview; selection: ({ generation_mode: "", ... }) }
//     CustomTemplateConfirmScreen { appState: preview.appState }

#include "state/CorvaluneAppState.h"
#include "testing/doubles/VirtualClock.h"
#include "support/settings/UserDefaults.h"

#include <QObject>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

class CustomTemplatePreview : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(CorvaluneAppState* appState READ appState CONSTANT)

public:
    explicit CustomTemplatePreview(QObject* parent = nullptr);
    ~CustomTemplatePreview() override;

    [[nodiscard]] const QVariantMap& selection() const { return m_selection; }
    void setSelection(const QVariantMap& selection);
    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }

Q_SIGNALS:
    void selectionChanged();

private:
    QTemporaryDir m_folder;
    cvl::UserDefaults m_defaults { QString() };
    cvl::VirtualClock m_clock;
    QVariantMap m_selection;
    CorvaluneAppState* m_appState = nullptr;
};
