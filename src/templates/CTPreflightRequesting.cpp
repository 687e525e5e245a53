/*
 * Adapts the typed engine client to the narrow preflight interface, so a caller that holds only
 * the interface gets the client's reply or exception unchanged.
 */
#include "templates/CTPreflightRequesting.h"

#include "engine/client/EngineClientInterfaces.h"

namespace {

class EngineClientPreflight final : public CTPreflightRequesting {
public:
    explicit EngineClientPreflight(std::shared_ptr<TypedEngineClienting> client)
        : m_client(std::move(client))
    {
    }

    QCoro::Task<CTPreflightResponse> ctPreflight(QString templateID, QString alsPath,
        std::optional<QString> selectedALSSandboxToken, std::optional<QString> accessToken) override
    {
        // The client outlives the call through this copy even if the seam is dropped meanwhile.
        std::shared_ptr<TypedEngineClienting> client = m_client;
        // The arguments came in by value and are moved on, so nothing here refers to a caller's
        // string once the coroutine is suspended.
        co_return co_await client->ctPreflight(
            std::move(templateID), std::move(alsPath), std::move(selectedALSSandboxToken), std::move(accessToken));
    }

private:
    std::shared_ptr<TypedEngineClienting> m_client;
};

} // namespace

std::shared_ptr<CTPreflightRequesting> CTPreflightRequesting::forEngineClient(
    std::shared_ptr<TypedEngineClienting> client)
{
    return std::make_shared<EngineClientPreflight>(std::move(client));
}
