/*
 * Binds a card to its session and builder; nothing is built here.
 */
#include "ui/setbuilder/SetBuilderPanelCard.h"

SetBuilderPanelCard::SetBuilderPanelCard(SetBuilderSessionAccess& session, ContentBuilder build, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_build(std::move(build))
{
}
