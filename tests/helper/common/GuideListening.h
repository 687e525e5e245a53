// The guide listener and the stem decoder the engine program is: test programs that build sets or
// check readiness with guides listen to them as the engine does, in the engine program started as
// the listener, and decode stems for Live in it started as the decoder. The program is named by
// CORVALUNE_ENGINE_PROGRAM (the test's CMakeLists.txt).
#pragma once

#include "helper/audio/LiveAudioDecoding.h"
#include "helper/guide/GuideListener.h"

namespace cvl::test {

inline helper::GuideListener engineGuideListener()
{
    helper::GuideListener listener;
    listener.program = QStringLiteral(CORVALUNE_ENGINE_PROGRAM);
    return listener;
}

inline void listenToGuidesWithTheEngine()
{
    helper::setGuideListener(engineGuideListener());
}

inline void decodeWithTheEngine()
{
    helper::setLiveAudioDecoder({ QStringLiteral(CORVALUNE_ENGINE_PROGRAM), {} });
}

} // namespace cvl::test
