#pragma once

// The service plans screen's state and behaviour: a signed-in user picks a Planning Center service
// type and one of its plans, which the engine helper lists, and the plan opens the generate screen.
//
// Service types and plans are asked of the engine at once; only a request that failed because the
// helper was lost waits for the helper to come back (at most 20 looks at the engine lifecycle, 250 ms
// apart, then one more 250 ms pause) and is retried once. Plan loads may overlap: each takes a
// request identifier, and only the newest one, still for the selected type and filter, may write.
//
// The lists and the selection live in the app state, so they outlive the screen; the fields here
// start afresh with every screen object. Loads started by the refresh, the change handlers and the
// setup sheet finish even when the screen is gone: their app-state writes take effect, their
// screen writes are dropped.
//
// What the look reads is a notifying property. Derived values (badge, cards, pages, texts) are
// computed on every read by the screen's ordered rules and announced by the signal of their group.
//
// Main thread only.

#include "ui/plans/PlansScreenEngineClient.h"
#include "ui/plans/PlansScreenPlanListModel.h"

#include "engine/client/EngineConnections.h"
#include "engine/client/TypedEngineClientError.h"
#include "protocol/EnginePlan.h"
#include "protocol/EnginePlanFilter.h"
#include "state/CorvaluneAppState.h"
#include "state/PlanningCenterFailure.h"
#include "analytics/AnalyticsEvent.h"
#include "analytics/AnalyticsValue.h"
#include "support/async/CancellationToken.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace cvl {
class Clock;
class UserDefaults;
} // namespace cvl

// What the screen reaches outside itself; every member has a production default.
struct ServiceViewEnvironment {
    // One engine client per load (default: the typed engine client of the screen's
    // `engineConnections`).
    PlansScreenEngineClientFactory makeClient;
    // The waits for a restarting helper (default: the system clock).
    cvl::Clock* clock = nullptr;
    // Product analytics (default: the app state's recorder; nothing is recorded without one).
    std::function<void(AnalyticsEvent, const AnalyticsProperties&)> capture;
    // The user defaults holding the Planning Center flags (default: the app state's).
    cvl::UserDefaults* defaults = nullptr;
    // Planning Center is usable / its credentials are stored (defaults: the app state's rules).
    std::function<bool()> isPCOConfigured;
    std::function<bool()> hasPCOCredentials;
    // The wall time the plan dates are read against (default: now).
    std::function<QDateTime()> now;
    // The locale the plan dates are written in, as an ICU name (default: the app's language's).
    std::function<QString()> dateLocaleName;
};

class ServiceView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The central app state; every operation needs it.
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    // The app's way to its engine, which the default clients go by (none: they trust no process).
    Q_PROPERTY(EngineConnections* engineConnections READ engineConnections WRITE setEngineConnections NOTIFY
            engineConnectionsChanged)
    // A service-type load is running.
    Q_PROPERTY(bool isLoadingServiceTypes READ isLoadingServiceTypes NOTIFY isLoadingServiceTypesChanged)
    // The current plan load is running.
    Q_PROPERTY(bool isLoadingPlans READ isLoadingPlans NOTIFY isLoadingPlansChanged)
    // A service-type load of this screen succeeded once.
    Q_PROPERTY(bool hasLoadedOnce READ hasLoadedOnce NOTIFY hasLoadedOnceChanged)
    // The text of the last failed load ("" when none).
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasErrorMessage READ hasErrorMessage NOTIFY errorMessageChanged)
    // The way on from the last failed load: "reconnect" (new Planning Center credentials), "retry",
    // or "" when there is none to offer; its button's caption.
    Q_PROPERTY(QString errorAction READ errorActionName NOTIFY errorMessageChanged)
    Q_PROPERTY(QString errorActionLabel READ errorActionLabel NOTIFY errorMessageChanged)
    // Presents the Planning Center setup sheet.
    Q_PROPERTY(bool isShowingPCOSetupSheet READ isShowingPCOSetupSheet WRITE setShowingPCOSetupSheet NOTIFY
            isShowingPCOSetupSheetChanged)
    // "upcoming", "past" or "all".
    Q_PROPERTY(QString planFilter READ planFilterName WRITE setPlanFilterName NOTIFY planFilterChanged)
    // Page of the plan list as stored, counted from 1 (shown clamped to the page count).
    Q_PROPERTY(int currentPlanPage READ currentPlanPage WRITE setCurrentPlanPage NOTIFY currentPlanPageChanged)

    // ---- Derived, announced by the signal of their group ----
    // The app state's selection, bound both ways to the service-type picker.
    Q_PROPERTY(QString selectedServiceTypeID READ selectedServiceTypeID WRITE setSelectedServiceTypeID NOTIFY
            serviceTypePickerChanged)
    // The picker's items: [{ name, id }]; one placeholder item with id "" while there are no types.
    Q_PROPERTY(QVariantList serviceTypeItems READ serviceTypeItems NOTIFY serviceTypePickerChanged)
    Q_PROPERTY(bool hasServiceTypes READ hasServiceTypes NOTIFY serviceTypePickerChanged)
    Q_PROPERTY(bool isServiceTypePickerEnabled READ isServiceTypePickerEnabled NOTIFY serviceTypePickerChanged)
    Q_PROPERTY(bool isPlanFilterEnabled READ isPlanFilterEnabled NOTIFY planFilterControlChanged)
    // [{ text, value }] for the filter control, in the order upcoming, past, all.
    Q_PROPERTY(QVariantList planFilterOptions READ planFilterOptions NOTIFY planFilterControlChanged)
    Q_PROPERTY(bool showsPCONotConnectedCard READ showsPCONotConnectedCard NOTIFY connectionChanged)
    Q_PROPERTY(QString connectionBadgeText READ connectionBadgeText NOTIFY connectionChanged)
    // Why Planning Center is not connected, when it refused the saved key (kept across launches), or
    // "": the not-connected card's title and line.
    Q_PROPERTY(QString notConnectedTitle READ notConnectedTitle NOTIFY connectionChanged)
    Q_PROPERTY(QString notConnectedReason READ notConnectedReason NOTIFY connectionChanged)
    // "amber", "red", "green", or "grey" while nothing connects (no usable credentials).
    Q_PROPERTY(QString connectionBadgeColor READ connectionBadgeColor NOTIFY connectionChanged)
    // The greeting line ("" when there is no greeting name).
    Q_PROPERTY(QString greetingText READ greetingText NOTIFY connectionChanged)
    Q_PROPERTY(QString planSectionTitle READ planSectionTitle NOTIFY plansCardChanged)
    // "placeholder", "list" or "empty".
    Q_PROPERTY(QString plansCardKind READ plansCardKind NOTIFY plansCardChanged)
    Q_PROPERTY(QString emptyPlansMessage READ emptyPlansMessage NOTIFY plansCardChanged)
    // The rows of the current page.
    Q_PROPERTY(PlansScreenPlanListModel* pagedPlans READ pagedPlansModel CONSTANT)
    Q_PROPERTY(int planPage READ planPage NOTIFY pagerChanged)
    Q_PROPERTY(int planPageCount READ planPageCount NOTIFY pagerChanged)
    Q_PROPERTY(bool showsPager READ showsPager NOTIFY pagerChanged)
    Q_PROPERTY(bool canShowPreviousPlanPage READ canShowPreviousPlanPage NOTIFY pagerChanged)
    Q_PROPERTY(bool canShowNextPlanPage READ canShowNextPlanPage NOTIFY pagerChanged)
    Q_PROPERTY(QString pageText READ pageText NOTIFY pagerChanged)

public:
    static constexpr int planPageSize = 8;
    static constexpr int planFetchCount = 100;
    static constexpr int engineWaitLooks = 20;
    static constexpr std::chrono::milliseconds engineWaitInterval { 250 };

    struct PlanPagination {
        int pageSize = planPageSize;
        int totalCount = 0;
        int page = 1;
        bool operator==(const PlanPagination&) const = default;
    };

    enum class ErrorAction { none, reconnect, retry };

    explicit ServiceView(QObject* parent = nullptr);
    explicit ServiceView(ServiceViewEnvironment environment, QObject* parent = nullptr);
    ~ServiceView() override;

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState);
    [[nodiscard]] EngineConnections* engineConnections() const;
    void setEngineConnections(EngineConnections* connections);

    // ---- State fields ----
    [[nodiscard]] bool isLoadingServiceTypes() const { return m_isLoadingServiceTypes; }
    [[nodiscard]] bool isLoadingPlans() const { return m_isLoadingPlans; }
    [[nodiscard]] bool hasLoadedOnce() const { return m_hasLoadedOnce; }
    [[nodiscard]] const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    [[nodiscard]] ErrorAction errorAction() const { return m_errorAction; }
    [[nodiscard]] QString errorActionLabel() const;
    [[nodiscard]] bool isShowingPCOSetupSheet() const { return m_isShowingPCOSetupSheet; }
    void setShowingPCOSetupSheet(bool showing);
    [[nodiscard]] EnginePlanFilter planFilter() const { return m_planFilter; }
    // A change runs planFilterDidChange.
    void setPlanFilter(EnginePlanFilter filter);
    [[nodiscard]] int currentPlanPage() const { return m_currentPlanPage; }
    void setCurrentPlanPage(int page);
    [[nodiscard]] bool hasTrackedPCOConnected() const { return m_hasTrackedPCOConnected; }
    [[nodiscard]] int latestPlanLoadRequestID() const { return m_latestPlanLoadRequestID; }

    // ---- Triggered operations ----
    // The screen came into view: starts loadOnAppear in a task that ends with the screen (or
    // `disappeared`); a screen gone before the task runs loads nothing.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    QCoro::Task<> loadOnAppear(cvl::CancellationToken token = {});
    Q_INVOKABLE void refresh();
    void serviceTypeDidChange(const QString& serviceTypeID);
    void planFilterDidChange();
    Q_INVOKABLE void pcoSetupSheetDismissed();
    Q_INVOKABLE void openPCOSetup() { setShowingPCOSetupSheet(true); }
    // The button under a failed load's message: reconnect opens the setup, retry refreshes.
    Q_INVOKABLE void performErrorAction();
    Q_INVOKABLE void showHistory();
    Q_INVOKABLE void showSettings();
    Q_INVOKABLE void goBack();
    // Opens the plan at `index` of the current page.
    Q_INVOKABLE void openPagedPlan(int index);
    void openPlan(const EnginePlan& plan);
    Q_INVOKABLE void showPreviousPlanPage();
    Q_INVOKABLE void showNextPlanPage();

    // ---- Loads ----
    QCoro::Task<> loadServiceTypes(bool retryAllowed, cvl::CancellationToken token = {});
    QCoro::Task<> loadPlans(QString serviceTypeID, bool retryAllowed, cvl::CancellationToken token = {});
    QCoro::Task<> waitForEngineReady(cvl::CancellationToken token = {});
    [[nodiscard]] bool isCurrentPlanLoad(int requestID, const QString& serviceTypeID, EnginePlanFilter filter) const;

    // ---- Failure classification (no side effects) ----
    [[nodiscard]] static QString clientErrorCode(const TypedEngineClientError& error);
    [[nodiscard]] static bool isBrokenPipeText(const QString& text);
    [[nodiscard]] static bool isAuthStatusCode(const QString& code);
    [[nodiscard]] static bool mentionsRejectedCredentials(const QString& text);
    [[nodiscard]] static bool isEngineRestartError(const std::exception_ptr& error);
    [[nodiscard]] static bool isCredentialsRejection(const std::exception_ptr& error);
    [[nodiscard]] static QString loadErrorMessage(const std::exception_ptr& error);
    [[nodiscard]] static ErrorAction loadErrorAction(const std::exception_ptr& error);
    [[nodiscard]] static QString analyticsErrorCode(const std::exception_ptr& error);

    // ---- Texts ----
    [[nodiscard]] static std::optional<QDateTime> parsePlanDate(const QString& sortDate);
    // `localeName` is an ICU locale name ("en_US").
    [[nodiscard]] static QString formatPlanDate(const QDateTime& date, const QDateTime& now, const QString& localeName);
    [[nodiscard]] QString planDateText(const QString& sortDate, const QString& dates, const QDateTime& now) const;
    [[nodiscard]] QString planDisplayTitle(const EnginePlan& plan) const;
    [[nodiscard]] QString planSubtitle(const EnginePlan& plan) const;
    [[nodiscard]] QString selectedServiceTypeName() const;
    [[nodiscard]] QString generationPlanTitle(const EnginePlan& plan) const;

    // ---- Paging ----
    [[nodiscard]] static PlanPagination clampPlanPage(int pageSize, int totalCount, int page);
    [[nodiscard]] PlanPagination planPagination() const;
    [[nodiscard]] QList<EnginePlan> pagedPlans() const;

    // ---- Derived values ----
    [[nodiscard]] QString selectedServiceTypeID() const;
    void setSelectedServiceTypeID(const QString& serviceTypeID);
    [[nodiscard]] QVariantList serviceTypeItems() const;
    [[nodiscard]] bool hasServiceTypes() const;
    [[nodiscard]] bool isServiceTypePickerEnabled() const;
    [[nodiscard]] bool isPlanFilterEnabled() const;
    [[nodiscard]] QVariantList planFilterOptions() const;
    [[nodiscard]] bool showsPCONotConnectedCard() const;
    // Planning Center can be asked: configured, or its saved credentials were never refused.
    [[nodiscard]] bool hasUsablePCOCredentials() const;
    // Planning Center answered: this screen's load, or an earlier screen's service types.
    [[nodiscard]] bool isConnected() const;
    [[nodiscard]] QString connectionBadgeText() const;
    [[nodiscard]] QString notConnectedTitle() const;
    [[nodiscard]] QString notConnectedReason() const;
    [[nodiscard]] QString connectionBadgeColor() const;
    [[nodiscard]] QString greetingText() const;
    [[nodiscard]] QString planSectionTitle() const;
    [[nodiscard]] static QString planFilterLabel(EnginePlanFilter filter);
    [[nodiscard]] QString plansCardKind() const;
    [[nodiscard]] QString emptyPlansMessage() const;
    [[nodiscard]] PlansScreenPlanListModel* pagedPlansModel() const { return m_pagedPlansModel; }
    [[nodiscard]] int planPage() const { return planPagination().page; }
    [[nodiscard]] int planPageCount() const;
    [[nodiscard]] bool showsPager() const;
    [[nodiscard]] bool canShowPreviousPlanPage() const;
    [[nodiscard]] bool canShowNextPlanPage() const;
    [[nodiscard]] QString pageText() const;

    [[nodiscard]] static QString filterName(EnginePlanFilter filter);

Q_SIGNALS:
    void appStateChanged();
    void engineConnectionsChanged();
    void isLoadingServiceTypesChanged();
    void isLoadingPlansChanged();
    void hasLoadedOnceChanged();
    void errorMessageChanged();
    void isShowingPCOSetupSheetChanged();
    void planFilterChanged();
    void currentPlanPageChanged();
    // The derived groups. The service-type picker: its items, selection and whether it is enabled.
    void serviceTypePickerChanged();
    // Whether the filter control is enabled, and its options' texts.
    void planFilterControlChanged();
    // The connection badge, the not-connected card and the greeting.
    void connectionChanged();
    // The plans card's title, kind and empty message.
    void plansCardChanged();
    // The page of the plan list, its rows (`pagedPlans`) and the pager.
    void pagerChanged();

private:
    struct Shared;

    void setLoadingServiceTypes(bool loading);
    void setLoadingPlans(bool loading);
    void setHasLoadedOnce(bool loaded);
    // `planningCenter` names the failure behind the message, for the badge and the empty card.
    void setErrorMessage(std::optional<QString> message, ErrorAction action = ErrorAction::none,
        std::optional<PlanningCenterFailure> planningCenter = std::nullopt);
    void setLoadFailure(const std::exception_ptr& failure);
    [[nodiscard]] QString errorActionName() const;
    [[nodiscard]] QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    [[nodiscard]] bool hasErrorMessage() const { return m_errorMessage.has_value(); }
    [[nodiscard]] QString planFilterName() const { return filterName(m_planFilter); }
    void setPlanFilterName(const QString& name);
    [[nodiscard]] QDateTime now() const;
    // Every group, the rows built anew: the language or the app state changed.
    void announceView();
    // The rows built anew and the pager announced: the plans or the page changed.
    void announcePage();
    void capture(AnalyticsEvent event, const AnalyticsProperties& properties = {}) const;

    // The loads as free-standing coroutines: the screen may go while they run.
    static QCoro::Task<> runLoadServiceTypes(QPointer<ServiceView> self, std::shared_ptr<Shared> shared,
        bool retryAllowed, cvl::CancellationToken token);
    static QCoro::Task<> runLoadPlans(QPointer<ServiceView> self, std::shared_ptr<Shared> shared,
        QString serviceTypeID, bool retryAllowed, cvl::CancellationToken token);
    static QCoro::Task<> runWaitForEngineReady(std::shared_ptr<Shared> shared, cvl::CancellationToken token);
    // Starts a load from the event queue, as a new main-thread task.
    void startLoadServiceTypes();
    void startLoadPlans(const QString& serviceTypeID);

    std::shared_ptr<Shared> m_shared;
    QPointer<CorvaluneAppState> m_appState;
    QMetaObject::Connection m_selectionConnection;
    QList<QMetaObject::Connection> m_appConnections;
    std::unique_ptr<cvl::CancellationSource> m_appearance;
    PlansScreenPlanListModel* m_pagedPlansModel = nullptr;

    bool m_isLoadingServiceTypes = false;
    bool m_isLoadingPlans = false;
    bool m_hasLoadedOnce = false;
    std::optional<QString> m_errorMessage;
    ErrorAction m_errorAction = ErrorAction::none;
    std::optional<PlanningCenterFailure> m_planningCenterFailure;
    bool m_isShowingPCOSetupSheet = false;
    EnginePlanFilter m_planFilter = EnginePlanFilter::upcoming;
    int m_currentPlanPage = 1;
    bool m_hasTrackedPCOConnected = false;
    int m_latestPlanLoadRequestID = 0;
    // The user this screen welcomed as new (they were first seen here).
    QString m_firstGreetedUserID;
};
