// Structured helper messages are published only as redacted copies: every free text is scrubbed,
// identifiers of kind, counters, flags, versions, dates and codes are kept as they are.

#include "engine/host/EngineProcessManager.h"

#include "analytics/EventRedactor.h"

namespace {

// Builds a publishable copy of a helper message, passing text through EventRedactor and copying
// the other listed fields unchanged. redactedWireMessage is the entry and hands progress,
// completion and error to their own functions; progress and completion both reach
// redactedBuildResult, which has loose JSON walked recursively. Copies start default-constructed
// and are filled field by field, so a field added to a payload type keeps its default in the copy
// until it is assigned here. Absent payloads stay absent, and the source is not modified.
std::optional<QString> scrubbed(const std::optional<QString>& text)
{
    return text ? std::optional<QString>(EventRedactor::scrub(*text)) : std::nullopt;
}

// Scrubs the values and keeps the keys verbatim, so lookups by key work the same on the copy: an
// entry path=X becomes path=scrub(X), and the map keeps its size.
std::map<QString, QString> scrubbedValues(const std::map<QString, QString>& map)
{
    std::map<QString, QString> out;
    for (const auto& [key, value] : map) {
        out.emplace(key, EventRedactor::scrub(value));
    }
    return out;
}

} // namespace

// The payloads are handled independently of channel and type: whichever of progress, completion
// and error are present get redacted, and the others stay null, so the copy has the same shape as
// the original.
EngineProcessWireMessage EngineProcessManager::redactedWireMessage(const EngineProcessWireMessage& message)
{
    EngineProcessWireMessage out;
    out.channel = message.channel;
    out.type = message.type;
    out.message = scrubbed(message.message);
    out.timestamp = message.timestamp;
    out.health = message.health;
    out.progress = redactedProgressPayload(message.progress);
    out.completion = redactedCompletionPayload(message.completion);
    out.error = redactedErrorPayload(message.error);
    return out;
}

std::optional<EngineProgressPayload> EngineProcessManager::redactedProgressPayload(
    const std::optional<EngineProgressPayload>& payload)
{
    // An absent payload must stay absent; a default-constructed one would look to a receiver like
    // a real progress event.
    if (!payload) {
        return std::nullopt;
    }
    EngineProgressPayload out;
    out.jobID = payload->jobID;
    out.eventType = payload->eventType;
    out.state = scrubbed(payload->state);
    // The label is a plain string and goes straight to the redactor, while optional texts such as
    // the state go through scrubbed, which preserves null.
    out.label = EventRedactor::scrub(payload->label);
    out.currentStep = payload->currentStep;
    out.totalSteps = payload->totalSteps;
    out.sequence = payload->sequence;
    out.data = redactedEventData(payload->data);
    out.timestamp = payload->timestamp;
    return out;
}

EngineEventData EngineProcessManager::redactedEventData(const EngineEventData& data)
{
    EngineEventData out;
    out.stream = data.stream;
    out.pid = data.pid;
    out.songCount = data.songCount;
    out.serviceTypeID = scrubbed(data.serviceTypeID);
    out.planID = scrubbed(data.planID);
    out.projectName = scrubbed(data.projectName);
    out.outputPath = scrubbed(data.outputPath);
    out.exitCode = data.exitCode;
    out.code = data.code;
    // Null details stay null and an empty map stays present and empty, so a receiver can still
    // tell the two apart.
    if (data.details) {
        out.details = scrubbedValues(*data.details);
    }
    out.traceback = scrubbed(data.traceback);
    out.result = redactedBuildResult(data.result);
    out.matchResult = data.matchResult;
    return out;
}

// Serves both progress data and completions, so a rule changed here applies to both.
std::optional<EngineBuildResult> EngineProcessManager::redactedBuildResult(
    const std::optional<EngineBuildResult>& result)
{
    if (!result) {
        return std::nullopt;
    }
    EngineBuildResult out;
    out.outputALS = scrubbed(result->outputALS);
    out.projectFolder = scrubbed(result->projectFolder);
    out.projectName = scrubbed(result->projectName);
    out.songCount = result->songCount;
    out.success = result->success;
    out.error = scrubbed(result->error);
    // The guard is needed because redactLooseJSONValue takes a value, not an optional; without a
    // summary the copy's field is left as constructed.
    if (result->cuesSummary) {
        out.cuesSummary = redactLooseJSONValue(*result->cuesSummary);
    }
    out.targetAbletonVersion = result->targetAbletonVersion;
    out.templateAbletonVersion = result->templateAbletonVersion;
    out.templateSourceName = scrubbed(result->templateSourceName);
    out.awaitingMatchConfirmation = result->awaitingMatchConfirmation;
    out.matchResult = result->matchResult;
    // The build manifest's fields are never carried into the copy.
    out.manifestFields = std::nullopt;
    return out;
}

std::optional<EngineCompletionPayload> EngineProcessManager::redactedCompletionPayload(
    const std::optional<EngineCompletionPayload>& payload)
{
    if (!payload) {
        return std::nullopt;
    }
    EngineCompletionPayload out;
    out.jobID = payload->jobID;
    out.message = EventRedactor::scrub(payload->message);
    out.outputPath = EventRedactor::scrub(payload->outputPath);
    out.result = redactedBuildResult(payload->result);
    out.sequence = payload->sequence;
    out.timestamp = payload->timestamp;
    return out;
}

// The order of assignments matters here: the details are computed from the copy's code, message
// and failureReason, so those three must be filled first.
std::optional<EngineStructuredErrorPayload> EngineProcessManager::redactedErrorPayload(
    const std::optional<EngineStructuredErrorPayload>& payload)
{
    if (!payload) {
        return std::nullopt;
    }
    EngineStructuredErrorPayload out;
    out.code = payload->code;
    out.message = EventRedactor::scrub(payload->message);
    out.failureReason = scrubbed(payload->failureReason);
    // normalizedDetails receives the scrubbed message, reason and detail values, so whatever it
    // takes from them is already in redacted form. Passing the payload's own message instead could
    // bring the raw text back through the details.
    out.details = EngineStructuredErrorPayload::normalizedDetails(
        out.code, out.message, out.failureReason, scrubbedValues(payload->details));
    out.exitCode = payload->exitCode;
    out.jobID = payload->jobID;
    out.sequence = payload->sequence;
    out.timestamp = payload->timestamp;
    return out;
}

// Rebuilds the tree recursively: strings are scrubbed, containers are filled with redacted
// children under the same keys or in the same order, and other kinds are returned unchanged. For
// example, {"a": ["x", 3]} becomes {"a": [scrub("x"), 3]}. The recursion goes as deep as the value
// is nested.
EngineLooseJSONValue EngineProcessManager::redactLooseJSONValue(const EngineLooseJSONValue& value)
{
    switch (value.kind()) {
    case EngineLooseJSONValue::Kind::string:
        // The accessors in these cases are dereferenced without a check because kind() has already
        // selected the matching one.
        return EngineLooseJSONValue::string(EventRedactor::scrub(*value.stringValue()));
    case EngineLooseJSONValue::Kind::object: {
        EngineLooseJSONValue::Object members;
        for (const auto& [key, member] : *value.objectValue()) {
            members.emplace(key, redactLooseJSONValue(member));
        }
        return EngineLooseJSONValue::object(std::move(members));
    }
    case EngineLooseJSONValue::Kind::array: {
        EngineLooseJSONValue::Array elements;
        for (const auto& element : *value.arrayValue()) {
            elements.push_back(redactLooseJSONValue(element));
        }
        return EngineLooseJSONValue::array(std::move(elements));
    }
    default:
        return value;
    }
}
