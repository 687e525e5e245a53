#pragma once

// The Planning Center lists the plans screen shows: the service types, the one chosen and the
// plans of that type. Part of CorvaluneAppState; lives on the main thread.

#include "protocol/EnginePlan.h"
#include "protocol/EngineServiceType.h"

#include <QList>
#include <QObject>
#include <QString>

class PlanningCenterLists final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedServiceTypeID READ selectedServiceTypeID WRITE setSelectedServiceTypeID NOTIFY
            selectedServiceTypeIDChanged)

public:
    explicit PlanningCenterLists(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    [[nodiscard]] const QList<EngineServiceType>& serviceTypes() const { return m_serviceTypes; }
    void setServiceTypes(QList<EngineServiceType> serviceTypes);
    [[nodiscard]] const QString& selectedServiceTypeID() const { return m_selectedServiceTypeID; }
    void setSelectedServiceTypeID(const QString& serviceTypeID);
    [[nodiscard]] const QList<EnginePlan>& plans() const { return m_plans; }
    void setPlans(QList<EnginePlan> plans);
    // Forgets all three (signed out, Planning Center set up anew).
    void clear();

Q_SIGNALS:
    void serviceTypesChanged();
    void selectedServiceTypeIDChanged();
    void plansChanged();

private:
    QList<EngineServiceType> m_serviceTypes;
    QString m_selectedServiceTypeID;
    QList<EnginePlan> m_plans;
};
