#include "state/CorvaluneAppState.h"

#include "engine/host/EngineHostInfo.h"
#include "services/HistoryStore.h"
#include "services/KeychainStore.h"
#include "services/L10n.h"
#include "services/UserConfigStore.h"

#include "support/async/PostTask.h"
#include "support/async/SystemClock.h"
#include "support/log/Logger.h"
#include "support/settings/BundleInfo.h"
#include "support/settings/UserDefaults.h"


using namespace Qt::StringLiterals;

const QString CorvaluneAppState::kPCOSetupCompletedKey = u"corvalune.pcoSetupCompleted"_s;
const QString CorvaluneAppState::kPCOSetupSkippedKey = u"corvalune.pcoSetupSkipped"_s;
const QString CorvaluneAppState::kPCOCredentialsRejectedKey = u"corvalune.pcoCredentialsRejected"_s;
const QString CorvaluneAppState::kSetupWizardCompletedKey = u"corvalune.setupWizardCompleted"_s;
const QString CorvaluneAppState::kSetupWorkspaceCompletedKey = u"corvalune.setupWorkspaceCompleted"_s;
const QString CorvaluneAppState::kOnboardingCompletedKey = u"corvalune.onboardingCompleted"_s;
const QString CorvaluneAppState::kHasSeenOnboardingKey = u"corvalune.hasSeenOnboarding"_s;
const QString CorvaluneAppState::kAbletonVersionKey = u"corvalune.abletonVersion"_s;

namespace {

const cvl::Logger& log()
{
    static const cvl::Logger logger(u"AppState"_s);
    return logger;
}

// Until the composition root hands in the sign-in client: nothing is stored and no client can be
// made, which is what a build without sign-in configuration sees.
class UnconfiguredAccountService final : public AccountService {
public:
    std::optional<StoredAuthSession> loadStoredSession() override { return std::nullopt; }
    void saveStoredSession(const StoredAuthSession&) override { }
    void clearStoredSession() override { }
    std::shared_ptr<AccountClient> makeClient() override
    {
        throw AccountError(u"Security config missing: CORVALUNE_SUPABASE_URL."_s);
    }
};

cvl::Clock& systemClock()
{
    static cvl::SystemClock clock;
    return clock;
}

} // namespace

CorvaluneAppState::CorvaluneAppState(int enginePort, bool restoreSession,
    std::optional<ArchitectureInfo> architectureInfo, bool loadUserConfig, Environment environment, QObject* parent)
    : QObject(parent)
    , m_navigation(new AppNavigation(this))
    , m_planningCenter(new PlanningCenterLists(this))
    , m_defaults(environment.defaults)
    , m_account(environment.account ? std::move(environment.account) : std::make_shared<UnconfiguredAccountService>())
    , m_clock(environment.clock ? environment.clock : &systemClock())
    , m_now(environment.now ? std::move(environment.now) : [] { return QDateTime::currentDateTimeUtc(); })
    , m_historyFilePath(std::move(environment.historyFilePath))
{
    Q_ASSERT(m_defaults != nullptr);
    // 1. Initial values; the history file is read now.
    m_history = loadHistory(m_historyFilePath, now());

    // 2. Loading the configuration once moves a Planning Center secret left in the file into the
    // keychain; its values are not needed here.
    std::optional<QString> startupNotice;
    if (loadUserConfig) {
        try {
            (void)UserConfigStore::load();
        } catch (const UserConfigStore::Error& error) {
            startupNotice = error.localizedDescription();
        } catch (const std::exception& error) {
            startupNotice = QString::fromStdString(error.what());
        }
    }

    // 4.
    m_navigation->setShowingOnboarding(!m_defaults->boolForKey(kOnboardingCompletedKey));

    // 5.
    ArchitectureInfo architecture;
    if (architectureInfo) {
        architecture = *architectureInfo;
    } else {
        architecture.hostArchitecture = EngineHostInfo::name(EngineHostInfo::hostArchitecture());
        architecture.appArchitecture = EngineHostInfo::appArchitectureName();
        architecture.isRunningTranslated = EngineHostInfo::isRunningTranslated();
    }

    // 3. / 6. The engine part, with the application's own facts in its diagnostics.
    DiagnosticsSnapshot diagnostics;
    const QString bundleVersion = cvl::BundleInfo::shortVersion();
    diagnostics.appVersion = bundleVersion.isEmpty() ? u"phase1"_s : bundleVersion;
    diagnostics.hostArchitecture = architecture.hostArchitecture;
    diagnostics.appArchitecture = architecture.appArchitecture;
    diagnostics.isRunningTranslated = architecture.isRunningTranslated;
    m_engine = new EngineStatus(enginePort, std::move(diagnostics),
        EngineStatus::Environment {
            .now = [this] { return now(); },
            .jobActive = [this] { return isJobActive(); },
            .offerLogToJob = [this](const EngineLogEntry& entry) { offerLogToJob(entry); },
            .failActiveJob = [this](const EngineStructuredErrorPayload& error) { failActiveJob(error); },
        },
        this);

    // 7.
    m_authNotice = startupNotice;

    // 8. The key always holds a valid value after start-up.
    const std::optional<QString> storedVersion = m_defaults->stringValue(kAbletonVersionKey);
    m_abletonVersion = storedVersion ? abletonVersionFromRawValue(*storedVersion).value_or(AbletonVersion::v12)
                                     : AbletonVersion::v12;
    m_defaults->setString(kAbletonVersionKey, ::rawValue(m_abletonVersion));

    // 9. / 10.
    std::optional<StoredAuthSession> stored;
    if (restoreSession) {
        stored = m_account->loadStoredSession();
    }
    if (stored) {
        migrateSetupState();
        m_signedInUserID = stored->userID;
        m_signedInName = stored->displayName;
        m_signedInEmail = stored->email;
        m_navigation->setCurrentScreen(Screen::service());
        cvl::postTask(this, [this]() -> QCoro::Task<> { co_await refreshAccountState(); });
    } else if (auto blocked = KeychainStore::storageBlockedMessage()) {
        m_authNotice = blocked;
    }

    watchUserConfiguration();
    connect(m_defaults, &cvl::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kPCOSetupSkippedKey || key == kPCOCredentialsRejectedKey || key == kPCOSetupCompletedKey) {
            Q_EMIT pcoStateChanged();
        }
    });
}

CorvaluneAppState::~CorvaluneAppState()
{
    m_presentations.cancel();
}

// ---- Field writers ----

void CorvaluneAppState::setHistory(QList<HistoryRecord> history)
{
    if (m_history == history) {
        return;
    }
    m_history = std::move(history);
    Q_EMIT historyChanged();
}

void CorvaluneAppState::setPcoSetupSkippedThisSession(bool skipped)
{
    if (m_pcoSetupSkippedThisSession == skipped) {
        return;
    }
    m_pcoSetupSkippedThisSession = skipped;
    Q_EMIT pcoSetupSkippedThisSessionChanged();
}

void CorvaluneAppState::setManualSetDraft(ManualSetlist draft)
{
    if (m_manualSetDraft == draft) {
        return;
    }
    m_manualSetDraft = std::move(draft);
    Q_EMIT manualSetDraftChanged();
}

void CorvaluneAppState::setPendingCustomTemplateSelection(std::optional<CustomTemplateSelection> selection)
{
    // Compared by presence and content; a confidence that is not a number never compares equal,
    // so such a selection is always announced.
    if (m_pendingCustomTemplateSelection == selection) {
        return;
    }
    m_pendingCustomTemplateSelection = std::move(selection);
    Q_EMIT pendingCustomTemplateSelectionChanged();
}

void CorvaluneAppState::setAbletonVersion(AbletonVersion version)
{
    m_defaults->setString(kAbletonVersionKey, ::rawValue(version));
    if (m_abletonVersion == version) {
        return;
    }
    m_abletonVersion = version;
    Q_EMIT abletonVersionChanged();
}

void CorvaluneAppState::setAbletonVersionText(const QString& raw)
{
    if (auto version = abletonVersionFromRawValue(raw)) {
        setAbletonVersion(*version);
    } else {
        log().notice(u"[app-state] ignored unknown Live version"_s).field(u"value"_s, raw);
    }
}

void CorvaluneAppState::setAuthScreenModeValue(AuthScreenMode mode)
{
    if (m_authScreenMode == mode) {
        return;
    }
    m_authScreenMode = mode;
    Q_EMIT authScreenModeChanged();
}

void CorvaluneAppState::setAuthFormResetVersion(int version)
{
    if (m_authFormResetVersion == version) {
        return;
    }
    m_authFormResetVersion = version;
    Q_EMIT authFormResetVersionChanged();
}

void CorvaluneAppState::setSignedInUserID(std::optional<QString> value)
{
    if (m_signedInUserID == value) {
        return;
    }
    m_signedInUserID = std::move(value);
    Q_EMIT signedInUserIDChanged();
}

void CorvaluneAppState::setSignedInName(std::optional<QString> value)
{
    if (m_signedInName == value) {
        return;
    }
    m_signedInName = std::move(value);
    Q_EMIT signedInNameChanged();
    Q_EMIT greetingNameChanged();
}

void CorvaluneAppState::setSignedInEmail(std::optional<QString> value)
{
    if (m_signedInEmail == value) {
        return;
    }
    m_signedInEmail = std::move(value);
    Q_EMIT signedInEmailChanged();
    Q_EMIT greetingNameChanged();
}

void CorvaluneAppState::setAuthNotice(std::optional<QString> notice)
{
    if (m_authNotice == notice) {
        return;
    }
    m_authNotice = std::move(notice);
    Q_EMIT authNoticeChanged();
}

void CorvaluneAppState::setCurrentJob(std::optional<GenerationJob> job)
{
    m_currentJob = std::move(job);
    Q_EMIT currentJobChanged();
}

void CorvaluneAppState::publishCurrentJob()
{
    Q_EMIT currentJobChanged();
}
