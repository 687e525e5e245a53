#include "testing/previews/PlansScreenPreview.h"

#include "engine/client/TypedEngineClientError.h"
#include "protocol/StoredAuthSession.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Loads in a preview never answer: the screen shows exactly the state the document gives.
class SilentEngine final : public PlansScreenEngineClienting {
public:
    QCoro::Task<std::vector<EngineServiceType>> fetchServiceTypes() override
    {
        throw TypedEngineClientError::invalidResponse();
    }
    QCoro::Task<std::vector<EnginePlan>> fetchPlans(QString, int, EnginePlanFilter) override
    {
        throw TypedEngineClientError::invalidResponse();
    }
};

// A desktop that opens nothing: every request succeeds in silence, or, made unavailable, fails.
class PreviewDesktop final : public OpenProjectDesktop {
public:
    bool available = true;

    QCoro::Task<bool> selectFile(QString, QString) override { co_return available; }
    bool openWithDefaultApplication(const QString&) override { return available; }
    QList<OpenProjectApplication> applicationsForFile(const QString&) override { return {}; }
    QList<OpenProjectApplication> installedApplications() override { return {}; }
    void openWithApplication(
        const QString&, const OpenProjectApplication&, std::function<void(std::optional<QString>)> completion) override
    {
        completion(available ? std::nullopt : std::optional<QString>(u"Not available in a preview."_s));
    }
    std::optional<QString> relaunchApplication() override { return u"Not available in a preview."_s; }
};

} // namespace

PlansScreenPreview::PlansScreenPreview(QObject* parent)
    : QObject(parent)
{
    CorvaluneAppStateEnvironment environment;
    environment.defaults = &m_defaults;
    environment.clock = &m_clock;
    environment.now = [this] { return m_now; };
    environment.historyFilePath = m_folder.filePath(u"history.json"_s);
    m_appState = new CorvaluneAppState(8765, false,
        CorvaluneAppState::ArchitectureInfo { u"x86_64"_s, u"x86_64"_s, false }, false, std::move(environment), this);

    ServiceViewEnvironment screenEnvironment;
    screenEnvironment.makeClient = [](int) { return std::make_shared<SilentEngine>(); };
    screenEnvironment.clock = &m_clock;
    screenEnvironment.capture = [](AnalyticsEvent, const AnalyticsProperties&) { };
    screenEnvironment.defaults = &m_defaults;
    screenEnvironment.isPCOConfigured = [this] { return m_pcoConfigured; };
    screenEnvironment.hasPCOCredentials = [this] { return m_pcoCredentials; };
    screenEnvironment.now = [this] { return m_now; };
    m_screen = new ServiceView(std::move(screenEnvironment), this);

    HistoryListViewEnvironment historyEnvironment;
    historyEnvironment.fileExists = [this](const QString& path) { return !m_missingPaths.contains(path); };
    m_desktop = std::make_unique<PreviewDesktop>();
    historyEnvironment.desktop = m_desktop.get();
    m_historyList = new HistoryListView(std::move(historyEnvironment), this);
}

PlansScreenPreview::~PlansScreenPreview() = default;

bool PlansScreenPreview::desktopAvailable() const
{
    return static_cast<const PreviewDesktop&>(*m_desktop).available;
}

void PlansScreenPreview::setDesktopAvailable(bool available)
{
    static_cast<PreviewDesktop&>(*m_desktop).available = available;
}

void PlansScreenPreview::componentComplete()
{
    m_defaults.setBool(CorvaluneAppState::kPCOCredentialsRejectedKey, m_pcoCredentialsRejected);
    if (m_signedIn) {
        m_appState->applySessionIdentity(StoredAuthSession { u"preview"_s, std::nullopt, u"preview-user"_s,
            u"preview@example.com"_s,
            m_signedInName.isEmpty() ? std::nullopt : std::optional<QString>(m_signedInName) });
    }

    QList<EngineServiceType> types;
    for (const QVariant& item : std::as_const(m_serviceTypes)) {
        const QVariantMap map = item.toMap();
        types.append({ map.value(u"id"_s).toString(), map.value(u"name"_s).toString() });
    }
    m_appState->setServiceTypes(types);
    QList<EnginePlan> plans;
    for (const QVariant& item : std::as_const(m_plans)) {
        const QVariantMap map = item.toMap();
        plans.append({ map.value(u"id"_s).toString(), map.value(u"title"_s).toString(),
            map.value(u"sortDate"_s).toString(), map.value(u"dates"_s).toString() });
    }
    m_appState->setPlans(plans);

    QList<HistoryRecord> history;
    for (const QVariant& item : std::as_const(m_history)) {
        const QVariantMap map = item.toMap();
        HistoryRecord record;
        record.id = QUuid::createUuid();
        record.projectName = map.value(u"name"_s).toString();
        record.generatedAt = QDateTime::fromString(map.value(u"generatedAt"_s).toString(), Qt::ISODate);
        record.projectFolderPath = u"/preview/"_s + record.projectName;
        record.outputALSPath = *record.projectFolderPath + u"/"_s + record.projectName + u".als"_s;
        if (map.contains(u"songCount"_s)) {
            record.songCount = map.value(u"songCount"_s).toLongLong();
        }
        if (map.value(u"missing"_s).toBool()) {
            m_missingPaths << *record.projectFolderPath << *record.outputALSPath;
        } else if (map.value(u"liveSetMissing"_s).toBool()) {
            m_missingPaths << *record.outputALSPath;
        }
        history.append(record);
    }
    m_appState->setHistory(history);

    // The screen's fields, set before the selection so that no change handler runs a load.
    m_screen->setAppState(m_appState);
    m_appState->blockSignals(true);
    m_appState->setSelectedServiceTypeID(m_selectedServiceTypeID);
    m_appState->blockSignals(false);
    m_screen->setLoadingServiceTypes(m_loadingServiceTypes);
    m_screen->setLoadingPlans(m_loadingPlans);
    m_screen->setHasLoadedOnce(m_loadedOnce);
    m_screen->setErrorMessage(m_errorMessage.isEmpty() ? std::nullopt : std::optional<QString>(m_errorMessage));
    m_screen->m_planFilter = m_planFilter == u"past"_s ? EnginePlanFilter::past
        : m_planFilter == u"all"_s                      ? EnginePlanFilter::all
                                                        : EnginePlanFilter::upcoming;
    Q_EMIT m_screen->planFilterChanged();
    m_screen->setCurrentPlanPage(m_currentPlanPage);
    m_screen->announceView();
    m_historyList->setAppState(m_appState);
}
