/*
 * Edits, stores and clears the Planning Center credentials, then restarts the engine so that it
 * takes them up. The entry points check whether the action is allowed and start a coroutine, which
 * watches the card through a QPointer because the screen may drop it during the restart.
 * m_isSavingPCOCredentials stays set from before the store is written until the restart ends, and
 * it blocks a save, refresh, account switch or sign-out meanwhile. Form changes are announced by
 * pcoFormChanged, so code that sets a field directly must end in setMessage or emit the signal
 * itself.
 */
#include "ui/settings/SettingsPlanningCenterCard.h"

#include "services/L10n.h"
#include "services/LocalizationManager.h"
#include "services/UserConfigStore.h"
#include "state/CorvaluneAppState.h"
#include "ui/settings/SettingsEngineCard.h"
#include "ui/settings/SettingsView.h"

#include <QPointer>

#include <utility>

using namespace Qt::Literals::StringLiterals;

const QUrl SettingsPlanningCenterCard::kPlanningCenterURL(u"https://api.planningcenteronline.com"_s);

namespace {

QString trimmed(const QString& text)
{
    return text.trimmed();
}

} // namespace

SettingsPlanningCenterCard::SettingsPlanningCenterCard(SettingsView& screen)
    : QObject(&screen)
    , m_screen(screen)
{
}

void SettingsPlanningCenterCard::setPcoAppID(const QString& value)
{
    if (m_pcoAppID == value) {
        return;
    }
    m_pcoAppID = value;
    Q_EMIT pcoFormChanged();
}

void SettingsPlanningCenterCard::setPcoSecret(const QString& value)
{
    if (m_pcoSecret == value) {
        return;
    }
    m_pcoSecret = value;
    Q_EMIT pcoFormChanged();
}

bool SettingsPlanningCenterCard::canSavePCOCredentials() const
{
    // Trimming is only for this test, so a field of spaces counts as empty while the form keeps
    // the text as typed.
    if (m_isSavingPCOCredentials || trimmed(m_pcoAppID).isEmpty() || trimmed(m_pcoSecret).isEmpty()) {
        return false;
    }
    return !m_screen.engine()->isJobActive();
}

void SettingsPlanningCenterCard::setSaving(bool saving)
{
    if (m_isSavingPCOCredentials == saving) {
        return;
    }
    m_isSavingPCOCredentials = saving;
    Q_EMIT pcoFormChanged();
}

// Leaving out the tone keeps the last one: saveCredentialsTask sets green with the restarting
// text, and the restarted text that follows stays green. The signal is sent on every call, which
// callers use to announce fields they have just set.
void SettingsPlanningCenterCard::setMessage(std::optional<QString> message, std::optional<Tone> tone)
{
    m_pcoSaveMessage = std::move(message);
    if (tone) {
        m_pcoSaveMessageTone = *tone;
    }
    Q_EMIT pcoFormChanged();
}

void SettingsPlanningCenterCard::emptyPlanningCenterLists()
{
    if (m_screen.appState() == nullptr) {
        return;
    }
    // The selected ID is emptied together with the types it refers to, so no selection outlives
    // its list.
    m_screen.appState()->planningCenter().setServiceTypes({});
    m_screen.appState()->planningCenter().setSelectedServiceTypeID(QString());
    m_screen.appState()->planningCenter().setPlans({});
}

void SettingsPlanningCenterCard::loadSavedCredentials()
{
    QMap<QString, QString> values;
    try {
        values = m_screen.environment().loadUserConfig();
    } catch (const UserConfigStore::Error& error) {
        // On a failed read the form keeps what it held.
        setMessage(error.localizedDescription(), Tone::errorRed);
        return;
    }
    // A key that is not stored gives an empty field. Both fields are set directly, so the form
    // hears of them once, through setMessage.
    m_pcoAppID = values.value(UserConfigStore::pcoAppIdKey());
    m_pcoSecret = values.value(UserConfigStore::pcoSecretKey());
    setMessage(std::nullopt);
}

void SettingsPlanningCenterCard::saveCredentials()
{
    if (!canSavePCOCredentials()) {
        return;
    }
    (void)saveCredentialsTask();
}

QCoro::Task<> SettingsPlanningCenterCard::saveCredentialsTask()
{
    QPointer<SettingsPlanningCenterCard> self(this);
    // Set before the first suspension, so a second click already finds saving disabled.
    m_isSavingPCOCredentials = true;
    setMessage(std::nullopt);
    try {
        // The store is written before the restart because the engine takes up new credentials only
        // by restarting; a failed write returns without one and leaves the typed text.
        m_screen.environment().saveUserConfig(
            { { UserConfigStore::pcoAppIdKey(), m_pcoAppID }, { UserConfigStore::pcoSecretKey(), m_pcoSecret } });
    } catch (const UserConfigStore::Error& error) {
        m_isSavingPCOCredentials = false;
        setMessage(error.localizedDescription(), Tone::errorRed);
        co_return;
    }
    if (m_screen.appState() != nullptr) {
        m_screen.appState()->setup().noteUserConfigurationChanged();
    }
    setMessage(LocalizationManager::shared().localized(u"settings.planning_center.saved_restarting"_s), Tone::green);

    // Read before the wait: the build may end during it, and a later reading would then report a
    // refused restart as done.
    const bool restartRefused = m_screen.engine()->isJobActive();
    auto restart = m_screen.environment().restartEngine;
    co_await restart();
    // Nothing of the card, m_screen included, may be touched once it is gone.
    if (!self) {
        co_return;
    }
    emptyPlanningCenterLists();
    m_isSavingPCOCredentials = false;
    if (restartRefused) {
        setMessage(LocalizationManager::shared().localized(u"settings.planning_center.after_current_build"_s), Tone::amber);
        co_return;
    }
    setMessage(LocalizationManager::shared().localized(u"settings.planning_center.saved_restarted"_s));
}

void SettingsPlanningCenterCard::refreshPlanningCenter()
{
    // The restart flag is tested here because restartEngineFromSettings returns at once when a
    // restart is running, and the finished message would then appear too early.
    if (m_isSavingPCOCredentials || m_screen.engine()->isRestartingEngine()) {
        return;
    }
    (void)refreshPlanningCenterTask();
}

QCoro::Task<> SettingsPlanningCenterCard::refreshPlanningCenterTask()
{
    QPointer<SettingsPlanningCenterCard> self(this);
    setMessage(L10n::string(u"settings.planning_center.refresh_started"_s), Tone::blue);
    // Going through the engine card raises its restart flag, which keeps out a second refresh or a
    // sign-out until this one ends.
    co_await m_screen.engine()->restartEngineFromSettings();
    if (!self) {
        co_return;
    }
    emptyPlanningCenterLists();
    setMessage(L10n::string(u"settings.planning_center.refresh_finished"_s));
}

void SettingsPlanningCenterCard::beginAccountSwitch()
{
    if (m_isSavingPCOCredentials) {
        return;
    }
    // Only the form is emptied; the stored credentials stay in force until new ones are saved.
    m_pcoAppID.clear();
    m_pcoSecret.clear();
    setMessage(L10n::string(u"settings.planning_center.switch_begun"_s), Tone::amber);
}

void SettingsPlanningCenterCard::signOutOfPlanningCenter()
{
    if (!canChangePCOAccount()) {
        return;
    }
    (void)clearCredentials(L10n::string(u"settings.planning_center.signed_out"_s));
}

void SettingsPlanningCenterCard::clearPlanningCenterCredentials()
{
    if (!canChangePCOAccount()) {
        return;
    }
    (void)clearCredentials(L10n::string(u"settings.planning_center.cleared"_s));
}

// Stores both credentials as empty strings for sign-out and clearing alike, which differ only in
// the message. The message is taken by value so that it lives in the coroutine's frame after the
// caller has returned.
QCoro::Task<> SettingsPlanningCenterCard::clearCredentials(QString successMessage)
{
    QPointer<SettingsPlanningCenterCard> self(this);
    setSaving(true);
    try {
        m_screen.environment().saveUserConfig(
            { { UserConfigStore::pcoAppIdKey(), QString() }, { UserConfigStore::pcoSecretKey(), QString() } });
    } catch (const UserConfigStore::Error& error) {
        m_isSavingPCOCredentials = false;
        setMessage(error.localizedDescription(), Tone::errorRed);
        co_return;
    }
    // Emptied only after the write succeeded, so a failure leaves the form matching what it showed
    // before.
    m_pcoAppID.clear();
    m_pcoSecret.clear();
    Q_EMIT pcoFormChanged();
    if (m_screen.appState() != nullptr) {
        m_screen.appState()->setup().resetPCOSetup();
        m_screen.appState()->setup().noteUserConfigurationChanged();
    }

    // The engine refuses a restart while a build runs: the change is stored but the running
    // engine keeps the old credentials until the build is over.
    const bool restartRefused = m_screen.engine()->isJobActive();
    auto restart = m_screen.environment().restartEngine;
    co_await restart();
    if (!self) {
        co_return;
    }
    // Set directly, since both paths below call setMessage, which sends the signal.
    m_isSavingPCOCredentials = false;
    if (restartRefused) {
        setMessage(LocalizationManager::shared().localized(u"settings.planning_center.after_current_build"_s), Tone::amber);
        co_return;
    }
    setMessage(successMessage, Tone::green);
}


bool SettingsPlanningCenterCard::canChangePCOAccount() const
{
    // Unlike canSavePCOCredentials, this also waits for a restart begun on the engine card, but
    // asks nothing of the form's text.
    return !m_isSavingPCOCredentials && !m_screen.engine()->isRestartingEngine() && !m_screen.engine()->isJobActive();
}

void SettingsPlanningCenterCard::openPlanningCenterSite()
{
    m_screen.openExternalURL(kPlanningCenterURL.toString());
}
