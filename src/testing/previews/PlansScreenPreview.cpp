#include "testing/previews/PlansScreenPreview.h"

#include "testing/previews/PreviewDesktop.h"

#include "engine/client/TypedEngineClientError.h"
#include "protocol/EngineStructuredErrorPayload.h"
#include "protocol/StoredAuthSession.h"

#include <deque>

using namespace Qt::Literals::StringLiterals;

// The engine of a preview: each load takes the next answer the preview queued for it, which lists
// what the document gives, fails with the document's text, or never comes (the load stays under
// way). A load with nothing queued fails as an unreadable answer.
class PreviewPlansEngine final : public PlansScreenEngineClienting {
public:
    template <typename T> struct Answer {
        // None: the answer never comes.
        std::optional<T> value;
        std::optional<QString> failure;
        // The engine's code of the failure and Planning Center's status ("" and 0: none).
        QString failureCode = {};
        int planningCenterStatus = 0;
    };

    explicit PreviewPlansEngine(cvl::VirtualClock& clock)
        : m_clock(clock)
    {
    }

    std::deque<Answer<std::vector<EngineServiceType>>> serviceTypes;
    std::deque<Answer<std::vector<EnginePlan>>> plans;

    QCoro::Task<std::vector<EngineServiceType>> fetchServiceTypes() override
    {
        co_return co_await next(serviceTypes);
    }
    QCoro::Task<std::vector<EnginePlan>> fetchPlans(QString, int, EnginePlanFilter) override
    {
        co_return co_await next(plans);
    }

private:
    template <typename T> QCoro::Task<T> next(std::deque<Answer<T>>& answers)
    {
        if (answers.empty()) {
            throw TypedEngineClientError::invalidResponse();
        }
        Answer<T> answer = std::move(answers.front());
        answers.pop_front();
        if (answer.failure) {
            // An engine failure without a code of the app's tables: the screen shows its text as it came.
            std::map<QString, QString> details;
            if (answer.planningCenterStatus != 0) {
                details.emplace(u"pco_status"_s, QString::number(answer.planningCenterStatus));
            }
            throw TypedEngineClientError::structuredFailure(500,
                EngineStructuredErrorPayload::make(answer.failureCode.isEmpty() ? u"preview_failure"_s : answer.failureCode,
                    *answer.failure, std::nullopt, std::move(details)));
        }
        if (!answer.value) {
            // Past the clock's range: only the clock's end (with the preview) ends the wait.
            co_await m_clock.sleepFor(cvl::Clock::Duration::max(), cvl::CancellationToken {});
        }
        co_return std::move(answer.value).value_or(T {});
    }

    cvl::VirtualClock& m_clock;
};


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
    m_engine = std::make_shared<PreviewPlansEngine>(m_clock);
    screenEnvironment.makeClient = [engine = m_engine](int) { return engine; };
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
    return m_desktop->available;
}

void PlansScreenPreview::setDesktopAvailable(bool available)
{
    m_desktop->available = available;
}

void PlansScreenPreview::componentComplete()
{
    m_defaults.setBool(SetupProgress::kPCOCredentialsRejectedKey, m_pcoCredentialsRejected);
    if (m_signedIn) {
        m_appState->account().applySessionIdentity(StoredAuthSession { u"preview"_s, std::nullopt, u"preview-user"_s,
            u"preview@example.com"_s,
            m_signedInName.isEmpty() ? std::nullopt : std::optional<QString>(m_signedInName) });
    }

    QList<EngineServiceType> types;
    for (const QVariant& item : std::as_const(m_serviceTypes)) {
        const QVariantMap map = item.toMap();
        types.append({ map.value(u"id"_s).toString(), map.value(u"name"_s).toString() });
    }
    m_appState->planningCenter().setServiceTypes(types);
    m_appState->planningCenter().setSelectedServiceTypeID(m_selectedServiceTypeID);
    QList<EnginePlan> plans;
    for (const QVariant& item : std::as_const(m_plans)) {
        const QVariantMap map = item.toMap();
        plans.append({ map.value(u"id"_s).toString(), map.value(u"title"_s).toString(),
            map.value(u"sortDate"_s).toString(), map.value(u"dates"_s).toString() });
    }
    m_appState->planningCenter().setPlans(plans);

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

    // The filter the user chose, while the screen has no app state to load for.
    m_screen->setPlanFilter(m_planFilter == u"past"_s ? EnginePlanFilter::past
            : m_planFilter == u"all"_s                 ? EnginePlanFilter::all
                                                       : EnginePlanFilter::upcoming);
    // The screen takes over the lists and the selection an earlier screen left in the app state; the
    // selection present now loads nothing.
    m_screen->setAppState(m_appState);

    // The screen's own state comes from its loads, answered as the document says.
    if (m_loadedOnce) {
        m_engine->serviceTypes.push_back({ std::vector<EngineServiceType>(types.begin(), types.end()), {} });
        // A selected type without plans has its plans asked for too.
        m_engine->plans.push_back({ std::vector<EnginePlan>(plans.begin(), plans.end()), {} });
        (void)m_screen->loadServiceTypes(false);
        m_engine->plans.clear();
    }
    if (!m_errorMessage.isEmpty()) {
        // A failed load drops the lists and, when its text says the credentials were refused,
        // opens the Planning Center setup sheet; the preview shows the screen behind the sheet.
        m_engine->serviceTypes.push_back({ std::nullopt, m_errorMessage, m_errorCode, m_errorStatus });
        (void)m_screen->loadServiceTypes(false);
        m_screen->setShowingPCOSetupSheet(false);
        if (m_retrySucceeds) {
            // The next load, a new try, lists the document's types and plans.
            m_engine->serviceTypes.push_back({ std::vector<EngineServiceType>(types.begin(), types.end()), {} });
            m_engine->plans.push_back({ std::vector<EnginePlan>(plans.begin(), plans.end()), {} });
        }
    }
    if (m_loadingPlans) {
        m_engine->plans.push_back({});
        (void)m_screen->loadPlans(m_selectedServiceTypeID.isEmpty() ? u"preview"_s : m_selectedServiceTypeID, false);
    }
    if (m_loadingServiceTypes) {
        m_engine->serviceTypes.push_back({});
        (void)m_screen->loadServiceTypes(false);
    }
    m_screen->setCurrentPlanPage(m_currentPlanPage);
    m_historyList->setAppState(m_appState);
}
