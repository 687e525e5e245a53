/*
 * Keeps whether the reconnect sheet is up and, when the sheet closes, leaves the progress screen
 * unless the stored settings say the set-up was skipped.
 */
#include "ui/generate/ProgressReconnectSheet.h"

#include "ui/generate/ProgressView.h"

#include "state/CorvaluneAppState.h"

#include "support/settings/UserDefaults.h"

ProgressReconnectSheet::ProgressReconnectSheet(ProgressView& screen)
    : QObject(&screen)
    , m_screen(screen)
{
}

void ProgressReconnectSheet::setShowingPCOSetupSheet(bool showing)
{
    if (m_isShowingPCOSetupSheet == showing) {
        return;
    }
    m_isShowingPCOSetupSheet = showing;
    Q_EMIT changed();
}

void ProgressReconnectSheet::pcoSetupSheetClosed()
{
    setShowingPCOSetupSheet(false);
    const cvl::UserDefaults* defaults = m_screen.defaults();
    // Without a settings store, or with the key unset, the set-up counts as not skipped.
    if (defaults != nullptr && defaults->boolValue(SetupProgress::kPCOSetupSkippedKey).value_or(false)) {
        return;
    }
    m_screen.leaveProgress(ProgressView::LeaveTo::generateScreen);
}
