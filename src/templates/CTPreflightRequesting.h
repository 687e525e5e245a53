#pragma once

// The one engine operation the template preflight cache needs: POST /ct/preflight. A narrow seam
// so that the cache depends on nothing else of the engine client, and tests answer in any order.

#include "protocol/templates/CTPreflightResponse.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <memory>
#include <optional>

class TypedEngineClienting;

class CTPreflightRequesting {
public:
    virtual ~CTPreflightRequesting() = default;
    // Throws the engine client's errors, a transport error or the reply's decoding error.
    virtual QCoro::Task<CTPreflightResponse> ctPreflight(QString templateID, QString alsPath,
        std::optional<QString> selectedALSSandboxToken, std::optional<QString> accessToken)
        = 0;

    // The production seam: the typed engine client's own preflight operation.
    [[nodiscard]] static std::shared_ptr<CTPreflightRequesting> forEngineClient(
        std::shared_ptr<TypedEngineClienting> client);
};
