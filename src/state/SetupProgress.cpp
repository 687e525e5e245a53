#include "state/SetupProgress.h"

#include "state/AppNavigation.h"
#include "state/PlanningCenterLists.h"
#include "state/TourProgress.h"

#include "services/UserConfigStore.h"

#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/PostTask.h"
#include "support/settings/UserDefaults.h"
#include "support/text/Trim.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>

#include <mutex>
#include <optional>
#include <utility>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

const QString SetupProgress::kPCOSetupCompletedKey = u"corvalune.pcoSetupCompleted"_s;
const QString SetupProgress::kPCOSetupSkippedKey = u"corvalune.pcoSetupSkipped"_s;
const QString SetupProgress::kPCOCredentialsRejectedKey = u"corvalune.pcoCredentialsRejected"_s;
const QString SetupProgress::kSetupWizardCompletedKey = u"corvalune.setupWizardCompleted"_s;
const QString SetupProgress::kSetupWorkspaceCompletedKey = u"corvalune.setupWorkspaceCompleted"_s;
const QString SetupProgress::kOnboardingCompletedKey = u"corvalune.onboardingCompleted"_s;
const QString SetupProgress::kHasSeenOnboardingKey = u"corvalune.hasSeenOnboarding"_s;

SetupProgress::SetupProgress(cvl::UserDefaults& defaults, cvl::Clock& clock, AppNavigation& navigation,
    PlanningCenterLists& planningCenter, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_navigation(navigation)
    , m_planningCenter(planningCenter)
{
    m_navigation.setShowingOnboarding(!m_defaults.boolForKey(kOnboardingCompletedKey));
    watchUserConfiguration();
    connect(&m_defaults, &cvl::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kPCOSetupSkippedKey || key == kPCOCredentialsRejectedKey || key == kPCOSetupCompletedKey) {
            Q_EMIT pcoStateChanged();
        }
    });
}

SetupProgress::~SetupProgress()
{
    m_presentations.cancel();
}

void SetupProgress::setPcoSetupSkippedThisSession(bool skipped)
{
    if (m_pcoSetupSkippedThisSession == skipped) {
        return;
    }
    m_pcoSetupSkippedThisSession = skipped;
    Q_EMIT pcoSetupSkippedThisSessionChanged();
}

void SetupProgress::finishPCOSetup(bool skipped)
{
    m_defaults.setBool(kPCOSetupCompletedKey, !skipped);
    m_defaults.setBool(kPCOSetupSkippedKey, skipped);
    m_defaults.setBool(kPCOCredentialsRejectedKey, false);
    Q_EMIT pcoStateChanged();
}

void SetupProgress::markPCOSetupCompleted()
{
    m_defaults.setBool(kPCOSetupCompletedKey, true);
    m_defaults.setBool(kPCOSetupSkippedKey, false);
    m_defaults.setBool(kPCOCredentialsRejectedKey, false);
    Q_EMIT pcoStateChanged();
}

bool SetupProgress::takeStoredRefusalRecheck()
{
    return !std::exchange(m_refusalCheckedThisRun, true);
}

void SetupProgress::markPCOCredentialsRejected()
{
    m_refusalCheckedThisRun = true;
    m_defaults.setBool(kPCOSetupCompletedKey, false);
    m_defaults.setBool(kPCOSetupSkippedKey, false);
    m_defaults.setBool(kPCOCredentialsRejectedKey, true);
    m_defaults.setBool(kSetupWizardCompletedKey, false);
    Q_EMIT pcoStateChanged();
}

void SetupProgress::resetPCOSetup()
{
    m_defaults.setBool(kPCOSetupCompletedKey, false);
    m_defaults.setBool(kPCOSetupSkippedKey, false);
    m_defaults.setBool(kPCOCredentialsRejectedKey, false);
    m_planningCenter.clear();
    Q_EMIT pcoStateChanged();
}

void SetupProgress::completeSetupWizard()
{
    m_defaults.setBool(kSetupWizardCompletedKey, true);
    m_defaults.setBool(kSetupWorkspaceCompletedKey, true);
    m_navigation.setShowingSetupWizard(false);
    setPcoSetupSkippedThisSession(false);
    setSetupWizardDismissedThisSession(false);
}

void SetupProgress::chooseManualSetMode()
{
    setPcoSetupSkippedThisSession(true);
    setSetupWizardDismissedThisSession(true);
    // One hand-entered set is no choice against Planning Center: saved credentials that Planning
    // Center has not refused stay the user's connection, and the plans screen loads them at the
    // next start. Only a user without such credentials is recorded as working without it.
    if (!hasPCOCredentials() || m_defaults.boolForKey(kPCOCredentialsRejectedKey)) {
        m_defaults.setBool(kPCOSetupCompletedKey, false);
        m_defaults.setBool(kPCOSetupSkippedKey, true);
        m_defaults.setBool(kPCOCredentialsRejectedKey, false);
    }
    m_navigation.setShowingSetupWizard(false);
    m_navigation.setCurrentScreen(Screen::manualSetBuilder());
}

void SetupProgress::skipSetupWizard()
{
    setPcoSetupSkippedThisSession(true);
    setSetupWizardDismissedThisSession(true);
    m_defaults.setBool(kPCOSetupCompletedKey, false);
    m_defaults.setBool(kPCOSetupSkippedKey, true);
    m_defaults.setBool(kPCOCredentialsRejectedKey, false);
    m_navigation.setShowingSetupWizard(false);
}

namespace {

// The configuration file as it reads now: where it is (the home may change) and a digest of its
// bytes, so an edit is seen whatever the file system's clock makes of its times. A few hundred
// bytes read against the keyring's round trips; no copy of a secret the file may still hold is
// kept.
struct FileStamp {
    QString path;
    QByteArray digest;

    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path)
{
    FileStamp stamp { .path = path };
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        stamp.digest = hash.result();
    }
    return stamp;
}

struct DerivedConfiguration {
    quint64 revision = 0;
    FileStamp stamp;
    bool hasPCOCredentials = false;
    std::optional<QString> problem;
};

std::mutex derivedMutex;
std::optional<DerivedConfiguration> derived;

// Loads the configuration only when it changed since the last load. A load that itself changed it
// (a secret moved from the file into the keychain) is followed by one at the revision it left; the
// problem the first one met is kept, as the user has not been told of it yet.
DerivedConfiguration deriveConfiguration()
{
    // Held across the load: a second asker waits for the answer rather than asking the keyring too.
    const std::lock_guard lock(derivedMutex);
    std::optional<QString> problem;
    DerivedConfiguration answer;
    for (int attempt = 0; attempt < 3; ++attempt) {
        answer = DerivedConfiguration { .revision = UserConfigStore::revision(),
            .stamp = stampOf(UserConfigStore::filePath()) };
        if (derived && derived->revision == answer.revision && derived->stamp == answer.stamp) {
            return *derived;
        }
        try {
            const QMap<QString, QString> configuration = UserConfigStore::load();
            answer.hasPCOCredentials = !cvl::text::isBlank(configuration.value(UserConfigStore::pcoAppIdKey()))
                && !cvl::text::isBlank(configuration.value(UserConfigStore::pcoSecretKey()));
        } catch (const UserConfigStore::Error& error) {
            // An unreadable configuration holds no usable credentials.
            problem = problem.value_or(error.localizedDescription());
        } catch (const std::exception& error) {
            problem = problem.value_or(QString::fromStdString(error.what()));
        }
        answer.problem = problem;
        if (UserConfigStore::revision() == answer.revision && stampOf(UserConfigStore::filePath()) == answer.stamp) {
            derived = answer;
            return answer;
        }
    }
    // Changed under every load: answered, not kept.
    return answer;
}

} // namespace

bool SetupProgress::hasPCOCredentials()
{
    return deriveConfiguration().hasPCOCredentials;
}

std::optional<QString> SetupProgress::userConfigurationProblem()
{
    return deriveConfiguration().problem;
}

bool SetupProgress::isPCOConfigured(const cvl::UserDefaults& defaults)
{
    if (defaults.boolForKey(kPCOSetupSkippedKey) || defaults.boolForKey(kPCOCredentialsRejectedKey)) {
        return false;
    }
    return hasPCOCredentials();
}

void SetupProgress::migrateSetupState()
{
    migrateSetupFlags(m_defaults, hasPCOCredentials());
}

void SetupProgress::migrateSetupFlags(cvl::UserDefaults& defaults, bool hasCredentials)
{
    if (!defaults.contains(kPCOSetupCompletedKey) && hasCredentials) {
        defaults.setBool(kPCOSetupCompletedKey, true);
        defaults.setBool(kPCOSetupSkippedKey, false);
    }
    if (!defaults.contains(kSetupWorkspaceCompletedKey)) {
        defaults.setBool(kSetupWorkspaceCompletedKey, true);
    }
    if (!defaults.contains(kSetupWizardCompletedKey) && hasCredentials
        && !defaults.boolForKey(kPCOCredentialsRejectedKey)) {
        defaults.setBool(kSetupWizardCompletedKey, true);
    }
}

void SetupProgress::noteUserConfigurationChanged()
{
    Q_EMIT pcoStateChanged();
}

void SetupProgress::watchUserConfiguration()
{
    // The configuration is replaced atomically, which drops a watch on the file itself; the
    // folder's watch sees the replacement and the file is watched again.
    m_userConfigWatcher = new QFileSystemWatcher(this);
    auto rewatch = [this] {
        const QString file = UserConfigStore::filePath();
        const QString folder = QFileInfo(file).absolutePath();
        if (QFileInfo::exists(folder) && !m_userConfigWatcher->directories().contains(folder)) {
            m_userConfigWatcher->addPath(folder);
        }
        if (QFileInfo::exists(file) && !m_userConfigWatcher->files().contains(file)) {
            m_userConfigWatcher->addPath(file);
        }
    };
    rewatch();
    auto changed = [this, rewatch] {
        rewatch();
        Q_EMIT pcoStateChanged();
    };
    connect(m_userConfigWatcher, &QFileSystemWatcher::fileChanged, this, changed);
    connect(m_userConfigWatcher, &QFileSystemWatcher::directoryChanged, this, changed);
}

void SetupProgress::completeOnboarding()
{
    m_defaults.setBool(kOnboardingCompletedKey, true);
    m_navigation.setShowingOnboarding(false);
    if (!m_defaults.boolForKey(kHasSeenOnboardingKey)) {
        auto present = [](SetupProgress& setup) { setup.startTourIfNeeded(); };
        cvl::postTask(this, [this, present]() -> QCoro::Task<> { co_await presentAfter(400ms, present); });
    }
}

void SetupProgress::setSetupBlockShown(bool shown)
{
    if (m_isSetupBlockShown == shown) {
        return;
    }
    m_isSetupBlockShown = shown;
    if (shown) {
        m_navigation.setShowingTour(false);
        return;
    }
    // As after the onboarding: a moment for the screen under the block to be laid out.
    auto present = [](SetupProgress& setup) { setup.startTourIfNeeded(); };
    cvl::postTask(this, [this, present]() -> QCoro::Task<> { co_await presentAfter(400ms, present); });
}

void SetupProgress::startTourIfNeeded()
{
    if (m_navigation.isShowingOnboarding() || m_isSetupBlockShown || m_defaults.boolForKey(kHasSeenOnboardingKey)) {
        return;
    }
    // The tour starts on the first screen that has steps of its own (the plans list, a plan's
    // generate screen) and not over the sign-in screen or another one, where it would have only
    // its welcome to show and would show it again on the next screen and at every start.
    if (!cvl::tour::stepsSeenKey(m_navigation.currentScreen()) || cvl::tour::isWalked(m_defaults, m_navigation.currentScreen())) {
        return;
    }
    m_navigation.setShowingTour(true);
}

void SetupProgress::showOnboarding()
{
    const bool settingsWasOpen = m_navigation.isShowingSettings();
    m_navigation.setShowingSettings(false);
    auto present = [](SetupProgress& setup) { setup.m_navigation.setShowingOnboarding(true); };
    const auto delay = settingsWasOpen ? 150ms : 0ms;
    cvl::postTask(this, [this, delay, present]() -> QCoro::Task<> { co_await presentAfter(delay, present); });
}

void SetupProgress::showSetupWizard()
{
    const bool settingsWasOpen = m_navigation.isShowingSettings();
    m_navigation.setShowingSettings(false);
    if (m_navigation.isShowingSetupWizard()) {
        return;
    }
    auto present = [](SetupProgress& setup) {
        if (!setup.m_navigation.isShowingSetupWizard()) {
            setup.m_navigation.setShowingSetupWizard(true);
        }
    };
    const auto delay = settingsWasOpen ? 150ms : 0ms;
    cvl::postTask(this, [this, delay, present]() -> QCoro::Task<> { co_await presentAfter(delay, present); });
}

QCoro::Task<> SetupProgress::presentAfter(
    std::chrono::milliseconds delay, std::function<void(SetupProgress&)> present)
{
    QPointer self(this);
    try {
        if (delay > 0ms) {
            co_await cvl::sleepFor(m_clock, delay, m_presentations.token());
        }
    } catch (const cvl::CancellationError&) {
        // Only the part going away cuts a wait short: there is nothing left to present on.
    }
    if (!self) {
        co_return;
    }
    present(*self);
}
