#include "state/EngineStartFailureText.h"

#include "engine/host/EngineProcessError.h"
#include "protocol/EngineStructuredErrorPayload.h"
#include "services/L10n.h"
#include "state/EngineErrorText.h"

using namespace Qt::StringLiterals;

std::optional<QString> engineStartFailureText(const std::exception_ptr& error)
{
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const EngineStructuredErrorPayload& payload) {
        // The host's own start failures (port taken, helper missing, ...) have words of their own;
        // anything else is reported as a start that failed, with the host's description.
        const QString text = engineFailureUserText(payload);
        if (text != payload.errorDescription()) {
            return text;
        }
        return L10n::format(u"engine.error.not_started"_s, text);
    } catch (const EngineProcessError&) {
        return engineErrorUserText(error);
    } catch (...) {
        return std::nullopt;
    }
}
