#include "ui/onboarding/PCOSetupViewModel.h"

#include "services/L10n.h"
#include "services/UserConfigStore.h"
#include "state/PlanningCenterFailure.h"
#include "support/async/PostTask.h"

#include <QDesktopServices>

using namespace Qt::StringLiterals;

namespace {

std::function<QCoro::Task<>()>& defaultRestarter()
{
    static std::function<QCoro::Task<>()> restarter;
    return restarter;
}

std::function<QCoro::Task<>()>& defaultCheck()
{
    static std::function<QCoro::Task<>()> check;
    return check;
}

} // namespace

PCOSetupViewModel::PCOSetupViewModel(QObject* parent)
    : QObject(parent)
{
    connect(this, &PCOSetupViewModel::fieldsChanged, this, &PCOSetupViewModel::canConnectChanged);
    connect(this, &PCOSetupViewModel::isSavingChanged, this, &PCOSetupViewModel::canConnectChanged);
}

void PCOSetupViewModel::setDefaultEngineRestarter(std::function<QCoro::Task<>()> restarter)
{
    defaultRestarter() = std::move(restarter);
}

void PCOSetupViewModel::setDefaultConnectionCheck(std::function<QCoro::Task<>()> check)
{
    defaultCheck() = std::move(check);
}

std::function<QCoro::Task<>()> PCOSetupViewModel::defaultEngineRestarter()
{
    return defaultRestarter();
}

void PCOSetupViewModel::setAppState(CorvaluneAppState* appState)
{
    if (m_appState == appState) {
        return;
    }
    m_appState = appState;
    Q_EMIT appStateChanged();
}

void PCOSetupViewModel::setHasDismissAction(bool has)
{
    if (m_hasDismissAction == has) {
        return;
    }
    m_hasDismissAction = has;
    Q_EMIT hasDismissActionChanged();
}

void PCOSetupViewModel::setPcoAppID(const QString& value)
{
    if (m_pcoAppID == value) {
        return;
    }
    m_pcoAppID = value;
    Q_EMIT fieldsChanged();
}

void PCOSetupViewModel::setPcoSecret(const QString& value)
{
    if (m_pcoSecret == value) {
        return;
    }
    m_pcoSecret = value;
    Q_EMIT fieldsChanged();
}

void PCOSetupViewModel::setSaving(bool saving)
{
    if (m_isSaving == saving) {
        return;
    }
    m_isSaving = saving;
    Q_EMIT isSavingChanged();
}

void PCOSetupViewModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message) {
        return;
    }
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void PCOSetupViewModel::setFocusedField(int field)
{
    if (field < -1 || field > 1 || m_focusedField == field) {
        return;
    }
    m_focusedField = field;
    Q_EMIT focusedFieldChanged();
}

bool PCOSetupViewModel::canConnect() const
{
    return !m_pcoAppID.trimmed().isEmpty() && !m_pcoSecret.trimmed().isEmpty() && !m_isSaving;
}

QUrl PCOSetupViewModel::apiBaseURL()
{
    return QUrl(u"https://api.planningcenteronline.com"_s);
}

QUrl PCOSetupViewModel::developerPortalURL()
{
    QUrl url = apiBaseURL();
    url.setPath(u"/oauth/applications"_s);
    return url;
}

void PCOSetupViewModel::loadSavedCredentials()
{
    try {
        const QMap<QString, QString> config = UserConfigStore::load();
        setPcoAppID(config.value(UserConfigStore::pcoAppIdKey()));
        setPcoSecret(config.value(UserConfigStore::pcoSecretKey()));
    } catch (const std::exception&) {
        // An unreadable configuration leaves the fields as they are; the save reports problems.
    }
    if (const auto refused
        = m_appState ? PlanningCenterFailure::storedRefusal(m_appState->defaults()) : std::nullopt) {
        setErrorMessage(refused->body);
        refocus(m_pcoAppID.isEmpty() ? Field::appID : Field::secret);
        return;
    }
    setFocusedField(static_cast<int>(m_pcoAppID.isEmpty() ? Field::appID : Field::secret));
}

void PCOSetupViewModel::refocus(Field field)
{
    setFocusedField(-1);
    setFocusedField(static_cast<int>(field));
}

void PCOSetupViewModel::connectPCO()
{
    if (!canConnect()) {
        return;
    }
    cvl::postTask(this, [this]() -> QCoro::Task<> { co_await runConnect(); });
}

QCoro::Task<std::optional<QString>> PCOSetupViewModel::connectWithKeyPair(QString appID, QString secret,
    QPointer<CorvaluneAppState> state, std::function<QCoro::Task<>()> restarter)
{
    // Stored as typed: the configuration store keeps what the user entered.
    const QMap<QString, QString> values { { UserConfigStore::pcoAppIdKey(), appID },
        { UserConfigStore::pcoSecretKey(), secret } };
    try {
        UserConfigStore::save(values);
    } catch (const UserConfigStore::Error& error) {
        co_return L10n::format(u"pco_setup.error.save_credentials"_s, error.localizedDescription());
    } catch (const std::exception& error) {
        co_return L10n::format(u"pco_setup.error.save_credentials"_s, QString::fromUtf8(error.what()));
    }
    const auto restart = restarter ? restarter : defaultRestarter();
    if (restart) {
        co_await restart();
    }
    if (state) {
        state->planningCenter().setServiceTypes({});
        state->planningCenter().setSelectedServiceTypeID(QString());
        state->planningCenter().setPlans({});
        state->setup().finishPCOSetup(false);
    }
    co_return std::nullopt;
}

QCoro::Task<> PCOSetupViewModel::runConnect()
{
    setErrorMessage(std::nullopt);
    setSaving(true);
    QPointer<PCOSetupViewModel> self(this);
    QPointer<CorvaluneAppState> state(m_appState);
    const bool sheet = m_hasDismissAction;
    auto connecting = connectWithKeyPair(m_pcoAppID, m_pcoSecret, m_appState, m_restarter);
    const std::optional<QString> error = co_await std::move(connecting);
    if (error) {
        if (self) {
            setErrorMessage(*error);
            setSaving(false);
        }
        co_return;
    }
    // Planning Center is asked now, while the user is still here to change what they typed.
    const auto check = self && m_check ? m_check : defaultCheck();
    std::optional<PlanningCenterFailure> refused;
    if (check) {
        try {
            co_await check();
        } catch (...) {
            // Only Planning Center's own answers are told here; an engine that could not be asked
            // is the plans screen's to report, as before.
            refused = PlanningCenterFailure::from(std::current_exception());
        }
    }
    if (refused) {
        if (refused->needsNewCredentials() && state) {
            PlanningCenterFailure::rememberRefusal(state->defaults(), *refused);
            state->setup().markPCOCredentialsRejected();
        }
        if (self) {
            // The fields take the keys again only once they are enabled again.
            setSaving(false);
            if (refused->needsNewCredentials()) {
                setErrorMessage(refused->body);
                refocus(Field::secret);
            } else {
                setErrorMessage(L10n::format(u"pco_setup.error.not_checked"_s, refused->title));
            }
        }
        co_return;
    }
    if (self) {
        leave();
        setSaving(false);
    } else if (state && !sheet) {
        // The screen went away meanwhile; the full-window use still moves on.
        state->navigation().setCurrentScreen(Screen::service());
    }
}

void PCOSetupViewModel::skip()
{
    if (m_appState) {
        m_appState->setup().finishPCOSetup(true);
    }
    leave();
}

void PCOSetupViewModel::leave()
{
    if (m_hasDismissAction) {
        Q_EMIT dismissRequested();
    } else if (m_appState) {
        m_appState->navigation().setCurrentScreen(Screen::service());
    }
}

void PCOSetupViewModel::openDeveloperPortal()
{
    const QUrl url = developerPortalURL();
    if (!url.isValid()) {
        return;
    }
    if (m_openURL) {
        m_openURL(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void PCOSetupViewModel::openAPIHost()
{
    if (m_openURL) {
        m_openURL(apiBaseURL());
    } else {
        QDesktopServices::openUrl(apiBaseURL());
    }
}
