/*
 * Answers the property reads of the confirmation screen straight from the app state's pending
 * selection, so no copy is kept here that could go stale. The getters go through selection(),
 * which gives null without an app state or a pending selection, and they then return an empty or
 * false value. Their bindings share one notifier, selectionChanged, which setAppState() relays
 * from the app state set last.
 */
#include "ui/templates/CustomTemplateConfirmView.h"

CustomTemplateConfirmView::CustomTemplateConfirmView(QObject* parent)
    : QObject(parent)
{
}

void CustomTemplateConfirmView::setAppState(CorvaluneAppState* appState)
{
    if (m_appState == appState) {
        return;
    }
    // Ends the relay from the former app state; otherwise its later changes would still be
    // announced here. On the first call the connection is empty and this does nothing.
    disconnect(m_selectionConnection);
    m_appState = appState;
    if (appState != nullptr) {
        m_selectionConnection = connect(appState, &CorvaluneAppState::pendingCustomTemplateSelectionChanged, this,
            &CustomTemplateConfirmView::selectionChanged);
    }
    Q_EMIT appStateChanged();
    // The relay carries only later changes, while the new app state may already hold a different
    // selection.
    Q_EMIT selectionChanged();
}

// The pointer is borrowed from the app state and is good only while the pending selection stays in
// place, so callers fetch it for each call and don't keep it.
const CustomTemplateSelection* CustomTemplateConfirmView::selection() const
{
    if (!m_appState || !m_appState->pendingCustomTemplateSelection()) {
        return nullptr;
    }
    return &*m_appState->pendingCustomTemplateSelection();
}

bool CustomTemplateConfirmView::hasSelection() const
{
    return selection() != nullptr;
}

QString CustomTemplateConfirmView::generationMode() const
{
    const auto* current = selection();
    return current != nullptr ? current->generationMode : QString();
}

QString CustomTemplateConfirmView::projectDir() const
{
    const auto* current = selection();
    return current != nullptr ? current->customTemplateProjectDir : QString();
}

QString CustomTemplateConfirmView::alsPath() const
{
    const auto* current = selection();
    return current != nullptr ? current->selectedAlsPath : QString();
}

bool CustomTemplateConfirmView::hasValidationLevel() const
{
    const auto* current = selection();
    return current != nullptr && current->inspectorValidationLevel.has_value();
}

QString CustomTemplateConfirmView::validationLevel() const
{
    const auto* current = selection();
    // An absent level and a stored empty one look alike here; hasValidationLevel() tells them
    // apart.
    return current != nullptr ? current->inspectorValidationLevel.value_or(QString()) : QString();
}

bool CustomTemplateConfirmView::confirmedByUser() const
{
    const auto* current = selection();
    return current != nullptr && current->confirmedByUser;
}

QStringList CustomTemplateConfirmView::riskCodes() const
{
    const auto* current = selection();
    if (current == nullptr) {
        return {};
    }
    return QStringList(current->inspectorRiskCodes.begin(), current->inspectorRiskCodes.end());
}

void CustomTemplateConfirmView::back()
{
    if (m_appState) {
        m_appState->navigation().setCurrentScreen(Screen::customTemplateEntry());
    }
}

void CustomTemplateConfirmView::generate()
{
    if (const auto* current = selection()) {
        // A non-null selection implies a non-null m_appState, so no second check is needed.
        m_appState->startCustomTemplateBuild(*current);
    }
}
