/*
 * Turns the session's readiness into the rows behind the panel headers and remembers which panels
 * are open. A fixed table gives the order and ids; entries() walks it and joins each row with a
 * localized title and tag, the readiness that status() picks from the session, and the open flag.
 * An id passed to toggle() is looked up in the same table, and the panel is then flipped in the
 * set of open panels before changed is emitted. That set lives in this object and is not written
 * to the session.
 */
#include "ui/setbuilder/SetBuilderPanelList.h"

#include "model/SetBuilderSourceSummaries.h"
#include "services/L10n.h"
#include "ui/setbuilder/SetBuilderTexts.h"

#include <QVariantMap>

#include <array>

using namespace Qt::StringLiterals;

namespace {

using Panel = SetBuilderPanelList::Panel;

struct PanelInfo {
    Panel panel;
    QString id;
    QString symbol;
};

const std::array<PanelInfo, 7>& panelTable()
{
    // Built once, at first use, so it holds only values that do not depend on the language; titles
    // and tags are looked up at each call instead.
    static const std::array<PanelInfo, 7> table { {
        { Panel::songSource, u"songSource"_s, u"music.note.list"_s },
        { Panel::templateSetLayout, u"templateSetLayout"_s, u"rectangle.stack"_s },
        { Panel::generationOptions, u"generationOptions"_s, u"slider.horizontal.3"_s },
        { Panel::trackGroups, u"trackGroups"_s, u"rectangle.3.group"_s },
        { Panel::extraSpace, u"extraSpace"_s, u"plus.rectangle.on.rectangle"_s },
        { Panel::playbackRouting, u"playbackRouting"_s, u"arrow.triangle.branch"_s },
        { Panel::output, u"output"_s, u"square.and.arrow.down"_s },
    } };
    return table;
}

QString panelTitle(Panel panel)
{
    switch (panel) {
    case Panel::songSource:
        return L10n::string(u"set_builder.panel.song_source"_s);
    case Panel::templateSetLayout:
        return L10n::string(u"set_builder.panel.template_set_layout"_s);
    case Panel::generationOptions:
        return L10n::string(u"set_builder.panel.generation_options"_s);
    case Panel::trackGroups:
        return L10n::string(u"set_builder.panel.track_groups"_s);
    case Panel::extraSpace:
        return L10n::string(u"set_builder.panel.extra_space"_s);
    case Panel::playbackRouting:
        return L10n::string(u"set_builder.panel.playback_routing"_s);
    case Panel::output:
        return L10n::string(u"set_builder.panel.output"_s);
    }
    return {};
}

// The tag is fixed for each panel and independent of its readiness: output keeps the current-setup
// tag even while its status is blocked.
QString panelTag(Panel panel)
{
    switch (panel) {
    case Panel::songSource:
        return L10n::string(u"set_builder.panel.tag.support_preview"_s);
    case Panel::extraSpace:
        return L10n::string(u"set_builder.panel.tag.coming_soon_preview"_s);
    case Panel::output:
        return L10n::string(u"set_builder.panel.tag.current_setup"_s);
    case Panel::templateSetLayout:
    case Panel::generationOptions:
    case Panel::trackGroups:
    case Panel::playbackRouting:
        return L10n::string(u"set_builder.panel.tag.preview"_s);
    }
    return {};
}

} // namespace

SetBuilderPanelList::SetBuilderPanelList(SetBuilderSessionAccess& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
}

SetBuilderReadinessStatus SetBuilderPanelList::status(const SetBuilderSession& session, Panel panel)
{
    switch (panel) {
    case Panel::songSource:
        // Song Source keeps no status of its own in the session, so it is worked out from the
        // songs; the other panels read a stored one.
        return songSourceStatus(session);
    case Panel::templateSetLayout:
        return session.templateLayoutState.status;
    case Panel::generationOptions:
        return session.generationOptionsState.status;
    case Panel::trackGroups:
        return session.trackGroupsState.status;
    case Panel::extraSpace:
        return session.extraSpaceState.status;
    case Panel::playbackRouting:
        return session.playbackRoutingState.status;
    case Panel::output:
        return session.outputSettings.status;
    }
    return SetBuilderReadinessStatus::ready;
}

QVariantList SetBuilderPanelList::entries() const
{
    QVariantList list;
    for (const PanelInfo& info : panelTable()) {
        const SetBuilderReadinessStatus readiness = status(m_session.session(), info.panel);
        list.append(QVariantMap { { u"id"_s, info.id }, { u"title"_s, panelTitle(info.panel) },
            { u"symbol"_s, info.symbol }, { u"tag"_s, panelTag(info.panel) },
            { u"statusText"_s, cvl::ui::setbuilder::statusWord(readiness) }, { u"status"_s, rawValue(readiness) },
            { u"expanded"_s, isExpanded(info.panel) } });
    }
    return list;
}

void SetBuilderPanelList::toggle(const QString& panelID)
{
    for (const PanelInfo& info : panelTable()) {
        // Ids are compared exactly, case included.
        if (info.id == panelID) {
            toggle(info.panel);
            return;
        }
    }
}

void SetBuilderPanelList::toggle(Panel panel)
{
    // erase returns how many elements it removed: 1 means the panel was open and is now closed, 0
    // means it was closed and has to be inserted.
    if (!m_expanded.erase(panel)) {
        m_expanded.insert(panel);
    }
    Q_EMIT changed();
}
