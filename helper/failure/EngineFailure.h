#pragma once

// A failure the engine answers with: the HTTP status of the route's answer, the protocol's code, the
// message the app shows, and the details that name what failed (a song, a path, Planning Center's
// own status). It is made where the failure is found, in whichever layer, and carried unchanged to
// the route, which writes it with failureBody in the form the app reads there. Where an operation
// fails by throwing, it throws the failure by value (`throw failure;`): catch it by type.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <variant>

namespace cvl::helper {

struct EngineFailure {
    // The status its route answers with; a failure that ends a job travels on the job's event stream,
    // where it has none.
    int status = 500;
    QString code;
    QString message;
    QJsonObject details;

    bool operator==(const EngineFailure&) const = default;
};

// A failure that ends a job instead of answering a request: it travels on the job's event stream.
inline EngineFailure jobFailure(QString code, QString message, QJsonObject details = {})
{
    return { 500, std::move(code), std::move(message), std::move(details) };
}

// What an operation gives: its result, or the failure it is answered with.
template <typename T> using OrFailure = std::variant<T, EngineFailure>;

// The forms the app decodes a failure in. Each route has answered in its form since the app first
// read it, and the app reads each where it meets it, so a failure keeps the form of its route.
enum class FailureForm {
    // {"code", "error": the message}: the interface's own refusals (the bearer, an unknown job, a body
    // that is not an object, the listener's limits).
    interface,
    // {"code", "message", "details" when there are any}: a generation request that cannot be built.
    request,
    // The protocol's structured error record: the details as text, "raw_error_code" among them, and
    // the moment it was written. Planning Center's routes.
    structured,
    // {"ok": false, "error": {"code", "message", "details"}}: the playback routes' envelope.
    playback,
};

// The body of the answer to `failure`, compact JSON in `form`.
[[nodiscard]] QByteArray failureBody(const EngineFailure& failure, FailureForm form);

} // namespace cvl::helper
