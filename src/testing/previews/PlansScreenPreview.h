#pragma once

// A self-contained plans screen and history list for design previews and the render tool: its own
// app state on memory-only stores, a screen whose loads reach a scripted engine, and a history list
// whose "files" exist as the preview says. A fixture document sets the lists and what the screen's
// loads met and hands `appState`, `screen` and `historyList` to the look:
//
//     PlansScreenPreview {
//         id: preview
//         serviceTypes: [{ id: "1", name: "Sunday Gathering" }]
//         selectedServiceTypeID: "1"
//         plans: [{ id: "p1", title: "Easter", sortDate: "2025-04-20T09:00:00Z", dates: "" }]
//         loadedOnce: true
//     }
//     PlansScreen { appState: preview.appState; controller: preview.screen; loadsOnAppear: false }
//
// The lists and the selection are put in the app state, as an earlier screen leaves them; the
// screen's own state is what its loads lead to: `loadedOnce` a service-type load that listed the
// document's types (and the plans of a selected type without plans), `errorMessage` a load that
// failed with that engine text, `loadingPlans` and `loadingServiceTypes` loads still waiting for
// their answer. Plan dates are written in the language shown against a fixed "now" (`now`), so
// pictures do not change with the day.

#include "testing/previews/PreviewDesktop.h"

#include "ui/history/HistoryListView.h"
#include "ui/plans/ServiceView.h"

#include "testing/doubles/VirtualClock.h"
#include "support/settings/UserDefaults.h"

#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QTemporaryDir>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>

class PreviewPlansEngine;

class PlansScreenPreview : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // [{ id, name }]
    Q_PROPERTY(QVariantList serviceTypes MEMBER m_serviceTypes)
    Q_PROPERTY(QString selectedServiceTypeID MEMBER m_selectedServiceTypeID)
    // [{ id, title, sortDate, dates }]
    Q_PROPERTY(QVariantList plans MEMBER m_plans)
    // The signed-in user's name ("" for a signed-in user without a name; none when signed out).
    Q_PROPERTY(QString signedInName MEMBER m_signedInName)
    Q_PROPERTY(bool signedIn MEMBER m_signedIn)
    // Planning Center usable / credentials stored / rejected flag set.
    Q_PROPERTY(bool pcoConfigured MEMBER m_pcoConfigured)
    Q_PROPERTY(bool pcoCredentials MEMBER m_pcoCredentials)
    Q_PROPERTY(bool pcoCredentialsRejected MEMBER m_pcoCredentialsRejected)
    // What the screen's loads met (see above).
    Q_PROPERTY(bool loadingServiceTypes MEMBER m_loadingServiceTypes)
    Q_PROPERTY(bool loadingPlans MEMBER m_loadingPlans)
    Q_PROPERTY(bool loadedOnce MEMBER m_loadedOnce)
    Q_PROPERTY(QString errorMessage MEMBER m_errorMessage)
    // With errorMessage: the engine's code for the failure ("pco_access_denied") and Planning
    // Center's own status, as the engine sends them.
    Q_PROPERTY(QString errorCode MEMBER m_errorCode)
    Q_PROPERTY(int errorStatus MEMBER m_errorStatus)
    // With errorMessage: a new try lists the types and plans instead of failing again.
    Q_PROPERTY(bool retrySucceeds MEMBER m_retrySucceeds)
    Q_PROPERTY(QString planFilter MEMBER m_planFilter)
    Q_PROPERTY(int currentPlanPage MEMBER m_currentPlanPage)
    // [{ name, generatedAt (ISO text), songCount (optional), missing (bool) }]
    Q_PROPERTY(QVariantList history MEMBER m_history)
    Q_PROPERTY(QDateTime now MEMBER m_now)
    // Whether the desktop has a file manager and applications for Live sets (false: the history's
    // show and open actions fail as on a bare desktop).
    Q_PROPERTY(bool desktopAvailable READ desktopAvailable WRITE setDesktopAvailable)
    Q_PROPERTY(CorvaluneAppState* appState READ appState CONSTANT)
    Q_PROPERTY(ServiceView* screen READ screen CONSTANT)
    Q_PROPERTY(HistoryListView* historyList READ historyList CONSTANT)

public:
    explicit PlansScreenPreview(QObject* parent = nullptr);
    ~PlansScreenPreview() override;

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    [[nodiscard]] ServiceView* screen() const { return m_screen; }
    [[nodiscard]] HistoryListView* historyList() const { return m_historyList; }

    [[nodiscard]] bool desktopAvailable() const;
    void setDesktopAvailable(bool available);

    void classBegin() override { }
    void componentComplete() override;

private:
    QTemporaryDir m_folder;
    cvl::UserDefaults m_defaults { QString() };
    cvl::VirtualClock m_clock;
    CorvaluneAppState* m_appState = nullptr;
    ServiceView* m_screen = nullptr;
    HistoryListView* m_historyList = nullptr;
    std::unique_ptr<PreviewDesktop> m_desktop;
    std::shared_ptr<PreviewPlansEngine> m_engine;
    QStringList m_missingPaths;

    QVariantList m_serviceTypes;
    QString m_selectedServiceTypeID;
    QVariantList m_plans;
    QString m_signedInName;
    bool m_signedIn = true;
    bool m_pcoConfigured = true;
    bool m_pcoCredentials = true;
    bool m_pcoCredentialsRejected = false;
    bool m_loadingServiceTypes = false;
    bool m_loadingPlans = false;
    bool m_loadedOnce = false;
    QString m_errorMessage;
    QString m_errorCode;
    int m_errorStatus = 0;
    bool m_retrySucceeds = false;
    QString m_planFilter = QStringLiteral("upcoming");
    int m_currentPlanPage = 1;
    QVariantList m_history;
    QDateTime m_now = QDateTime(QDate(2025, 3, 2), QTime(9, 30), Qt::UTC);
};
