#include "ui/setbuilder/SetBuilderArrangementPreviewSheet.h"

#include "ui/setbuilder/SetBuilderPanels.h"

SetBuilderArrangementPreviewSheet::SetBuilderArrangementPreviewSheet(QObject* parent)
    : QObject(parent)
{
}

void SetBuilderArrangementPreviewSheet::setOpen(bool open)
{
    if (open || !m_preview) {
        return;
    }
    m_preview.reset();
    Q_EMIT changed();
}

QString SetBuilderArrangementPreviewSheet::title() const
{
    return m_preview ? m_preview->songTitle : QString();
}

QVariantMap SetBuilderArrangementPreviewSheet::content() const
{
    return m_preview ? cvl::ui::setbuilder::arrangementPreviewSheet(*m_preview) : QVariantMap();
}

void SetBuilderArrangementPreviewSheet::show(const ArrangementBuilderPreview& preview)
{
    m_preview = preview;
    Q_EMIT changed();
}
