// The job event stream: GET /events/<job> read as server-sent events. Every failure to open, read
// or decode it reaches the consumer as a `failed` event, never as a throw, and the stream always
// ends.

#include "engine/client/EngineEventStreamParser.h"
#include "engine/client/EngineJobEventDecoding.h"
#include "engine/client/EngineTransportFailure.h"
#include "engine/client/TypedEngineClient.h"
#include "engine/client/TypedEngineClientCore.h"
#include "protocol/EngineJSONCoding.h"
#include "protocol/EngineStreamEventEnvelope.h"
#include "analytics/EventRedactor.h"
#include "analytics/KnownSecrets.h"
#include "support/async/PostTask.h"

#include <QCoreApplication>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

using Sender = cvl::AsyncChannel<EngineJobEvent>::Sender;

EngineStructuredErrorPayload streamFailure(
    const QString& code, const QString& message, std::map<QString, QString> details = {})
{
    return EngineStructuredErrorPayload::make(code, message, std::nullopt, std::move(details));
}

// Turns the exception that ended a transfer into the payload of a `failed` event. `error` must not
// be null, since rethrowing a null pointer is undefined, so callers test it first.
EngineStructuredErrorPayload eventStreamFailure(const std::exception_ptr& error)
{
    // The port is held by something that could not be proven to be our helper: its own failure
    // ("engine_port_in_use"), which tells the job's recovery that nothing reached that program and
    // that the helper is to be started elsewhere.
    try {
        std::rethrow_exception(error);
    } catch (const EngineStructuredErrorPayload& payload) {
        return payload;
    } catch (...) {
    }
    // Any other exception falls through the empty handler above and is classified here: a lost
    // helper gets its own code, and the rest become connection_error.
    const QString description = engineErrorDescription(error);
    if (TypedEngineClient::isLocalHelperConnectionError(error)) {
        return streamFailure(u"local_helper_disconnect_during_generation"_s,
            u"Corvalune lost the local helper during generation."_s,
            { { u"underlying_error"_s, EventRedactor::scrub(description) } });
    }
    return streamFailure(u"connection_error"_s, description);
}

} // namespace

// Sorts one event into log, completed, failed or progress, tested in that order, so the first
// match wins: a "job.log" whose state is "failed" stays a log line and does not end the job. Data
// that cannot be decoded is thrown as invalidEventPayload.
EngineJobEvent decodeEngineJobEvent(const std::optional<QString>& eventName, const QByteArray& payload)
{
    if (!payload.isValidUtf8()) {
        throw TypedEngineClientError::invalidEventPayload(u"payload was not valid UTF-8"_s);
    }
    EngineStreamEventEnvelope envelope;
    try {
        // Every text of an event may reach a log or the screen (a progress label, a failure's
        // description and details, a completion's message and paths): none keeps a secret the app
        // gave the helper, whichever field the helper put it in.
        envelope = engineJSONDecoder.decode<EngineStreamEventEnvelope>(KnownSecrets::replacingSharedInDocument(payload));
    } catch (const cvl::json::DecodingError& error) {
        // The reader's dispatch() catches only TypedEngineClientError, so without this conversion
        // malformed JSON would escape it as an exception instead of becoming a `failed` event.
        throw TypedEngineClientError::invalidEventPayload(error.message());
    }
    // The event-stream name is no stand-in for the type: a frame named "completed" with an empty
    // type would otherwise end a job a second time.
    (void)eventName;
    if (envelope.type.trimmed().isEmpty()) {
        throw TypedEngineClientError::invalidEventPayload(u"event has no type"_s);
    }
    const QString& type = envelope.type;
    // Lower case serves the comparisons only; the payloads below get the type as the helper
    // spelled it.
    const QString t = type.toLower();
    const QString state = envelope.state.value_or(QString()).toLower();

    if (t == u"job.log"_s) {
        EngineLogEntry entry;
        entry.id = QUuid::createUuid();
        entry.timestamp = envelope.timestamp.value_or(QDateTime::currentDateTimeUtc());
        entry.jobID = envelope.jobID;
        // A missing stream name counts as ordinary output: "STDERR" gives an engineStderr entry at
        // error level, while none or "stdout" gives an eventStream entry at info level.
        const bool stderrLine = envelope.data.stream && envelope.data.stream->toLower() == u"stderr"_s;
        entry.source = stderrLine ? EngineLogSource::engineStderr : EngineLogSource::eventStream;
        entry.level = stderrLine ? EngineLogLevel::error : EngineLogLevel::info;
        // Redacted as the helper's own output lines are: the same secrets, the same rules.
        entry.message = KnownSecrets::redactWithShared(envelope.message);
        return EngineJobEvent::log(std::move(entry), envelope.sequence);
    }
    if (t == u"job.completed"_s) {
        return EngineJobEvent::completed(EngineCompletionPayload::fromStreamEvent(envelope));
    }
    // The state must match whole, but the type matches on any part: "render.failed" is a failure
    // even with no state or with the state "running".
    if (state == u"failed"_s || state == u"cancelled"_s || t.contains(u"failed"_s) || t.contains(u"error"_s)
        || t.contains(u"cancelled"_s)) {
        return EngineJobEvent::failed(EngineStructuredErrorPayload::fromStreamEvent(envelope, type));
    }
    // Whatever matched nothing above, unknown types included, is progress and leaves the stream
    // open.
    EngineProgressPayload progress;
    progress.jobID = envelope.jobID;
    progress.eventType = envelope.type;
    progress.state = envelope.state;
    progress.label = envelope.message;
    progress.sequence = envelope.sequence;
    progress.data = envelope.data;
    progress.timestamp = envelope.timestamp;
    return EngineJobEvent::progress(std::move(progress));
}

EngineJobEventReader::EngineJobEventReader(std::function<void(qsizetype)> onPayload)
    : m_onPayload(std::move(onPayload))
{
}

// Decodes one parsed event and appends exactly one job event to `out`, whether or not the decoding
// works. It returns true each time, which finish() reads as "something was delivered".
bool EngineJobEventReader::dispatch(
    const EngineEventStreamParser::PendingEvent& pending, std::vector<EngineJobEvent>& out)
{
    // Server-sent events may split their data over several lines, which belong together with a
    // newline between: "a" and "b" become the three bytes of "a\nb".
    QByteArray payload = pending.dataLines.join('\n');
    if (m_onPayload) {
        m_onPayload(payload.size());
    }
    std::optional<QString> name;
    if (pending.name) {
        name = QString::fromUtf8(*pending.name);
    }
    // An oversized event is refused on its flag, before any decoding. Either error becomes an
    // event_parse_error failure, so a single unreadable event ends the job's stream.
    EngineJobEvent event = [&] {
        try {
            if (pending.oversized) {
                throw TypedEngineClientError::invalidEventPayload(
                    u"event data longer than %1 bytes"_s.arg(EngineEventStreamParser::maxEventBytes));
            }
            return decodeEngineJobEvent(name, payload);
        } catch (const TypedEngineClientError& error) {
            return EngineJobEvent::failed(streamFailure(u"event_parse_error"_s, error.errorDescription()));
        }
    }();
    // The stop test that feed() hands to the parser reads this flag, so that events following a
    // completion or failure in the same chunk are not delivered.
    m_ended = event.kind() == EngineJobEvent::Kind::completed || event.kind() == EngineJobEvent::Kind::failed;
    out.push_back(std::move(event));
    return true;
}

// Gives the events this chunk completed, possibly none; after the end, further bytes are ignored.
// `stop` may be empty. The lambdas refer to locals and arguments, so the parser must not keep them
// beyond the call.
std::vector<EngineJobEvent> EngineJobEventReader::feed(QByteArrayView chunk, const std::function<bool()>& stop)
{
    std::vector<EngineJobEvent> out;
    if (m_ended) {
        return out;
    }
    m_parser.feed(
        chunk, [this, &out](const auto& pending) { return dispatch(pending, out); },
        [this, &stop] { return m_ended || (stop && stop()); });
    return out;
}

std::vector<EngineJobEvent> EngineJobEventReader::finish()
{
    std::vector<EngineJobEvent> out;
    if (m_ended) {
        return out;
    }
    const bool delivered = m_parser.finish([this, &out](const auto& pending) { return dispatch(pending, out); });
    // Only a stream that never produced an event is reported as a failure. One that delivered
    // progress and then closed adds nothing here, so the consumer sees the channel end without a
    // completion or failure.
    if (!delivered && !m_parser.anyEventDispatched()) {
        out.push_back(EngineJobEvent::failed(
            streamFailure(u"stream_no_events"_s, u"Events stream closed without any parsed events."_s)));
        m_ended = true;
    }
    return out;
}

// Returns the channel at once and leaves the request to a posted task. The termination handler and
// the task share one cancellation, which is how a consumer that stops listening reaches the
// running transfer.
cvl::AsyncChannel<EngineJobEvent> TypedEngineClient::jobEvents(QString jobID)
{
    cvl::AsyncChannel<EngineJobEvent> channel;
    auto cancellation = std::make_shared<cvl::CancellationSource>();
    channel.setOnTermination([cancellation](cvl::ChannelTermination) { cancellation->cancel(); });
    const QString label = u"GET /events/"_s + jobID;
    // Captures the core rather than `this`, so the stream outlives the client. The lambda is no
    // coroutine itself: it passes its captures by value into one, whose frame keeps its own copies
    // after the lambda is destroyed.
    auto producer = [core = m_core, jobID, label, sender = channel.sender(), token = cancellation->token()] {
        return Core::runJobEventStream(core, jobID, label, sender, token);
    };
    // Started from the event queue: nothing is sent before the caller has its stream.
    cvl::postTask(QCoreApplication::instance(), std::move(producer));
    return channel;
}

// Sends the request, waits for the head, checks status and content type, then feeds the body to
// the reader. Each way out finishes the channel, as a consumer would otherwise wait forever.
QCoro::Task<> TypedEngineClient::Core::runJobEventStream(std::shared_ptr<Core> core, QString jobID, QString label,
    cvl::AsyncChannel<EngineJobEvent>::Sender events, cvl::CancellationToken token)
{
    const auto deliverFailure = [&events](EngineStructuredErrorPayload payload) {
        events.send(EngineJobEvent::failed(std::move(payload)));
        events.finish();
    };
    // The consumer may have left between the posting and the start of this task; then no request
    // is made.
    if (token.isCancelled()) {
        events.finish();
        co_return;
    }

    EngineHTTPRequest request;
    request.url = core->baseURL();
    // The ID is encoded by hand with slashes kept, so "a b/c" gives "/events/a%20b/c". StrictMode
    // takes that text as already encoded; the default mode would encode the percent sign again,
    // giving "%2520".
    request.url.setPath(u"/events/"_s + QString::fromLatin1(QUrl::toPercentEncoding(jobID, "/")), QUrl::StrictMode);
    request.method = "GET";
    request.setHeader("Accept", "text/event-stream");
    request.timeout = std::chrono::seconds(86400);
    core->applyAuthorization(request);
    const bool authorized = !request.header("Authorization").value_or(QByteArray()).isEmpty();
    log()
        .debug(u"[http] "_s + label)
        .field(u"url"_s, TypedEngineClient::redactedURLDescription(request.url))
        .field(u"auth"_s, authorized);
    // QUrl reports -1 when no port is set, so this catches both a missing port and port 0. The
    // test follows the log line, so a refused request is still logged.
    if (!request.url.isValid() || request.url.port() < 1) {
        deliverFailure(
            streamFailure(u"connection_error"_s, TypedEngineClientError::invalidResponse().errorDescription()));
        co_return;
    }

    core->tap(label, TimeoutProfile::stream, request);
    const std::unique_ptr<EngineHTTPTransfer> transfer = core->http(TimeoutProfile::stream).start(request);
    // The consumer stopping cancels the token: the request is aborted, which wakes the reader.
    const cvl::CancellationRegistration abortOnCancel = token.onCancel([target = transfer.get()] {
        QMetaObject::invokeMethod(
            target, [target] { target->abort(); }, Qt::QueuedConnection);
    });

    // The head.
    while (!transfer->response() && !transfer->isFinished()) {
        co_await transfer->waitForActivity();
    }
    // Tested before the response, because the abort that follows a cancellation would otherwise be
    // reported as a connection failure.
    if (token.isCancelled()) {
        events.finish();
        co_return;
    }
    const std::optional<EngineHTTPResponse> response = transfer->response();
    if (!response) {
        const std::exception_ptr failure = transfer->failure();
        deliverFailure(failure
                ? eventStreamFailure(failure)
                : streamFailure(u"connection_error"_s, TypedEngineClientError::invalidResponse().errorDescription()));
        co_return;
    }
    const QString contentType = QString::fromUtf8(response->header("content-type"));
    log()
        .debug(u"[sse] "_s + label)
        .field(u"status"_s, response->statusCode)
        .field(u"content_type"_s, contentType.isEmpty() ? u"<missing>"_s : contentType);

    if (response->statusCode < 200 || response->statusCode > 299) {
        QByteArray body = transfer->readAvailable();
        // The limit is tested before each wait, so the body may exceed it by what the last read
        // brought.
        while (!transfer->isFinished() && body.size() <= EngineEventStreamParser::maxEventBytes) {
            co_await transfer->waitForActivity();
            body += transfer->readAvailable();
        }
        if (token.isCancelled()) {
            events.finish();
            co_return;
        }
        if (transfer->isFinished()) {
            // A connection lost while the error body was arriving is reported as such, in place of
            // the HTTP status, since the body may be incomplete.
            if (const std::exception_ptr failure = transfer->failure()) {
                deliverFailure(eventStreamFailure(failure));
                co_return;
            }
        } else {
            // An error body this large is not one the engine writes: read no more of it.
            transfer->abort();
            body.clear();
        }
        const std::optional<ErrorResponse> errorBody = decodeErrorResponse(body);
        QString message = u"Unable to open event stream."_s;
        if (errorBody) {
            // Prefers `error`, then `message`, then `code`, unlike structuredPayload(), which puts
            // `message` first: with error "busy" and message "try later" the user gets "busy".
            message = errorBody->error.value_or(errorBody->message.value_or(errorBody->code.value_or(message)));
        }
        // An authentication code in the body decides, whatever the status; otherwise a 503 becomes
        // "http_503". The stream neither refreshes the session nor repeats the request, so the
        // refusal goes straight to the consumer.
        const QString code
            = isAuthFailure(errorBody) ? u"auth_required"_s : u"http_"_s + QString::number(response->statusCode);
        deliverFailure(streamFailure(code, message));
        co_return;
    }
    // A prefix test, so that parameters are accepted: "text/event-stream; charset=utf-8" passes,
    // and a missing header does not.
    if (!contentType.toLower().startsWith(u"text/event-stream"_s)) {
        deliverFailure(streamFailure(u"invalid_stream_response"_s,
            u"Events endpoint returned "_s + (contentType.isEmpty() ? u"an unknown content type"_s : contentType)
                + u" instead of text/event-stream."_s));
        co_return;
    }

    // The body, line by line, as it arrives; the job's events end at its first completion or failure.
    EngineJobEventReader reader([&label](qsizetype length) {
        log().debug(u"[sse] "_s + label).field(u"payloadLength"_s, static_cast<qint64>(length));
    });
    const auto send = [&events](std::vector<EngineJobEvent> read) {
        for (EngineJobEvent& event : read) {
            events.send(std::move(event));
        }
    };
    const std::function<bool()> cancelled = [&token] { return token.isCancelled(); };

    // Each round reads before it looks for the end and waits only when neither gave a reason to
    // stop, so bytes already received are handled before any waiting.
    while (true) {
        const QByteArray chunk = transfer->readAvailable();
        if (!chunk.isEmpty()) {
            send(reader.feed(chunk, cancelled));
        }
        if (token.isCancelled() || reader.ended()) {
            break;
        }
        if (transfer->isFinished()) {
            // Takes what is left before the failure is looked at, so events that arrived ahead of
            // a broken connection are delivered first.
            const QByteArray rest = transfer->readAvailable();
            if (!rest.isEmpty()) {
                send(reader.feed(rest, cancelled));
            }
            // A connection that breaks after the job's completion or failure is ignored: the
            // consumer already has its final event and must not get a second one.
            if (const std::exception_ptr failure = transfer->failure();
                failure && !token.isCancelled() && !reader.ended()) {
                // Pending lines and name are dropped with the connection.
                deliverFailure(eventStreamFailure(failure));
                co_return;
            }
            break;
        }
        co_await transfer->waitForActivity();
    }
    // The final event is already sent, so the request is aborted rather than left open until the
    // helper closes it.
    if (reader.ended()) {
        transfer->abort();
        events.finish();
        co_return;
    }
    // Reached when the body ended without a transfer failure, or after a cancellation. The reader
    // gives up an event the parser still held, or stream_no_events when there was never one.
    send(reader.finish());
    events.finish();
}
