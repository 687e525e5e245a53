/*
 * Answers who is signed in by asking the screen's app state anew on each call, so nothing is
 * cached here; a stored e-mail address is what counts as signed in.
 */
#include "ui/settings/SettingsAccountCard.h"

#include "state/CorvaluneAppState.h"
#include "ui/settings/SettingsView.h"

SettingsAccountCard::SettingsAccountCard(SettingsView& screen)
    : QObject(&screen)
    , m_screen(screen)
{
}

bool SettingsAccountCard::isSignedIn() const
{
    const CorvaluneAppState* state = m_screen.appState();
    return state != nullptr && state->account().signedInEmail().has_value();
}

QString SettingsAccountCard::accountName() const
{
    if (!isSignedIn() || !m_screen.appState()->account().signedInName()) {
        return {};
    }
    const QString& name = *m_screen.appState()->account().signedInName();
    // Trimming only tests for a blank name: a name of spaces gives "", while one with outer spaces
    // comes back unchanged.
    return name.trimmed().isEmpty() ? QString() : name;
}

QString SettingsAccountCard::accountEmail() const
{
    return isSignedIn() ? *m_screen.appState()->account().signedInEmail() : QString();
}

void SettingsAccountCard::signOut()
{
    if (isSignedIn()) {
        m_screen.appState()->account().signOut(std::optional<QString>());
    }
}
