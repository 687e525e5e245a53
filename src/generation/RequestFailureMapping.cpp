/*
 * Turns the exception of a failed engine request into a failure code and a message, and sorts
 * failures into soft ones and file access ones. requestFailureCode refines the caller's fallback
 * code by the transport error, and requestFailureMessage chooses its text by code, so it needs the
 * refined one.
 */
#include "generation/RequestFailureMapping.h"

#include "engine/client/EngineTransportError.h"
#include "engine/client/EngineTransportFailure.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace cvl::generation {

// Calls itself on the underlying error of a wrapped failure until it reaches a transport error; a
// null pointer, another domain or any other exception gives none.
std::optional<int> urlErrorCode(const std::exception_ptr& error)
{
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const EngineTransportError& transport) {
        if (transport.domain() == EngineTransportError::Domain::urlLoading) {
            return transport.code();
        }
    } catch (const EngineTransportFailure& failure) {
        return urlErrorCode(failure.underlying());
    } catch (...) {
    }
    return std::nullopt;
}

QString requestFailureCode(const std::exception_ptr& error, const QString& fallbackCode)
{
    QString prefix;
    if (fallbackCode == u"manual_generate_request_failed"_s) {
        prefix = u"manual_generation"_s;
    } else if (fallbackCode == u"generate_request_failed"_s) {
        prefix = u"generation"_s;
    } else {
        // A code outside the two generate requests is returned unchanged, whatever the error was.
        return fallbackCode;
    }
    const auto code = urlErrorCode(error);
    // An absent code equals neither constant, so the fallback stays. A time-out under
    // "generate_request_failed" gives "generation_request_timed_out".
    if (code == EngineTransportError::timedOut) {
        return prefix + u"_request_timed_out"_s;
    }
    if (code == EngineTransportError::networkConnectionLost) {
        return prefix + u"_connection_lost"_s;
    }
    return fallbackCode;
}

QString requestFailureMessage(const std::exception_ptr& error, const QString& code)
{
    if (code == u"generation_request_timed_out"_s || code == u"manual_generation_request_timed_out"_s) {
        return u"Generation is taking longer than expected. The local engine may still be working on this project."_s;
    }
    if (code == u"generation_connection_lost"_s || code == u"manual_generation_connection_lost"_s) {
        return u"The local engine connection was interrupted while Corvalune was generating this project."_s;
    }
    return engineErrorDescription(error);
}

bool isSoftRequestFailureCode(const QString& code)
{
    static const QStringList soft { u"generate_request_failed"_s, u"manual_generate_request_failed"_s,
        u"generation_request_timed_out"_s, u"manual_generation_request_timed_out"_s, u"generation_connection_lost"_s,
        u"manual_generation_connection_lost"_s };
    return soft.contains(code);
}

bool isFileAccessFailure(const EngineStructuredErrorPayload& failure)
{
    static const QStringList accessCodes { u"stems_permission_error"_s, u"stems_root_missing"_s,
        u"stems_folder_not_found"_s, u"global_stems_root_access_missing"_s, u"selected_folder_access_missing"_s,
        u"broad_file_access_missing"_s };
    const QString code = failure.rawErrorCode().toLower();
    // The substring tests also take in codes that are not listed, such as
    // "folder_permission_denied".
    if (accessCodes.contains(code) || code.contains(u"access_missing"_s) || code.contains(u"permission"_s)) {
        return true;
    }
    // The details can mark an access problem under an unrelated code; a blank value does not
    // count.
    const auto kind = failure.details.find(u"access_failure_kind"_s);
    if (kind != failure.details.end() && !kind->second.trimmed().isEmpty()) {
        return true;
    }
    return failure.isStemsFolderProblem();
}

} // namespace cvl::generation
