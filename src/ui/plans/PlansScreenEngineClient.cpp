#include "ui/plans/PlansScreenEngineClient.h"

#include "engine/client/TypedEngineClient.h"

namespace {

class TypedPlansScreenEngineClient final : public PlansScreenEngineClienting {
public:
    explicit TypedPlansScreenEngineClient(int port)
        : m_client(port)
    {
    }

    QCoro::Task<std::vector<EngineServiceType>> fetchServiceTypes() override { return m_client.fetchServiceTypes(); }

    QCoro::Task<std::vector<EnginePlan>> fetchPlans(QString serviceTypeID, int count, EnginePlanFilter filter) override
    {
        return m_client.fetchPlans(std::move(serviceTypeID), count, filter);
    }

private:
    TypedEngineClient m_client;
};

} // namespace

PlansScreenEngineClientFactory typedPlansScreenEngineClientFactory()
{
    return [](int port) -> std::shared_ptr<PlansScreenEngineClienting> {
        return std::make_shared<TypedPlansScreenEngineClient>(port);
    };
}
