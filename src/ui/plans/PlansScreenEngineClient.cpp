/*
 * Adapts TypedEngineClient to the plans screen's interface, passing both fetches and their
 * exceptions straight through; retries and error texts are left to ServiceView.
 */
#include "ui/plans/PlansScreenEngineClient.h"

#include "engine/client/EngineConnections.h"
#include "engine/client/TypedEngineClient.h"

namespace {

class TypedPlansScreenEngineClient final : public PlansScreenEngineClienting {
public:
    explicit TypedPlansScreenEngineClient(std::shared_ptr<TypedEngineClient> client)
        : m_client(std::move(client))
    {
    }

    QCoro::Task<std::vector<EngineServiceType>> fetchServiceTypes() override { return m_client->fetchServiceTypes(); }

    QCoro::Task<std::vector<EnginePlan>> fetchPlans(QString serviceTypeID, int count, EnginePlanFilter filter) override
    {
        return m_client->fetchPlans(std::move(serviceTypeID), count, filter);
    }

private:
    // Shared ownership keeps the engine client alive as long as this adapter, which a load holds
    // across its await.
    std::shared_ptr<TypedEngineClient> m_client;
};

} // namespace

std::shared_ptr<PlansScreenEngineClienting> typedPlansScreenEngineClient(const EngineConnections* connections, int port)
{
    return std::make_shared<TypedPlansScreenEngineClient>(EngineConnections::clientOf(connections, port));
}
