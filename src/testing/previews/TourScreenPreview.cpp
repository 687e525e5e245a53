/*
 * Every setter stores its value and then runs the same navigation step, so QML may assign the
 * three properties in any order.
 */
#include "testing/previews/TourScreenPreview.h"

using namespace Qt::StringLiterals;

TourScreenPreview::TourScreenPreview(QObject* parent)
    : QObject(parent)
{
}

void TourScreenPreview::setAppState(CorvaluneAppState* appState)
{
    if (m_appState == appState) {
        return;
    }
    m_appState = appState;
    apply();
    Q_EMIT changed();
}

void TourScreenPreview::setScreen(const QString& screen)
{
    if (m_screen == screen) {
        return;
    }
    m_screen = screen;
    apply();
    Q_EMIT changed();
}

void TourScreenPreview::setPlanTitle(const QString& title)
{
    if (m_planTitle == title) {
        return;
    }
    // With "generate" already set, the new title navigates again, replacing a screen built with
    // the old or empty title.
    m_planTitle = title;
    apply();
    Q_EMIT changed();
}

void TourScreenPreview::apply()
{
    // Also null once the state is destroyed, as QPointer clears itself.
    if (!m_appState) {
        return;
    }
    // An unlisted name, including the initial empty one, leaves the current screen as it was.
    if (m_screen == u"service"_s) {
        m_appState->navigation().setCurrentScreen(Screen::service());
    } else if (m_screen == u"generate"_s) {
        m_appState->navigation().setCurrentScreen(Screen::generate(u"st-1"_s, u"plan-1"_s, m_planTitle, QString()));
    } else if (m_screen == u"manualSetBuilder"_s) {
        m_appState->navigation().setCurrentScreen(Screen::manualSetBuilder());
    }
}
