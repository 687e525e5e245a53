/*
 * Turns a layout choice that arrives as text into a session edit: the text is parsed first, and a
 * recognised value is set on a copy of the session, which then replaces the original.
 */
#include "ui/setbuilder/SetBuilderTemplateLayoutCard.h"

#include "model/SetBuilderSetEdits.h"
#include "ui/setbuilder/SetBuilderPanels.h"

SetBuilderTemplateLayoutCard::SetBuilderTemplateLayoutCard(SetBuilderSessionAccess& session, QObject* parent)
    : SetBuilderPanelCard(session, &cvl::ui::setbuilder::templateLayoutPanel, parent)
{
}

void SetBuilderTemplateLayoutCard::choose(const QString& choice)
{
    if (const std::optional<SetBuilderTemplateLayoutChoice> value = setBuilderTemplateLayoutChoiceFromRawValue(choice)) {
        SetBuilderSession copy = session();
        setTemplateLayoutChoice(copy, *value);
        storeSession(std::move(copy));
    }
}
