/*
 * Holds the lists behind change-checked setters: an equal value is dropped without a signal, so
 * clear announces only the parts that were not already empty.
 */
#include "state/PlanningCenterLists.h"

void PlanningCenterLists::setServiceTypes(QList<EngineServiceType> serviceTypes)
{
    if (m_serviceTypes == serviceTypes) {
        return;
    }
    m_serviceTypes = std::move(serviceTypes);
    Q_EMIT serviceTypesChanged();
}

void PlanningCenterLists::setSelectedServiceTypeID(const QString& serviceTypeID)
{
    if (m_selectedServiceTypeID == serviceTypeID) {
        return;
    }
    m_selectedServiceTypeID = serviceTypeID;
    Q_EMIT selectedServiceTypeIDChanged();
}

void PlanningCenterLists::setPlans(QList<EnginePlan> plans)
{
    if (m_plans == plans) {
        return;
    }
    m_plans = std::move(plans);
    Q_EMIT plansChanged();
}

void PlanningCenterLists::clear()
{
    // Directly connected listeners of serviceTypesChanged still see the old selection and plans.
    setServiceTypes({});
    setSelectedServiceTypeID(QString());
    setPlans({});
}
