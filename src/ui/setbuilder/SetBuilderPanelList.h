#pragma once

// The workspace's seven collapsible panels as their headers show them: each one's title, symbol,
// tag, readiness and whether it is open. Song Source, Generation Options and Output start open.
// `changed` follows every change of the session and every panel opened or closed.

#include "ui/setbuilder/SetBuilderSessionAccess.h"
#include "sources/SetBuilderReadinessStatus.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <set>

class SetBuilderPanelList final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a Set Builder workspace")

    // The seven panels in order: { id, title, symbol, tag, statusText, status, expanded }.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)

public:
    enum class Panel { songSource, templateSetLayout, generationOptions, trackGroups, extraSpace, playbackRouting, output };

    SetBuilderPanelList(SetBuilderSessionAccess& session, QObject* parent);

    [[nodiscard]] QVariantList entries() const;
    [[nodiscard]] bool isExpanded(Panel panel) const { return m_expanded.count(panel) > 0; }
    [[nodiscard]] static SetBuilderReadinessStatus status(const SetBuilderSession& session, Panel panel);

    // `panelID` is a panel's id as `entries` lists it; another id changes nothing.
    Q_INVOKABLE void toggle(const QString& panelID);
    void toggle(Panel panel);

Q_SIGNALS:
    void changed();

private:
    SetBuilderSessionAccess& m_session;
    std::set<Panel> m_expanded { Panel::songSource, Panel::generationOptions, Panel::output };
};
