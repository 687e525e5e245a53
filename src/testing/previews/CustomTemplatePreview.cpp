/*
 * Builds an app state on the preview's own defaults, virtual clock and temporary history file, and
 * passes it the custom template selection a document sets.
 */
#include "testing/previews/CustomTemplatePreview.h"

#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;

CustomTemplatePreview::CustomTemplatePreview(QObject* parent)
    : QObject(parent)
{
    CorvaluneAppStateEnvironment environment;
    environment.defaults = &m_defaults;
    environment.clock = &m_clock;
    environment.historyFilePath = m_folder.filePath(u"history.json"_s);
    m_appState = new CorvaluneAppState(8765, false,
        CorvaluneAppState::ArchitectureInfo { u"x86_64"_s, u"x86_64"_s, false }, false, std::move(environment), this);
}

CustomTemplatePreview::~CustomTemplatePreview() = default;

void CustomTemplatePreview::setSelection(const QVariantMap& selection)
{
    m_selection = selection;
    if (selection.isEmpty()) {
        m_appState->setPendingCustomTemplateSelection(std::nullopt);
    } else {
        // A map that does not decode only logs a warning: the app state keeps its earlier pending
        // selection, while m_selection already holds the new map and selectionChanged() still
        // follows.
        try {
            m_appState->setPendingCustomTemplateSelection(
                cvl::json::decode<CustomTemplateSelection>(QJsonValue(QJsonObject::fromVariantMap(selection))));
        } catch (const std::exception& error) {
            qWarning("A preview selection that does not decode: %s", error.what());
        }
    }
    Q_EMIT selectionChanged();
}
