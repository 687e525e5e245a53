#pragma once

// A panel of the workspace (or the Preflight Summary): its content, built afresh from the
// session by one of the pure functions of SetBuilderPanels.h and read only while shown. The
// panels the user acts on derive from it and add their operations, each of which writes the
// whole session back. `changed` follows every change of the session.

#include "ui/setbuilder/SetBuilderSessionAccess.h"

#include <QObject>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>

class SetBuilderPanelCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a Set Builder workspace")

    // The map described beside the panel's function in SetBuilderPanels.h.
    Q_PROPERTY(QVariantMap content READ content NOTIFY changed)

public:
    using ContentBuilder = std::function<QVariantMap(const SetBuilderSession&)>;

    SetBuilderPanelCard(SetBuilderSessionAccess& session, ContentBuilder build, QObject* parent);

    [[nodiscard]] QVariantMap content() const { return m_build(m_session.session()); }

Q_SIGNALS:
    void changed();

protected:
    [[nodiscard]] const SetBuilderSession& session() const { return m_session.session(); }
    void storeSession(SetBuilderSession session) { m_session.storeSession(std::move(session)); }

private:
    SetBuilderSessionAccess& m_session;
    ContentBuilder m_build;
};
