/*
 * Drives the plans screen: it loads the service types, then the plans of the selected type, and
 * derives the texts, badge and pages from them. The lists and the selection live in the app state,
 * so a change there returns as a signal that starts a load or announces derived properties. Loads
 * are static coroutines over a shared block and a weak screen pointer, which lets them end after
 * the screen has gone. A load waits for the engine, fetches, and may try once more after an engine
 * restart. Fetched plans are stored only while their request is still the current one.
 */
#include "ui/plans/ServiceView.h"

#include "ui/common/PlanDateWording.h"

#include "analytics/Analytics.h"
#include "analytics/AnalyticsProperty.h"
#include "engine/client/EngineTransportFailure.h"
#include "engine/client/TypedEngineClient.h"
#include "services/L10n.h"
#include "state/EngineErrorText.h"
#include "state/PlanningCenterFailure.h"
#include "state/EngineReadiness.h"
#include "state/EngineStartFailureText.h"
#include "state/FriendlyMessage.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/PostTask.h"
#include "support/async/SystemClock.h"
#include "support/settings/UserDefaults.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

// What the loads need after the screen may have gone: the environment, the app state and the
// connections the default clients are made by.
struct ServiceView::Shared {
    // Once the constructor has run, the clock and the callbacks are set, so users call them
    // without a null test. The defaults pointer may stay null and is read through defaults().
    ServiceViewEnvironment environment;
    // Weak, because a load can outlast the app state; the loads test it again after their awaits.
    QPointer<CorvaluneAppState> app;
    QPointer<EngineConnections> connections;

    // The defaults handed in, else the app state's; a screen with neither yet reads an empty store.
    [[nodiscard]] cvl::UserDefaults& defaults() const
    {
        if (environment.defaults != nullptr) {
            return *environment.defaults;
        }
        if (app) {
            return app->defaults();
        }
        // A function-local static, so the returned reference stays valid after the call. Screens
        // in this position share the one store.
        static cvl::UserDefaults nothingStored { QString() };
        return nothingStored;
    }
};

namespace {

// The users the plans screen has welcomed on this computer.
const QString greetedUsersKey = QStringLiteral("corvalune.plansGreetedUsers");

// Fills in the parts that need nothing from the screen. The parts that read Shared are set in the
// constructor, since Shared has to exist before a callback can point at it.
ServiceViewEnvironment completed(ServiceViewEnvironment environment)
{
    if (environment.clock == nullptr) {
        // Static, so the stored pointer stays valid for later screens and for loads that outlast
        // this one.
        static cvl::SystemClock clock;
        environment.clock = &clock;
    }
    if (!environment.hasPCOCredentials) {
        environment.hasPCOCredentials = [] { return SetupProgress::hasPCOCredentials(); };
    }
    if (!environment.now) {
        environment.now = [] { return QDateTime::currentDateTimeUtc(); };
    }
    if (!environment.dateLocaleName) {
        // The app's language, as every other text of the screen and the history's dates.
        environment.dateLocaleName = [] { return LocalizationManager::shared().currentLocale().name(); };
    }
    return environment;
}

bool isEngineUp(EngineStatus::EngineLifecycleState state)
{
    using State = EngineStatus::EngineLifecycleState;
    // These states end the polling in runWaitForEngineReady. A failed engine ends it there by a
    // test of its own, and other states keep it looking.
    return state == State::ready || state == State::running || state == State::completed;
}

// Returns the error as a TypedEngineClientError, or null for another type. The result points into
// `holder`, so it is valid only as long as the caller's holder is and until that is filled again.
const TypedEngineClientError* clientError(const std::exception_ptr& error, std::optional<TypedEngineClientError>& holder)
{
    try {
        std::rethrow_exception(error);
    } catch (const TypedEngineClientError& caught) {
        // Copied out so that the result depends neither on this catch block nor on the life of the
        // exception pointer.
        holder = caught;
        return &*holder;
    } catch (...) {
        return nullptr;
    }
}

bool isClientError(const std::exception_ptr& error, TypedEngineClientError::Kind kind)
{
    std::optional<TypedEngineClientError> holder;
    const TypedEngineClientError* found = clientError(error, holder);
    return found != nullptr && found->kind() == kind;
}

// The engine refused the session: signs out the sign-in the request was made for, and nobody
// else (a late refusal of an earlier sign-in leaves the user signed in now alone).
void signOutRefusedSignIn(CorvaluneAppState& app, const std::exception_ptr& error)
{
    std::optional<TypedEngineClientError> holder;
    const TypedEngineClientError* refused = clientError(error, holder);
    // An error of another type carries no sign-in, and nullopt is passed on for it. Both loads
    // call this after checking for authenticationRequired.
    app.account().signOutRefusedSignIn(refused ? refused->signIn() : std::nullopt, L10n::string(u"service.auth.expired"_s));
}

} // namespace

ServiceView::ServiceView(QObject* parent)
    : ServiceView(ServiceViewEnvironment {}, parent)
{
}

ServiceView::ServiceView(ServiceViewEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>(Shared { completed(std::move(environment)), {}, {} }))
    , m_pagedPlansModel(new PlansScreenPlanListModel(this))
{
    if (!m_shared->environment.makeClient) {
        // Held by the shared state it reads, so it never outlives it.
        m_shared->environment.makeClient = [shared = m_shared.get()](int port) {
            return typedPlansScreenEngineClient(shared->connections.data(), port);
        };
    }
    // The lambdas capture a raw pointer because they are stored inside the object they read: a
    // shared_ptr to it would be a cycle and Shared would not be freed. Events captured while there
    // is no app state are dropped.
    if (!m_shared->environment.capture) {
        m_shared->environment.capture
            = [shared = m_shared.get()](AnalyticsEvent event, const AnalyticsProperties& properties) {
                  if (shared->app) {
                      shared->app->analytics().capture(event, properties);
                  }
              };
    }
    if (!m_shared->environment.isPCOConfigured) {
        m_shared->environment.isPCOConfigured
            = [shared = m_shared.get()] { return SetupProgress::isPCOConfigured(shared->defaults()); };
    }
    // Texts are built in the current language when read, so a language change needs no stored text
    // replaced, just a new read by the bindings and rebuilt plan rows.
    connect(&LocalizationManager::shared(), &LocalizationManager::revisionChanged, this, &ServiceView::announceView);
}

ServiceView::~ServiceView()
{
    // Ends the waits of the load started by appeared(). Loads posted by startLoadServiceTypes()
    // and startLoadPlans() carry a token of their own and go on.
    if (m_appearance) {
        m_appearance->cancel();
    }
}

EngineConnections* ServiceView::engineConnections() const
{
    return m_shared->connections.data();
}

void ServiceView::setEngineConnections(EngineConnections* connections)
{
    if (m_shared->connections == connections) {
        return;
    }
    m_shared->connections = connections;
    Q_EMIT engineConnectionsChanged();
}

void ServiceView::setAppState(CorvaluneAppState* appState)
{
    if (m_appState == appState) {
        return;
    }
    // The connections are kept one by one so that a swap cuts exactly these, whichever part of the
    // old state they came from. Left in place, the old state's signals would go on starting loads
    // against the new one.
    for (const auto& connection : std::as_const(m_appConnections)) {
        disconnect(connection);
    }
    m_appConnections.clear();
    m_appState = appState;
    // Must change together with m_appState: the screen's getters read one pointer and the loads
    // read the other.
    m_shared->app = appState;
    if (appState != nullptr) {
        // Later changes of the selection (not the one present now) reload the plans.
        m_appConnections.append(connect(&appState->planningCenter(), &PlanningCenterLists::selectedServiceTypeIDChanged, this,
            [this] { serviceTypeDidChange(m_appState->planningCenter().selectedServiceTypeID()); }));
        // The types also tell whether Planning Center answered (the badge) and which empty text
        // the plans card shows.
        for (auto group : { &ServiceView::serviceTypePickerChanged, &ServiceView::connectionChanged,
                 &ServiceView::plansCardChanged }) {
            m_appConnections.append(connect(&appState->planningCenter(), &PlanningCenterLists::serviceTypesChanged, this, group));
        }
        // Connected after serviceTypeDidChange on the same signal, and Qt runs slots in the order
        // they were connected. The page is therefore back at 1 and the old plans are gone before
        // bindings read the picker and filter again.
        for (auto group : { &ServiceView::serviceTypePickerChanged, &ServiceView::planFilterControlChanged }) {
            m_appConnections.append(connect(&appState->planningCenter(), &PlanningCenterLists::selectedServiceTypeIDChanged, this, group));
        }
        // New plans change the card as well as the rows and page count, so the page model is
        // rebuilt here.
        m_appConnections.append(connect(&appState->planningCenter(), &PlanningCenterLists::plansChanged, this, [this] {
            Q_EMIT plansCardChanged();
            announcePage();
        }));
        for (auto signal : { &AccountSession::signedInUserIDChanged, &AccountSession::greetingNameChanged }) {
            m_appConnections.append(connect(&appState->account(), signal, this, &ServiceView::connectionChanged));
        }
        m_appConnections.append(connect(&appState->setup(), &SetupProgress::pcoStateChanged, this, &ServiceView::connectionChanged));
    }
    Q_EMIT appStateChanged();
    announceView();
}

// ---- State fields ----

void ServiceView::setLoadingServiceTypes(bool loading)
{
    if (m_isLoadingServiceTypes == loading) {
        return;
    }
    // Written before the signals, since their slots read the new value back through the getters.
    // The picker, the badge and the plans card depend on this flag, hence the three further
    // signals.
    m_isLoadingServiceTypes = loading;
    Q_EMIT isLoadingServiceTypesChanged();
    Q_EMIT serviceTypePickerChanged();
    Q_EMIT connectionChanged();
    Q_EMIT plansCardChanged();
}

void ServiceView::setLoadingPlans(bool loading)
{
    if (m_isLoadingPlans == loading) {
        return;
    }
    m_isLoadingPlans = loading;
    Q_EMIT isLoadingPlansChanged();
    // The filter is disabled while plans load, so its control has to follow this flag.
    Q_EMIT planFilterControlChanged();
    Q_EMIT plansCardChanged();
}

void ServiceView::setHasLoadedOnce(bool loaded)
{
    if (m_hasLoadedOnce == loaded) {
        return;
    }
    m_hasLoadedOnce = loaded;
    Q_EMIT hasLoadedOnceChanged();
    Q_EMIT connectionChanged();
    Q_EMIT plansCardChanged();
}

void ServiceView::setErrorMessage(
    std::optional<QString> message, ErrorAction action, std::optional<PlanningCenterFailure> planningCenter)
{
    // Keeps the rule that without a message there is neither a button nor a Planning Center
    // failure, whatever the caller passed along.
    if (!message) {
        action = ErrorAction::none;
        planningCenter.reset();
    }
    const auto kindOf = [](const std::optional<PlanningCenterFailure>& failure) {
        return failure ? std::optional(failure->kind) : std::nullopt;
    };
    // The failure is compared by its kind alone. An equal message, action and kind count as no
    // change, and the stored failure stays as it is.
    if (m_errorMessage == message && m_errorAction == action
        && kindOf(m_planningCenterFailure) == kindOf(planningCenter)) {
        return;
    }
    m_errorMessage = std::move(message);
    m_errorAction = action;
    m_planningCenterFailure = std::move(planningCenter);
    Q_EMIT errorMessageChanged();
    Q_EMIT connectionChanged();
    Q_EMIT plansCardChanged();
}

void ServiceView::setShowingPCOSetupSheet(bool showing)
{
    if (m_isShowingPCOSetupSheet == showing) {
        return;
    }
    m_isShowingPCOSetupSheet = showing;
    Q_EMIT isShowingPCOSetupSheetChanged();
}

void ServiceView::setPlanFilter(EnginePlanFilter filter)
{
    if (m_planFilter == filter) {
        return;
    }
    m_planFilter = filter;
    Q_EMIT planFilterChanged();
    Q_EMIT plansCardChanged();
    // Last, because the load it starts copies m_planFilter, and the fetch and the later check for
    // a current answer both use that copy.
    planFilterDidChange();
}

void ServiceView::setPlanFilterName(const QString& name)
{
    // The reverse of filterName(). A name that matches no filter leaves the present one in place
    // and starts no load.
    for (EnginePlanFilter filter : allEnginePlanFilters()) {
        if (filterName(filter) == name) {
            setPlanFilter(filter);
            return;
        }
    }
}

void ServiceView::setCurrentPlanPage(int page)
{
    if (m_currentPlanPage == page) {
        return;
    }
    // Stored as given; planPagination() limits it on each read. If page 3 is stored and the list
    // shrinks to two pages, the screen shows page 2 without this field being written.
    m_currentPlanPage = page;
    Q_EMIT currentPlanPageChanged();
    announcePage();
}

QString ServiceView::filterName(EnginePlanFilter filter)
{
    switch (filter) {
    case EnginePlanFilter::upcoming:
        return u"upcoming"_s;
    case EnginePlanFilter::past:
        return u"past"_s;
    // Falls to the return below the switch, which gives the function a result for any value of the
    // enum.
    case EnginePlanFilter::all:
        break;
    }
    return u"all"_s;
}

QDateTime ServiceView::now() const
{
    return m_shared->environment.now();
}

void ServiceView::capture(AnalyticsEvent event, const AnalyticsProperties& properties) const
{
    m_shared->environment.capture(event, properties);
}

void ServiceView::announceView()
{
    Q_EMIT serviceTypePickerChanged();
    Q_EMIT planFilterControlChanged();
    Q_EMIT connectionChanged();
    Q_EMIT plansCardChanged();
    announcePage();
}

void ServiceView::announcePage()
{
    QList<PlansScreenPlanListModel::Row> rows;
    for (const EnginePlan& plan : pagedPlans()) {
        // A plan without a title shows its date there, or a text with its ID when no date can be
        // worked out.
        rows.append({ plan.id, plan.title.isEmpty() ? planDisplayTitle(plan) : plan.title, planSubtitle(plan) });
    }
    m_pagedPlansModel->setRows(std::move(rows));
    // Sent even when setRows() found equal rows, because the number of pages can change while the
    // rows on this page stay the same.
    Q_EMIT pagerChanged();
}

// ---- Triggered operations ----

void ServiceView::appeared()
{
    // The first plans screen a user sees on this computer welcomes them; later ones welcome them
    // back. This screen keeps the first welcome for as long as it is up.
    if (m_appState && m_appState->account().signedInUserID()) {
        const QString user = *m_appState->account().signedInUserID();
        QStringList greeted = m_shared->defaults().stringListValue(greetedUsersKey).value_or(QStringList());
        if (!greeted.contains(user)) {
            greeted.append(user);
            m_shared->defaults().setStringList(greetedUsersKey, greeted);
            // The user is in the stored list from here on, so the list alone would switch
            // greetingText() to the returning welcome at once. This field holds the first welcome
            // for this screen object.
            m_firstGreetedUserID = user;
            Q_EMIT connectionChanged();
        }
    }
    // A second appearance without a disappearance in between cancels the earlier load, so at most
    // one appearance token is live.
    if (m_appearance) {
        m_appearance->cancel();
    }
    m_appearance = std::make_unique<cvl::CancellationSource>();
    cvl::CancellationToken token = m_appearance->token();
    // The token is captured by value: the task still sees its own cancellation after m_appearance
    // has been replaced or reset.
    cvl::postTask(this, [this, token]() { return loadOnAppear(token); });
}

void ServiceView::disappeared()
{
    if (m_appearance) {
        m_appearance->cancel();
        m_appearance.reset();
    }
}

QCoro::Task<> ServiceView::loadOnAppear(cvl::CancellationToken token)
{
    // The root view builds a screen afresh on every screen change and may replace it within the
    // same event handler: a screen that went away before its task ran loads nothing, or its late
    // answer would cross the one the screen that stayed asked for.
    if (!m_appState || token.isCancelled()) {
        co_return;
    }
    // Saved credentials refused in an earlier run are asked about again, once a run.
    const bool recheck = !hasUsablePCOCredentials() && m_shared->environment.hasPCOCredentials()
        && m_appState->setup().takeStoredRefusalRecheck();
    // The recheck is taken last in the condition above, so the run's single recheck is not used up
    // when the credentials are usable or there are none. Types loaded by an earlier screen are
    // kept and cause no new request.
    if ((recheck || hasUsablePCOCredentials()) && m_appState->planningCenter().serviceTypes().isEmpty()) {
        co_await loadServiceTypes(true, std::move(token));
    }
}

bool ServiceView::hasUsablePCOCredentials() const
{
    const ServiceViewEnvironment& environment = m_shared->environment;
    // A configured setup settles the question; the stored refusal is looked at only when this says
    // no.
    if (environment.isPCOConfigured()) {
        return true;
    }
    // A skip recorded earlier (a hand-entered set, an earlier version's wizard) does not outweigh
    // saved credentials that Planning Center has not refused: the user opened this screen for
    // them. A successful load marks the setup completed; a refusal shows the not-connected card.
    return environment.hasPCOCredentials()
        && !m_shared->defaults().boolForKey(SetupProgress::kPCOCredentialsRejectedKey);
}

void ServiceView::refresh()
{
    if (!m_appState) {
        return;
    }
    // Saved credentials, even refused ones, get Planning Center's answer of now: the refusal may
    // have been mended on its side.
    if (!hasUsablePCOCredentials() && !m_shared->environment.hasPCOCredentials()) {
        // With no credentials at all a request could not succeed, so the setup sheet opens and the
        // lists stay as they are.
        setShowingPCOSetupSheet(true);
        return;
    }
    // Both lists must be emptied first. The picker then shows its loading text, and
    // runLoadServiceTypes() fetches plans for an unchanged type only when the plan list is empty.
    // The selected ID is left alone so that the same type can be chosen again.
    m_appState->planningCenter().setServiceTypes({});
    m_appState->planningCenter().setPlans({});
    startLoadServiceTypes();
}

void ServiceView::serviceTypeDidChange(const QString& serviceTypeID)
{
    // Goes before the load, or the new type's plans could open on the page reached in the old
    // type's list.
    setCurrentPlanPage(1);
    if (!m_appState) {
        return;
    }
    // No type selected: the plans go and nothing is requested. A failed load of the service types
    // comes through here when it clears the selection.
    if (serviceTypeID.isEmpty()) {
        m_appState->planningCenter().setPlans({});
        return;
    }
    capture(AnalyticsEvent::serviceSelected,
        { { AnalyticsProperty::serviceTypeIdHash, AnalyticsValue(Analytics::hashedIdentifier(serviceTypeID)) } });
    // Removes the old type's plans before the request, so the card shows its placeholder while
    // loading and not plans of another type.
    m_appState->planningCenter().setPlans({});
    startLoadPlans(serviceTypeID);
}

void ServiceView::planFilterDidChange()
{
    setCurrentPlanPage(1);
    // Without a selected type there is nothing to load; the filter stays set and the next load
    // reads it.
    if (!m_appState || m_appState->planningCenter().selectedServiceTypeID().isEmpty()) {
        return;
    }
    const QString serviceTypeID = m_appState->planningCenter().selectedServiceTypeID();
    capture(AnalyticsEvent::planRefreshed,
        { { AnalyticsProperty::serviceTypeIdHash, AnalyticsValue(Analytics::hashedIdentifier(serviceTypeID)) } });
    m_appState->planningCenter().setPlans({});
    startLoadPlans(serviceTypeID);
}

void ServiceView::pcoSetupSheetDismissed()
{
    // After a skip the sheet's closing starts no load and leaves any message as it was.
    if (m_shared->defaults().boolForKey(SetupProgress::kPCOSetupSkippedKey)) {
        return;
    }
    // Closed on a key Planning Center refused: asking again would only reopen the setup, so the
    // refusal stays on the screen with its way back.
    if (const auto refused = PlanningCenterFailure::storedRefusal(m_shared->defaults())) {
        setErrorMessage(refused->body, ErrorAction::reconnect, refused);
        return;
    }
    setErrorMessage(std::nullopt);
    // Reached when nothing was skipped and no refusal is stored, so the credentials are put to
    // Planning Center now.
    startLoadServiceTypes();
}

void ServiceView::showHistory()
{
    if (m_appState) {
        m_appState->navigation().setShowingHistory(true);
    }
}

void ServiceView::showSettings()
{
    if (m_appState) {
        m_appState->navigation().setShowingSettings(true);
    }
}

void ServiceView::goBack()
{
    if (m_appState) {
        m_appState->navigation().setCurrentScreen(Screen::modePicker());
    }
}

void ServiceView::openPagedPlan(int index)
{
    const QList<EnginePlan> plans = pagedPlans();
    // The index counts within the page on view, not the whole list. One outside the page, such as
    // from a row replaced meanwhile, is ignored.
    if (index >= 0 && index < plans.size()) {
        openPlan(plans.at(index));
    }
}

void ServiceView::openPlan(const EnginePlan& plan)
{
    if (!m_appState) {
        return;
    }
    QString dates = planDateText(plan.sortDate, plan.dates, now());
    // planDateText() returns this sentence when it has no date. It is compared here and replaced
    // by an empty text, so the next screen does not receive the sentence as a date.
    if (dates == L10n::string(u"service.date.unavailable"_s)) {
        dates.clear();
    }
    // A sort date that cannot be read is passed as a null QDateTime. The type ID is the one
    // selected now, which the listed plans were loaded for.
    m_appState->navigation().setCurrentScreen(Screen::generate(m_appState->planningCenter().selectedServiceTypeID(), plan.id,
        generationPlanTitle(plan), dates, parsePlanDate(plan.sortDate).value_or(QDateTime())));
}

void ServiceView::showPreviousPlanPage()
{
    // Steps from the limited page, not the stored number. With page 5 stored and three pages left,
    // the page on view is 3 and this goes to 2; from page 1 it stays at 1.
    const PlanPagination pagination = planPagination();
    setCurrentPlanPage(clampPlanPage(pagination.pageSize, pagination.totalCount, pagination.page - 1).page);
}

void ServiceView::showNextPlanPage()
{
    // On the last page the step past the end is limited back to it, and setCurrentPlanPage() then
    // finds nothing to change unless the stored number was too high.
    const PlanPagination pagination = planPagination();
    setCurrentPlanPage(clampPlanPage(pagination.pageSize, pagination.totalCount, pagination.page + 1).page);
}

void ServiceView::startLoadServiceTypes()
{
    // The closure holds the screen weakly and Shared strongly: the screen may be destroyed first,
    // while the client factory and defaults stay usable until the load ends.
    auto run = [self = QPointer(this), shared = m_shared]() {
        return runLoadServiceTypes(self, shared, true, {});
    };
    // Posted on the app state so that the load can go on after this screen is destroyed. Without
    // an app state the screen is the context, and the load returns at its first check.
    cvl::postTask(m_appState ? static_cast<QObject*>(m_appState) : static_cast<QObject*>(this), std::move(run));
}

void ServiceView::startLoadPlans(const QString& serviceTypeID)
{
    // The ID is copied, so a later selection does not redirect this request; the load compares the
    // copy with the selection before storing its answer.
    auto run = [self = QPointer(this), shared = m_shared, serviceTypeID]() {
        return runLoadPlans(self, shared, serviceTypeID, true, {});
    };
    cvl::postTask(m_appState ? static_cast<QObject*>(m_appState) : static_cast<QObject*>(this), std::move(run));
}

// ---- Loads ----

QCoro::Task<> ServiceView::loadServiceTypes(bool retryAllowed, cvl::CancellationToken token)
{
    // The form to await directly. Unlike startLoadServiceTypes() it takes the caller's token,
    // which is how loadOnAppear() can end the retry wait when the screen disappears.
    return runLoadServiceTypes(QPointer(this), m_shared, retryAllowed, std::move(token));
}

QCoro::Task<> ServiceView::loadPlans(QString serviceTypeID, bool retryAllowed, cvl::CancellationToken token)
{
    return runLoadPlans(QPointer(this), m_shared, std::move(serviceTypeID), retryAllowed, std::move(token));
}

QCoro::Task<> ServiceView::waitForEngineReady(cvl::CancellationToken token)
{
    return runWaitForEngineReady(m_shared, std::move(token));
}

QCoro::Task<> ServiceView::runLoadServiceTypes(
    QPointer<ServiceView> self, std::shared_ptr<Shared> shared, bool retryAllowed, cvl::CancellationToken token)
{
    // A weak local copy, tested after each await because the app state may be destroyed while the
    // coroutine is suspended. The same holds for `self`.
    QPointer<CorvaluneAppState> app = shared->app;
    if (!app) {
        co_return;
    }
    if (self) {
        self->setLoadingServiceTypes(true);
        self->setErrorMessage(std::nullopt);
    }

    std::vector<EngineServiceType> fetched;
    std::exception_ptr failure;
    try {
        // Inside the try, so an engine that cannot be started is handled like a failed fetch.
        co_await EngineReadiness::ensure();
        if (!app) {
            co_return;
        }
        // The port is read after the readiness wait, so the client is made for the port in force
        // at this moment.
        const std::shared_ptr<PlansScreenEngineClienting> client = shared->environment.makeClient(app->engine().enginePort());
        fetched = co_await client->fetchServiceTypes();
    } catch (...) {
        // Stored and handled below, because C++ forbids co_await inside a catch block and the
        // retry has to await.
        failure = std::current_exception();
    }
    if (!app) {
        co_return;
    }

    if (failure) {
        // This refusal concerns the app's own sign-in, not Planning Center. It signs the user out
        // and stops the spinner, without an error message, a stored credentials refusal or a
        // second try.
        if (isClientError(failure, TypedEngineClientError::Kind::authenticationRequired)) {
            signOutRefusedSignIn(*app, failure);
            if (self) {
                self->setLoadingServiceTypes(false);
            }
            co_return;
        }
        // The second run gets retryAllowed = false, so there are at most two tries. Lists and
        // error are left alone here because the inner run settles them, along with the loading
        // flag.
        if (retryAllowed && isEngineRestartError(failure)) {
            co_await runWaitForEngineReady(shared, token);
            co_await runLoadServiceTypes(self, shared, false, token);
            co_return;
        }
        // Clearing the selection also runs serviceTypeDidChange() when a screen is connected. The
        // plans are cleared explicitly as well, since an already empty selection sends no change
        // and the screen may be gone.
        app->planningCenter().setServiceTypes({});
        app->planningCenter().setSelectedServiceTypeID(QString());
        app->planningCenter().setPlans({});
        if (self) {
            self->setLoadFailure(failure);
        }
        if (isCredentialsRejection(failure)) {
            // A refusal already stored and only confirmed now (asked again at launch or on Refresh)
            // keeps its card and Reconnect button; the setup opens by itself for a new one only.
            const bool alreadyRefused = shared->defaults().boolForKey(SetupProgress::kPCOCredentialsRejectedKey);
            // The earlier refusal flag was read above, before this one is recorded; read
            // afterwards, it could not tell a new refusal from a repeated one.
            if (const auto refusal = PlanningCenterFailure::from(failure)) {
                PlanningCenterFailure::rememberRefusal(shared->defaults(), *refusal);
            }
            app->setup().markPCOCredentialsRejected();
            if (self && !alreadyRefused) {
                self->setShowingPCOSetupSheet(true);
            }
        }
        // Goes through Shared, so the failure is counted even when the screen has gone.
        shared->environment.capture(AnalyticsEvent::pcoConnectionFailed,
            { { AnalyticsProperty::errorCode, AnalyticsValue(analyticsErrorCode(failure)) } });
        if (self) {
            self->setLoadingServiceTypes(false);
        }
        co_return;
    }

    // An answer is proof enough that the credentials work: the setup is marked completed even if
    // the list is empty or the screen has gone.
    app->setup().markPCOSetupCompleted();
    // The event is sent once per screen object, however often the user refreshes.
    if (self && !self->m_hasTrackedPCOConnected) {
        self->m_hasTrackedPCOConnected = true;
        shared->environment.capture(AnalyticsEvent::pcoConnected, {});
    }
    const QString previous = app->planningCenter().selectedServiceTypeID();
    const QList<EngineServiceType> types(fetched.begin(), fetched.end());
    app->planningCenter().setServiceTypes(types);

    QString choice;
    // The selection survives if the new list still has it. With "b" selected, the list a, b keeps
    // "b", the list a, c moves to "a", and an empty list leaves no selection.
    const bool previousKept = std::any_of(
        types.begin(), types.end(), [&previous](const EngineServiceType& type) { return type.id == previous; });
    if (previousKept) {
        choice = previous;
    } else if (!types.isEmpty()) {
        choice = types.first().id;
    }

    if (choice != previous) {
        // Emptied before the selection moves, so slots on that change do not see the new type
        // together with the old type's plans.
        app->planningCenter().setPlans({});
        // The change handler loads the new type's plans.
        app->planningCenter().setSelectedServiceTypeID(choice);
    } else if (!choice.isEmpty()) {
        // The selection did not change, so no signal starts a plan load and it has to happen here.
        // Plans already present are kept.
        if (app->planningCenter().plans().isEmpty()) {
            co_await runLoadPlans(self, shared, choice, true, token);
        }
    } else {
        app->planningCenter().setPlans({});
    }

    if (self) {
        // Set after any plan load awaited above. On a screen's first load this keeps the empty
        // card and its message back until there is an answer to describe.
        self->setHasLoadedOnce(true);
        self->setLoadingServiceTypes(false);
    }
}

QCoro::Task<> ServiceView::runLoadPlans(QPointer<ServiceView> self, std::shared_ptr<Shared> shared,
    QString serviceTypeID, bool retryAllowed, cvl::CancellationToken token)
{
    QPointer<CorvaluneAppState> app = shared->app;
    if (!app) {
        co_return;
    }
    if (serviceTypeID.isEmpty()) {
        app->planningCenter().setPlans({});
        co_return;
    }
    // A load without its screen has nothing to be current against, so it never writes.
    if (!self) {
        co_return;
    }
    // Drawing a new number makes earlier plan loads outdated. The filter is copied at the same
    // moment, so the request and the later check use the same value.
    const int requestID = ++self->m_latestPlanLoadRequestID;
    const EnginePlanFilter filter = self->m_planFilter;
    self->setLoadingPlans(true);
    self->setErrorMessage(std::nullopt);

    // Asked anew at each use because an await or an emitted signal can change the answer. The two
    // pointers are tested first, before the screen is called.
    auto isCurrent = [&] { return self && app && self->isCurrentPlanLoad(requestID, serviceTypeID, filter); };

    std::vector<EnginePlan> fetched;
    std::exception_ptr failure;
    try {
        co_await EngineReadiness::ensure();
        if (!app) {
            co_return;
        }
        const std::shared_ptr<PlansScreenEngineClienting> client = shared->environment.makeClient(app->engine().enginePort());
        fetched = co_await client->fetchPlans(serviceTypeID, planFetchCount, filter);
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        // An outdated answer is dropped and the loading flag is left to the newer load that made
        // it so.
        if (isCurrent()) {
            app->planningCenter().setPlans(QList<EnginePlan>(fetched.begin(), fetched.end()));
        }
        // Asked a second time because setPlans() sends signals, and a slot may have started
        // another load or removed the screen. Ending the spinner then would hide the newer load.
        if (isCurrent()) {
            self->setLoadingPlans(false);
        }
        co_return;
    }

    if (isClientError(failure, TypedEngineClientError::Kind::authenticationRequired)) {
        // A refusal that arrives for an outdated load does not sign anybody out.
        if (isCurrent()) {
            signOutRefusedSignIn(*app, failure);
            // The sign-out clears the selected type, so the load is no longer current against it,
            // yet it has ended: its spinner goes unless a newer load has started meanwhile.
            if (self && requestID == self->m_latestPlanLoadRequestID) {
                self->setLoadingPlans(false);
            }
        }
        co_return;
    }
    if (retryAllowed && isEngineRestartError(failure)) {
        co_await runWaitForEngineReady(shared, token);
        co_await runLoadPlans(self, shared, serviceTypeID, false, token);
        co_return;
    }
    // An outdated failure is dropped like an outdated answer: it neither empties the newer plans
    // nor puts an error over them.
    if (isCurrent()) {
        app->planningCenter().setPlans({});
        self->setLoadFailure(failure);
        self->setLoadingPlans(false);
    }
}

QCoro::Task<> ServiceView::runWaitForEngineReady(std::shared_ptr<Shared> shared, cvl::CancellationToken token)
{
    cvl::Clock& clock = *shared->environment.clock;
    // A cancelled sleep ends the wait early and counts as done.
    auto pause = [&clock, token]() -> QCoro::Task<bool> {
        try {
            co_await clock.sleepFor(engineWaitInterval, token);
        } catch (const cvl::CancellationError&) {
            co_return false;
        }
        co_return true;
    };
    // The wait has a fixed limit. For N looks and an interval of t, an engine that stays in
    // between takes N pauses in the loop and one after it, so (N + 1) × t.
    for (int look = 0; look < engineWaitLooks; ++look) {
        // The app state is read again on each turn, since it may go during a pause.
        if (token.isCancelled() || !shared->app) {
            co_return;
        }
        if (isEngineUp(shared->app->engine().engineLifecycle())) {
            // An engine that is up still gets one interval, so the retry does not follow the lost
            // connection at once.
            co_await pause();
            co_return;
        }
        // Nobody is bringing a helper that failed back: the next load's readiness check does.
        if (shared->app->engine().engineLifecycle() == EngineStatus::EngineLifecycleState::failed) {
            co_return;
        }
        if (!co_await pause()) {
            co_return;
        }
    }
    // The looks are used up. This is no error: the caller makes its second try anyway, and that
    // reports its own failure.
    co_await pause();
}

bool ServiceView::isCurrentPlanLoad(int requestID, const QString& serviceTypeID, EnginePlanFilter filter) const
{
    // The number is needed besides the type and filter. Going from type A to B and back to A makes
    // the first A answer match both, but its number is older than the latest.
    return m_appState && requestID == m_latestPlanLoadRequestID
        && serviceTypeID == m_appState->planningCenter().selectedServiceTypeID() && filter == m_planFilter;
}

// ---- Failure classification ----

QString ServiceView::clientErrorCode(const TypedEngineClientError& error)
{
    switch (error.kind()) {
    case TypedEngineClientError::Kind::unexpectedStatus:
        // Status 503 gives "http_503". isAuthStatusCode() compares codes in this same form, so the
        // prefix has to stay the same in both places.
        return u"http_"_s + QString::number(error.statusCode());
    case TypedEngineClientError::Kind::structuredFailure:
        // A structured failure without a payload has no code to give, so the result is empty.
        return error.payload() != nullptr ? error.payload()->code : QString();
    case TypedEngineClientError::Kind::invalidEventPayload:
        return u"invalid_event_payload"_s;
    case TypedEngineClientError::Kind::authenticationRequired:
        return u"auth_required"_s;
    case TypedEngineClientError::Kind::invalidResponse:
        break;
    }
    return u"invalid_response"_s;
}

bool ServiceView::isBrokenPipeText(const QString& text)
{
    // Lowered first, so "Broken pipe" and "[Errno 32]" both match.
    const QString lowered = text.toLower();
    return lowered.contains(u"broken pipe"_s) || lowered.contains(u"errno 32"_s);
}

bool ServiceView::isAuthStatusCode(const QString& code)
{
    const QString normalized = code.trimmed().toLower();
    // The whole code must match after trimming: " HTTP_401 " does, "http_4010" does not.
    return normalized == u"http_401"_s || normalized == u"http_403"_s;
}

bool ServiceView::mentionsRejectedCredentials(const QString& text)
{
    // A search within the text, so the phrases are also found inside a longer message. The
    // comparison is with English wording.
    const QString normalized = text.trimmed().toLower();
    return normalized.contains(u"planning center credentials were rejected"_s)
        || normalized.contains(u"services access"_s);
}

bool ServiceView::isEngineRestartError(const std::exception_ptr& error)
{
    // In these two cases the engine did answer, so asking again is not the cure. They are ruled
    // out before the text search, because a structured failure may itself mention a broken pipe.
    if (isClientError(error, TypedEngineClientError::Kind::structuredFailure)
        || isClientError(error, TypedEngineClientError::Kind::authenticationRequired)) {
        return false;
    }
    if (isBrokenPipeText(engineErrorDescription(error))) {
        return true;
    }
    return TypedEngineClient::isLocalHelperConnectionError(error);
}

bool ServiceView::isCredentialsRejection(const std::exception_ptr& error)
{
    // When the failure is recognised as Planning Center's, its own verdict decides alone. The
    // status codes and phrases below serve for errors that carry no such answer.
    if (const auto planningCenter = PlanningCenterFailure::from(error)) {
        return planningCenter->needsNewCredentials();
    }
    std::optional<TypedEngineClientError> holder;
    if (const TypedEngineClientError* client = clientError(error, holder)) {
        switch (client->kind()) {
        case TypedEngineClientError::Kind::unexpectedStatus:
            return client->statusCode() == 401 || client->statusCode() == 403
                || mentionsRejectedCredentials(client->message());
        case TypedEngineClientError::Kind::structuredFailure:
            return client->payload() != nullptr
                && (isAuthStatusCode(client->payload()->code)
                    || mentionsRejectedCredentials(client->payload()->errorDescription()));
        // The other kinds have no status or payload worth testing here and fall to the text search
        // at the end, as do errors that are not client errors.
        default:
            break;
        }
    }
    return mentionsRejectedCredentials(engineErrorDescription(error));
}

QString ServiceView::loadErrorMessage(const std::exception_ptr& error)
{
    // Runs from the specific to the general: a restart, a failed start, the engine's structured
    // error, then the general text. The last also takes a structured error without a payload.
    if (isEngineRestartError(error)) {
        return L10n::string(u"service.error.engine_restarted"_s);
    }
    if (auto start = engineStartFailureText(error)) {
        return *start;
    }
    std::optional<TypedEngineClientError> holder;
    if (const TypedEngineClientError* client = clientError(error, holder);
        client != nullptr && client->kind() == TypedEngineClientError::Kind::structuredFailure
        && client->payload() != nullptr) {
        return FriendlyMessage::fromEngineError(*client->payload()).body;
    }
    return engineErrorUserText(error);
}

ServiceView::ErrorAction ServiceView::loadErrorAction(const std::exception_ptr& error)
{
    if (const auto planningCenter = PlanningCenterFailure::from(error)) {
        switch (planningCenter->wayOn) {
        case PlanningCenterFailure::WayOn::reconnect:
            return ErrorAction::reconnect;
        case PlanningCenterFailure::WayOn::tryAgain:
            return ErrorAction::retry;
        case PlanningCenterFailure::WayOn::none:
            return ErrorAction::none;
        }
    }
    // For failures that are not Planning Center's: rejected credentials lead to the setup,
    // anything else to another try.
    return isCredentialsRejection(error) ? ErrorAction::reconnect : ErrorAction::retry;
}

void ServiceView::setLoadFailure(const std::exception_ptr& failure)
{
    // Message, button and failure come from the same exception, which keeps the card's text, its
    // button and the header badge in agreement.
    setErrorMessage(loadErrorMessage(failure), loadErrorAction(failure), PlanningCenterFailure::from(failure));
}

QString ServiceView::errorActionName() const
{
    switch (m_errorAction) {
    case ErrorAction::reconnect:
        // A fixed name that is not translated; errorActionLabel() gives the wording for the same
        // action. Both are empty when there is no action.
        return u"reconnect"_s;
    case ErrorAction::retry:
        return u"retry"_s;
    case ErrorAction::none:
        break;
    }
    return QString();
}

QString ServiceView::errorActionLabel() const
{
    switch (m_errorAction) {
    case ErrorAction::reconnect:
        return L10n::string(u"engine.message.button.reconnect_pco"_s);
    case ErrorAction::retry:
        return L10n::string(u"progress.action.try_again"_s);
    case ErrorAction::none:
        break;
    }
    return QString();
}

void ServiceView::performErrorAction()
{
    switch (m_errorAction) {
    case ErrorAction::reconnect:
        openPCOSetup();
        return;
    case ErrorAction::retry:
        // Goes through refresh(), so the lists are emptied first, and the setup opens instead if
        // the credentials have been removed meanwhile.
        refresh();
        return;
    case ErrorAction::none:
        return;
    }
}

QString ServiceView::analyticsErrorCode(const std::exception_ptr& error)
{
    // Tested before isEngineRestartError(), which also accepts most broken-pipe errors and would
    // report them under the wider code. A structured failure that mentions a broken pipe gets this
    // code too, though it is not treated as a restart.
    if (isBrokenPipeText(engineErrorDescription(error))) {
        return u"engine_pipe_broken"_s;
    }
    if (isEngineRestartError(error)) {
        return u"engine_local_helper_transport"_s;
    }
    std::optional<TypedEngineClientError> holder;
    if (const TypedEngineClientError* client = clientError(error, holder)) {
        return clientErrorCode(*client);
    }
    return u"unknown"_s;
}

// ---- Texts ----

std::optional<QDateTime> ServiceView::parsePlanDate(const QString& sortDate)
{
    return cvl::ui::parsePlanDate(sortDate);
}

QString ServiceView::formatPlanDate(const QDateTime& date, const QDateTime& now, const QString& localeName)
{
    return cvl::ui::formatPlanDate(date, now, localeName);
}

QString ServiceView::planDateText(const QString& sortDate, const QString& dates, const QDateTime& now) const
{
    // A readable sort date wins over the plan's own text. If it cannot be read and `dates` is "
    // May 3 & 4 ", the result is "May 3 & 4"; if that is blank too, the "unavailable" sentence
    // stands in.
    if (const std::optional<QDateTime> date = parsePlanDate(sortDate)) {
        return formatPlanDate(*date, now, m_shared->environment.dateLocaleName());
    }
    const QString trimmed = dates.trimmed();
    if (!trimmed.isEmpty()) {
        return trimmed;
    }
    return L10n::string(u"service.date.unavailable"_s);
}

QString ServiceView::planDisplayTitle(const EnginePlan& plan) const
{
    const QString dateText = planDateText(plan.sortDate, plan.dates, now());
    // The "unavailable" sentence marks the case without a date. Both sides are looked up in the
    // current language, so the comparison holds after a language change.
    if (dateText != L10n::string(u"service.date.unavailable"_s)) {
        return dateText;
    }
    return L10n::format(u"service.plan.fallback_title"_s, plan.id);
}

QString ServiceView::planSubtitle(const EnginePlan& plan) const
{
    const QString dateText = planDateText(plan.sortDate, plan.dates, now());
    if (dateText != L10n::string(u"service.date.unavailable"_s)) {
        return dateText;
    }
    return L10n::format(u"service.plan.id"_s, plan.id);
}

QString ServiceView::selectedServiceTypeName() const
{
    if (!m_appState) {
        return {};
    }
    for (const EngineServiceType& type : m_appState->planningCenter().serviceTypes()) {
        if (type.id == m_appState->planningCenter().selectedServiceTypeID()) {
            return type.name;
        }
    }
    // Empty as well when the selected ID is not in the list, which generationPlanTitle() takes as
    // a sign to go on to the date.
    return {};
}

QString ServiceView::generationPlanTitle(const EnginePlan& plan) const
{
    if (!plan.title.isEmpty()) {
        return plan.title;
    }
    // An untitled plan takes the service type's name first, unlike in the list, where the date
    // stands in for the title.
    if (const QString name = selectedServiceTypeName(); !name.isEmpty()) {
        return name;
    }
    return planDisplayTitle(plan);
}

// ---- Paging ----

ServiceView::PlanPagination ServiceView::clampPlanPage(int pageSize, int totalCount, int page)
{
    // At least 1, because the next step divides by it; a negative total counts as none.
    const int size = std::max(pageSize, 1);
    const int count = std::max(totalCount, 0);
    // Rounds up. With a size of 10, 23 plans give (23 + 9) / 10 = 3 pages and 20 plans give 2. An
    // empty list counts as one page, so the page number has a valid range.
    const int pageCount = count < 1 ? 1 : (count + size - 1) / size;
    // With three pages, page 0 becomes 1 and page 9 becomes 3.
    return { size, count, std::min(pageCount, std::max(page, 1)) };
}

ServiceView::PlanPagination ServiceView::planPagination() const
{
    const int total = m_appState ? static_cast<int>(m_appState->planningCenter().plans().size()) : 0;
    return clampPlanPage(planPageSize, total, m_currentPlanPage);
}

QList<EnginePlan> ServiceView::pagedPlans() const
{
    if (!m_appState || m_appState->planningCenter().plans().isEmpty()) {
        return {};
    }
    const PlanPagination pagination = planPagination();
    // With a size of 10 and 23 plans, page 3 starts at 20 and ends at min(23, 30) = 23, which
    // gives three plans. The page is already limited, so the start lies within the list.
    const qsizetype start = qsizetype(pagination.page - 1) * pagination.pageSize;
    const qsizetype end = std::min<qsizetype>(pagination.totalCount, qsizetype(pagination.page) * pagination.pageSize);
    return m_appState->planningCenter().plans().mid(start, end - start);
}

int ServiceView::planPageCount() const
{
    const PlanPagination pagination = planPagination();
    // The same rounding as in clampPlanPage(), and the two must agree or the last page could not
    // be reached. An empty list reads as page 1 of 1.
    return pagination.totalCount == 0 ? 1 : (pagination.totalCount + pagination.pageSize - 1) / pagination.pageSize;
}

bool ServiceView::showsPager() const
{
    // A list that exactly fills one page shows no pager.
    return planPagination().totalCount > planPageSize;
}

bool ServiceView::canShowPreviousPlanPage() const
{
    return planPage() >= 2;
}

bool ServiceView::canShowNextPlanPage() const
{
    return planPage() < planPageCount();
}

QString ServiceView::pageText() const
{
    return L10n::format(u"common.page_of"_s, planPage(), planPageCount());
}

// ---- Derived values ----

QString ServiceView::selectedServiceTypeID() const
{
    return m_appState ? m_appState->planningCenter().selectedServiceTypeID() : QString();
}

void ServiceView::setSelectedServiceTypeID(const QString& serviceTypeID)
{
    if (m_appState) {
        // Writes to the app state alone. Its change signal comes back to serviceTypeDidChange(),
        // where the page is reset and the plans are loaded.
        m_appState->planningCenter().setSelectedServiceTypeID(serviceTypeID);
    }
}

bool ServiceView::hasServiceTypes() const
{
    return m_appState && !m_appState->planningCenter().serviceTypes().isEmpty();
}

QVariantList ServiceView::serviceTypeItems() const
{
    QVariantList items;
    if (hasServiceTypes()) {
        for (const EngineServiceType& type : m_appState->planningCenter().serviceTypes()) {
            items.append(QVariantMap { { u"name"_s, type.name }, { u"id"_s, type.id } });
        }
        return items;
    }
    // The picker gets one entry even without types, so it has a text to show. Its empty ID stands
    // for no selection, and the picker is disabled while it is there.
    const QString placeholder
        = m_isLoadingServiceTypes ? L10n::string(u"common.loading"_s) : L10n::string(u"service.type.empty"_s);
    items.append(QVariantMap { { u"name"_s, placeholder }, { u"id"_s, QString() } });
    return items;
}

bool ServiceView::isServiceTypePickerEnabled() const
{
    return hasServiceTypes() && !m_isLoadingServiceTypes;
}

bool ServiceView::isPlanFilterEnabled() const
{
    // Disabled during a load as well, so the filter control cannot start a second request while
    // one runs.
    return !selectedServiceTypeID().isEmpty() && !m_isLoadingPlans;
}

QVariantList ServiceView::planFilterOptions() const
{
    QVariantList options;
    for (EnginePlanFilter filter : allEnginePlanFilters()) {
        // The text is translated, while the value is the fixed name that setPlanFilterName()
        // accepts.
        options.append(QVariantMap { { u"text"_s, planFilterLabel(filter) }, { u"value"_s, filterName(filter) } });
    }
    return options;
}

bool ServiceView::showsPCONotConnectedCard() const
{
    // Signed out, the user is not asked to connect Planning Center.
    if (!m_appState || !m_appState->account().signedInUserID().has_value()) {
        return false;
    }
    const ServiceViewEnvironment& environment = m_shared->environment;
    if (environment.isPCOConfigured()) {
        return false;
    }
    // No credentials at all: the card shows even while a load runs, since no answer could make it
    // go.
    if (!environment.hasPCOCredentials()) {
        return true;
    }
    // A refusal stored earlier is being put to Planning Center again: its answer, not the old
    // refusal, is what the screen shows next.
    if (m_shared->defaults().boolForKey(SetupProgress::kPCOCredentialsRejectedKey)) {
        return !m_isLoadingServiceTypes;
    }
    // Skipped with saved credentials: the screen still asks Planning Center with them, and only
    // an answer marks the setup done; until one comes (or when it failed) the card is the way
    // back to the setup.
    return !m_isLoadingServiceTypes && !isConnected();
}

// A screen made afresh (back from the mode picker) has loaded nothing itself, but the service types
// an earlier screen loaded tell that Planning Center answers.
bool ServiceView::isConnected() const
{
    return m_hasLoadedOnce || hasServiceTypes();
}

QString ServiceView::connectionBadgeText() const
{
    // The order decides what wins: loading, then an error, then connected, then the credentials.
    // connectionBadgeColor() tests in the same order, and a change to one without the other would
    // give a text in the wrong colour.
    if (m_isLoadingServiceTypes) {
        return L10n::string(u"common.loading.uppercase"_s);
    }
    if (m_errorMessage) {
        // Planning Center's answer by its name: "connection error" sent the user to their network
        // for a refused key, an account without Services or a limit on requests. Short, as the
        // header's badge must stay beside the title at the narrowest window.
        switch (m_planningCenterFailure ? m_planningCenterFailure->kind : PlanningCenterFailure::Kind::connectionFailed) {
        case PlanningCenterFailure::Kind::credentialsRejected:
            return L10n::string(u"service.badge.pco_key_refused"_s);
        case PlanningCenterFailure::Kind::accessDenied:
            return L10n::string(u"service.badge.pco_no_services_access"_s);
        case PlanningCenterFailure::Kind::rateLimited:
            return L10n::string(u"service.badge.pco_rate_limited"_s);
        case PlanningCenterFailure::Kind::timedOut:
            return L10n::string(u"service.badge.pco_timed_out"_s);
        case PlanningCenterFailure::Kind::notFound:
            return L10n::string(u"service.badge.pco_not_found"_s);
        case PlanningCenterFailure::Kind::requestFailed:
            return L10n::string(u"service.badge.pco_request_failed"_s);
        case PlanningCenterFailure::Kind::connectionFailed:
            // A failed connection shares the general text below with errors that are not Planning
            // Center's, which count as this kind here.
            break;
        }
        return L10n::string(u"service.badge.connection_error"_s);
    }
    if (isConnected()) {
        return L10n::string(u"service.badge.pco_connected"_s);
    }
    if (!hasUsablePCOCredentials()) {
        // A key refused on an earlier launch is named by its refusal, as it was then.
        if (const auto refused = PlanningCenterFailure::storedRefusal(m_shared->defaults())) {
            // A stored refusal for want of access has its own text; any other stored kind reads as
            // a refused key.
            return L10n::string(refused->kind == PlanningCenterFailure::Kind::accessDenied
                    ? u"service.badge.pco_no_services_access"_s
                    : u"service.badge.pco_key_refused"_s);
        }
        return L10n::string(u"service.badge.not_connected"_s);
    }
    return L10n::string(u"service.badge.connecting"_s);
}

QString ServiceView::notConnectedTitle() const
{
    const auto refused = PlanningCenterFailure::storedRefusal(m_shared->defaults());
    // Empty when no refusal is stored, for instance when Planning Center was simply not set up.
    return refused ? refused->title : QString();
}

QString ServiceView::notConnectedReason() const
{
    // A refusal found on an earlier launch still names itself: "not connected" alone sent the user
    // looking for what had happened.
    const auto refused = PlanningCenterFailure::storedRefusal(m_shared->defaults());
    return refused ? refused->body : QString();
}

QString ServiceView::connectionBadgeColor() const
{
    if (m_isLoadingServiceTypes) {
        return u"amber"_s;
    }
    if (m_errorMessage) {
        return u"red"_s;
    }
    if (isConnected()) {
        return u"green"_s;
    }
    // Grey means there is nothing to connect with; amber below means usable credentials whose
    // answer is still to come.
    if (!hasUsablePCOCredentials()) {
        return u"grey"_s;
    }
    return u"amber"_s;
}

QString ServiceView::greetingText() const
{
    if (!m_appState) {
        return {};
    }
    const std::optional<QString> name = m_appState->account().greetingName();
    // Without a name there is no greeting at all, not a greeting with a gap.
    if (!name) {
        return {};
    }
    const std::optional<QString>& user = m_appState->account().signedInUserID();
    // Counts as greeted before only if the user is in the stored list and was not added by this
    // screen. Without a signed-in user ID the first-time wording is used.
    const bool greetedBefore = user && *user != m_firstGreetedUserID
        && m_shared->defaults().stringListValue(greetedUsersKey).value_or(QStringList()).contains(*user);
    // The name is upper-cased by the rules of the app's language, not by those of the computer's
    // locale.
    return L10n::format(greetedBefore ? u"service.welcome"_s : u"service.welcome.first"_s,
        LocalizationManager::shared().currentLocale().toUpper(*name));
}

QString ServiceView::planSectionTitle() const
{
    switch (m_planFilter) {
    case EnginePlanFilter::upcoming:
        return L10n::string(u"service.plans.section.upcoming"_s);
    case EnginePlanFilter::past:
        return L10n::string(u"service.plans.section.past"_s);
    case EnginePlanFilter::all:
        break;
    }
    return L10n::string(u"service.plans.section.all"_s);
}

QString ServiceView::planFilterLabel(EnginePlanFilter filter)
{
    switch (filter) {
    case EnginePlanFilter::upcoming:
        return L10n::string(u"service.filter.upcoming"_s);
    case EnginePlanFilter::past:
        return L10n::string(u"service.filter.past"_s);
    case EnginePlanFilter::all:
        break;
    }
    return L10n::string(u"service.filter.all"_s);
}

QString ServiceView::plansCardKind() const
{
    const bool hasPlans = m_appState && !m_appState->planningCenter().plans().isEmpty();
    // The placeholder needs an empty list: a load that runs while plans are present leaves them on
    // view.
    if (m_isLoadingPlans && !hasPlans) {
        return u"placeholder"_s;
    }
    // Before the first finished load an empty list is still a "list", so the screen does not claim
    // there are no plans before it has asked.
    if (hasPlans || !m_hasLoadedOnce) {
        return u"list"_s;
    }
    return u"empty"_s;
}

QString ServiceView::emptyPlansMessage() const
{
    // While an answer is still to come there is nothing to explain. The tests below therefore
    // describe a finished load.
    if (m_isLoadingServiceTypes || m_isLoadingPlans || !m_hasLoadedOnce) {
        return {};
    }
    // The service types came and nothing failed, so the list is empty because of the filter, and
    // the text names that filter.
    if (hasServiceTypes() && !m_errorMessage) {
        switch (m_planFilter) {
        case EnginePlanFilter::upcoming:
            return L10n::string(u"service.empty.upcoming"_s);
        case EnginePlanFilter::past:
            return L10n::string(u"service.empty.past"_s);
        case EnginePlanFilter::all:
            return L10n::string(u"service.empty.all"_s);
        }
    }
    if (m_errorMessage && m_planningCenterFailure) {
        // The failure by name and the one button that helps: Refresh only asks again, which
        // cannot mend a refused key or an account without Services.
        switch (m_planningCenterFailure->wayOn) {
        case PlanningCenterFailure::WayOn::reconnect:
            return L10n::format(u"service.empty.pco_failure.reconnect"_s, m_planningCenterFailure->title);
        case PlanningCenterFailure::WayOn::tryAgain:
            // Planning Center said how long to wait: the card says when a new try can work.
            if (const std::optional<qint64> minutes = m_planningCenterFailure->waitMinutes) {
                // The number of minutes also picks the plural form, so 1 and 5 can be worded
                // differently.
                return L10n::plural(u"service.empty.pco_failure.try_later"_s, *minutes, m_planningCenterFailure->title);
            }
            return L10n::format(u"service.empty.pco_failure.try_again"_s, m_planningCenterFailure->title);
        case PlanningCenterFailure::WayOn::none:
            return L10n::format(u"service.empty.pco_failure.none"_s, m_planningCenterFailure->title);
        }
    }
    // A failure not recognised as Planning Center's has no title to name, so the text is the
    // general one.
    if (m_errorMessage) {
        return L10n::string(u"service.empty.load_service_types_failed"_s);
    }
    // The load succeeded but brought no service types, which is an answer and not an error.
    return L10n::string(u"service.empty.no_service_types"_s);
}
