/*
 * Two abstract interfaces divide the engine's operations: one covers status, generation jobs,
 * analysis and readiness checks, the other drives playback sessions, so a holder can depend on
 * just the half it uses. Apart from the job events, each call returns a coroutine task with one
 * typed response to await. Arguments are passed by value because a coroutine keeps its own copy of
 * them across suspensions, where a reference could outlive the caller's object.
 */
#pragma once

// The seams through which other components hold the engine client; `TypedEngineClient` is their
// only production implementation, fakes stand in for it in tests.

#include "engine/client/EngineStatusChecking.h"
#include "protocol/EngineCancelResponse.h"
#include "protocol/EngineGenerationAcceptedResponse.h"
#include "protocol/EngineGenerationRequest.h"
#include "protocol/EngineJobEvent.h"
#include "protocol/EngineManualGenerationRequest.h"
#include "protocol/EngineStatusResponse.h"
#include "protocol/playback/PlaybackReadinessEndpointResponse.h"
#include "protocol/playback/PlaybackReadinessRequest.h"
#include "protocol/playback/PlaybackSessionCreateRequest.h"
#include "protocol/playback/PlaybackSessionEndpointResponse.h"
#include "model/AttachedALSAnalysis.h"
#include "support/async/AsyncChannel.h"
#include "protocol/templates/CTPreflightResponse.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

class TypedEngineClienting {
public:
    // Virtual, so a holder can destroy the implementation through this interface.
    virtual ~TypedEngineClienting() = default;
    virtual QCoro::Task<EngineStatusResponse> fetchStatus() = 0;
    virtual QCoro::Task<EngineGenerationAcceptedResponse> generate(EngineGenerationRequest request) = 0;
    virtual QCoro::Task<EngineGenerationAcceptedResponse> generateManual(EngineManualGenerationRequest request) = 0;
    virtual QCoro::Task<EngineCancelResponse> cancel(QString jobID) = 0;
    // An empty optional means that no sandbox token goes with the path, which is distinct from
    // passing an empty string.
    virtual QCoro::Task<AttachedALSAnalysis> analyzeAttachedALS(QString alsPath, std::optional<QString> sandboxToken)
        = 0;
    // Returns at once; the events follow on the channel. Dropping or cancelling the channel stops
    // the reader.
    virtual cvl::AsyncChannel<EngineJobEvent> jobEvents(QString jobID) = 0;
    // The two tokens are independent: either can be left out without the other.
    virtual QCoro::Task<CTPreflightResponse> ctPreflight(QString templateID, QString alsPath,
        std::optional<QString> selectedALSSandboxToken, std::optional<QString> accessToken)
        = 0;
    virtual QCoro::Task<PlaybackReadinessEndpointResponse> checkPlaybackReadiness(PlaybackReadinessRequest request) = 0;
};

class PlaybackTransportClienting {
public:
    virtual ~PlaybackTransportClienting() = default;
    // The only call here without a session ID; the others each act on a session that must already
    // have one.
    virtual QCoro::Task<PlaybackSessionEndpointResponse> createPlaybackSession(PlaybackSessionCreateRequest request)
        = 0;
    virtual QCoro::Task<PlaybackSessionEndpointResponse> prepare(QString sessionID) = 0;
    virtual QCoro::Task<PlaybackSessionEndpointResponse> play(QString sessionID) = 0;
    virtual QCoro::Task<PlaybackSessionEndpointResponse> pause(QString sessionID) = 0;
    virtual QCoro::Task<PlaybackSessionEndpointResponse> stop(QString sessionID) = 0;
    virtual QCoro::Task<PlaybackSessionEndpointResponse> fade(QString sessionID) = 0;
    virtual QCoro::Task<PlaybackSessionEndpointResponse> fetchPlaybackSessionStatus(QString sessionID) = 0;
    virtual QCoro::Task<PlaybackSessionEndpointResponse> closePlaybackSession(QString sessionID) = 0;
};
