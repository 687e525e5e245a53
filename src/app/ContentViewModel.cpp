#include "app/ContentViewModel.h"

#include "ui/common/SourceBinding.h"

#include "state/CorvaluneAppState.h"

ContentViewModel::ContentViewModel(QObject* parent)
    : QObject(parent)
{
}

void ContentViewModel::setAppState(CorvaluneAppState* appState)
{
    if (!cvl::ui::rebindSource(m_appState, appState, this)) {
        return;
    }
    if (m_appState) {
        connect(&m_appState->navigation(), &AppNavigation::currentScreenChanged, this, &ContentViewModel::screenValueChanged);
    }
    Q_EMIT appStateChanged();
    screenValueChanged();
}

Screen ContentViewModel::currentScreen() const
{
    return m_appState ? m_appState->navigation().currentScreen() : Screen();
}

ContentViewModel::ShownScreen ContentViewModel::shownScreenFor(Screen::Kind kind)
{
    switch (kind) {
    case Screen::Kind::generate:
        return ShownScreen::servicePlanGenerate;
    case Screen::Kind::ctSetupQuestions:
        return ShownScreen::ctSetupQuestions;
    case Screen::Kind::progress:
        return ShownScreen::progress;
    case Screen::Kind::connect:
        return ShownScreen::connect;
    case Screen::Kind::pcoSetup:
        return ShownScreen::pcoSetup;
    case Screen::Kind::setupWorkspace:
        return ShownScreen::setupWorkspace;
    case Screen::Kind::modePicker:
    case Screen::Kind::customTemplateEntry:
    case Screen::Kind::customTemplateConfirm:
        return ShownScreen::modePicker;
    case Screen::Kind::service:
        return ShownScreen::service;
    case Screen::Kind::playbackReadiness:
        return ShownScreen::playbackReadiness;
    case Screen::Kind::manualSetBuilder:
        return ShownScreen::manualSetGenerate;
    }
    return ShownScreen::connect;
}

bool ContentViewModel::showsGenerateScreen() const
{
    const ShownScreen shown = shownScreen();
    return shown == ShownScreen::servicePlanGenerate || shown == ShownScreen::manualSetGenerate;
}

void ContentViewModel::showPlaybackReadiness()
{
    if (m_appState) {
        m_appState->navigation().setCurrentScreen(Screen::playbackReadiness());
    }
}

void ContentViewModel::screenValueChanged()
{
    ++m_screenRevision;
    Q_EMIT currentScreenChanged();
}
