#pragma once

// The production launcher: children started with posix_spawn (cvl::PosixProcess), their pipes read
// on the main thread as they become readable, their end reported through waitid.

#include "engine/host/EngineProcessLaunching.h"

namespace cvl {
class PosixProcess;
}

class PosixProcessHandle final : public EngineProcessHandle {
public:
    explicit PosixProcessHandle(std::shared_ptr<cvl::PosixProcess> process);
    ~PosixProcessHandle() override;

    [[nodiscard]] bool isRunning() const override;
    [[nodiscard]] qint32 terminationStatus() const override;
    void terminate() override;

    [[nodiscard]] const std::shared_ptr<cvl::PosixProcess>& process() const { return m_process; }

private:
    std::shared_ptr<cvl::PosixProcess> m_process;
};

class PosixLauncher final : public EngineProcessLaunching {
public:
    std::shared_ptr<EngineProcessHandle> launch(EngineProcessLaunchRequest request) override;
};
