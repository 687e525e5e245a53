// The engine's records as the app reads them from the helper: the first byte picks a record, the
// rest is its JSON text. Reading may fail only with a DecodingError, and what reads must write in a
// form that reads back and is then stable: writing it again gives the same text and an equal
// record. (The first write may lose what the writers drop by design: dates are written in whole
// seconds.)

#include "FuzzSupport.h"
#include "protocol/EngineBuildResult.h"
#include "protocol/EngineCancelResponse.h"
#include "protocol/EngineCompletionPayload.h"
#include "protocol/EngineGenerationAcceptedResponse.h"
#include "protocol/EngineGenerationRequest.h"
#include "protocol/EngineJobSummary.h"
#include "protocol/EngineLogEntry.h"
#include "protocol/EngineLooseJSONValue.h"
#include "protocol/EngineManualGenerationRequest.h"
#include "protocol/EnginePlan.h"
#include "protocol/EngineProcessWireMessage.h"
#include "protocol/EngineProgressPayload.h"
#include "protocol/EngineStatusResponse.h"
#include "protocol/EngineStreamEventEnvelope.h"
#include "protocol/EngineStructuredErrorPayload.h"
#include "protocol/GenerationJob.h"
#include "protocol/HelperBuildManifest.h"
#include "protocol/StoredAuthSession.h"
#include "protocol/playback/PlaybackReadinessEndpointResponse.h"
#include "protocol/playback/PlaybackReadinessResult.h"
#include "protocol/playback/PlaybackSessionEndpointResponse.h"
#include "protocol/templates/CTPreflightResponse.h"
#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>

using cvl::fuzz::check;

namespace {

template <typename T>
void readRecord(const QByteArray& bytes)
{
    const T record = cvl::json::Value::parse(bytes).as<T>();
    if constexpr (requires(const T& r) { r.toJson(); }) {
        const QByteArray written = cvl::json::toBytes(QJsonValue(record.toJson()));
        const T once = cvl::json::Value::parse(written).as<T>();
        const QByteArray rewritten = cvl::json::toBytes(QJsonValue(once.toJson()));
        check(rewritten == written);
        if constexpr (std::equality_comparable<T>) {
            check(cvl::json::Value::parse(rewritten).as<T>() == once);
        }
    }
}

using Reader = void (*)(const QByteArray&);

const Reader kReaders[] = {
    &readRecord<EngineStreamEventEnvelope>,
    &readRecord<EngineLogEntry>,
    &readRecord<EngineStructuredErrorPayload>,
    &readRecord<EngineStatusResponse>,
    &readRecord<EngineProcessWireMessage>,
    &readRecord<HelperBuildManifest>,
    &readRecord<StoredAuthSession>,
    &readRecord<EngineBuildResult>,
    &readRecord<EngineCompletionPayload>,
    &readRecord<EngineProgressPayload>,
    &readRecord<EngineCancelResponse>,
    &readRecord<EngineGenerationAcceptedResponse>,
    &readRecord<EngineGenerationRequest>,
    &readRecord<EngineManualGenerationRequest>,
    &readRecord<EnginePlan>,
    &readRecord<EngineJobSummary>,
    &readRecord<EngineLooseJSONValue>,
    &readRecord<GenerationJob::Progress>,
    &readRecord<PlaybackReadinessEndpointResponse>,
    &readRecord<PlaybackReadinessResult>,
    &readRecord<PlaybackSessionEndpointResponse>,
    &readRecord<CTPreflightResponse>,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const Reader reader = kReaders[data[0] % std::size(kReaders)];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    try {
        reader(bytes);
    } catch (const cvl::json::DecodingError&) {
    }
    // Any other exception escapes and is reported by the fuzzer as a finding.
    return 0;
}
