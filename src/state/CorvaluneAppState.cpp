#include "state/CorvaluneAppState.h"

#include "engine/host/EngineHostInfo.h"
#include "services/HistoryStore.h"
#include "services/L10n.h"

#include "support/async/PostTask.h"
#include "support/async/SystemClock.h"
#include "support/log/Logger.h"
#include "support/settings/BundleInfo.h"
#include "support/settings/UserDefaults.h"


using namespace Qt::StringLiterals;

const QString CorvaluneAppState::kAbletonVersionKey = u"corvalune.abletonVersion"_s;

namespace {

const cvl::Logger& log()
{
    static const cvl::Logger logger(u"AppState"_s);
    return logger;
}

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
    // A sign-out forgets the user's Planning Center lists and job along with the account.
    , m_account(new AccountSession(std::move(environment.account), environment.analytics, *m_navigation,
          [this] {
              m_planningCenter->clear();
              setCurrentJob(std::nullopt);
          },
          this))
    , m_defaults(environment.defaults)
    , m_analytics(environment.analytics)
    , m_now(environment.now ? std::move(environment.now) : [] { return QDateTime::currentDateTimeUtc(); })
    , m_historyFilePath(std::move(environment.historyFilePath))
{
    Q_ASSERT(m_defaults != nullptr);
    // 1. Initial values; the history file is read now.
    m_history = loadHistory(m_historyFilePath, now());

    // 2. Loading the configuration once moves a Planning Center secret left in the file into the
    // keychain; its values are not needed here. The setup part keeps what it derived from that
    // load (it may have been made beside the start already), so its questions ask nothing again.
    std::optional<QString> startupNotice;
    if (loadUserConfig) {
        startupNotice = SetupProgress::userConfigurationProblem();
    }

    // 4. The setup part shows the onboarding and follows the user configuration from here on,
    // past the load above, which may have rewritten the file.
    m_setup = new SetupProgress(*m_defaults, environment.clock ? *environment.clock : systemClock(), *m_navigation,
        *m_planningCenter, this);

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

    // 8. The key always holds a valid value after start-up.
    const std::optional<QString> storedVersion = m_defaults->stringValue(kAbletonVersionKey);
    m_abletonVersion = storedVersion ? abletonVersionFromRawValue(*storedVersion).value_or(AbletonVersion::v12)
                                     : AbletonVersion::v12;
    m_defaults->setString(kAbletonVersionKey, ::rawValue(m_abletonVersion));

    // 7. / 9. / 10. A restored sign-in means an existing user, whose setup flags may predate
    // some of the keys.
    if (m_account->start(restoreSession, std::move(startupNotice))) {
        m_setup->migrateSetupState();
    }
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

void CorvaluneAppState::setCurrentJob(std::optional<GenerationJob> job)
{
    m_currentJob = std::move(job);
    Q_EMIT currentJobChanged();
}

void CorvaluneAppState::publishCurrentJob()
{
    Q_EMIT currentJobChanged();
}
