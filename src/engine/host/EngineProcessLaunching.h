#pragma once

// The seams between the engine process manager and the operating system: starting a child
// process, the handle of a started child, and the clock that paces every wait.

#include "protocol/EngineLogEntry.h"

#include "support/async/Clock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

// The engine host's clock is the project's injectable clock: `now()` and an awaitable,
// cancellable `sleepFor`. Production hands cvl::SystemClock, tests a cvl::VirtualClock.
using EngineClocking = cvl::Clock;

class EngineProcessHandle {
public:
    virtual ~EngineProcessHandle() = default;
    [[nodiscard]] virtual bool isRunning() const = 0;
    // The exit code after a normal exit, the signal number after an uncaught signal; meaningful
    // once the child no longer runs.
    [[nodiscard]] virtual qint32 terminationStatus() const = 0;
    // Asks the child to end (SIGTERM) and returns at once.
    virtual void terminate() = 0;
};

struct EngineProcessLaunchRequest {
    QString executablePath;
    QStringList arguments;
    // The child's complete environment: nothing else is inherited.
    std::map<QString, QString> environment;
    QString currentDirectoryPath;
    // Each non-empty chunk of the child's standard output ("engine.stdout") or standard error
    // ("engine.stderr"), on the main thread, in the order read.
    std::function<void(QByteArray chunk, EngineLogSource source)> onOutput;
    // Once, on the main thread, after the child ended and after its output callbacks:
    // (status, "exit" | "uncaught_signal" | "unknown").
    std::function<void(qint32 status, QString reason)> onTermination;
};

class EngineProcessLaunching {
public:
    virtual ~EngineProcessLaunching() = default;
    // Throws EngineProcessError::launchFailed with the system's description when the child cannot
    // be started; neither callback is called then.
    virtual std::shared_ptr<EngineProcessHandle> launch(EngineProcessLaunchRequest request) = 0;
};
