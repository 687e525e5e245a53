/*
 * Wraps a lost connection's error with a readable message, and finds the description of an
 * arbitrary exception_ptr. The wrapper computes its text once, in the constructor, through
 * engineErrorDescription, so later reads rethrow nothing.
 */
#include "engine/client/EngineTransportFailure.h"

#include "engine/client/EngineTransportError.h"
#include "engine/client/TypedEngineClientError.h"
#include "protocol/EngineStructuredErrorPayload.h"
#include "support/json/DecodingError.h"

using namespace Qt::StringLiterals;

// m_underlying is declared first and so is set first; the description is read from that member
// because the parameter is already moved from.
EngineTransportFailure::EngineTransportFailure(std::exception_ptr underlying)
    : m_underlying(std::move(underlying))
    , m_description(
          u"Corvalune lost the local helper connection during generation: "_s + engineErrorDescription(m_underlying))
    , m_what(m_description.toStdString())
{
}

EngineTransportFailure EngineTransportFailure::localHelperConnectionLost(std::exception_ptr underlying)
{
    return EngineTransportFailure(std::move(underlying));
}

QString EngineTransportFailure::errorDescription() const
{
    return m_description;
}

QString engineErrorDescription(const std::exception_ptr& error)
{
    if (!error) {
        return {};
    }
    // Rethrowing is how the type inside an exception_ptr is recovered. The specific handlers must
    // stand before std::exception, which would otherwise catch the types derived from it and
    // return what() in their place.
    try {
        std::rethrow_exception(error);
    } catch (const EngineTransportError& e) {
        return e.description();
    } catch (const TypedEngineClientError& e) {
        return e.errorDescription();
    } catch (const EngineTransportFailure& e) {
        return e.errorDescription();
    } catch (const EngineStructuredErrorPayload& e) {
        return e.errorDescription();
    } catch (const cvl::json::DecodingError& e) {
        return e.message();
    } catch (const cvl::json::EncodingError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}
