// The engine process manager with real child processes: the stand-in helper copied into a
// throw-away app prefix, launched through the production path, probed over loopback HTTP.

#include "ManagerTestSupport.h"
#include "common/FileTree.h"
#include "common/ForeignListener.h"
#include "common/LoopbackPort.h"

#include "engine/client/TypedEngineClient.h"
#include "engine/host/EngineHostInfo.h"
#include "engine/host/HttpEngineStatusChecker.h"
#include "engine/host/PosixLauncher.h"

#include "platform/linux/PosixProcess.h"
#include "platform/linux/ProcTable.h"

#include "support/async/SystemClock.h"
#include "support/settings/BundleInfo.h"
#include "support/settings/UserDefaults.h"
#include "testing/doubles/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

using namespace enginehost::test;
using cvl::test::copyTree;
using cvl::test::ForeignListener;

namespace {

int freePort()
{
    return cvl::test::unusedLoopbackPort();
}

QJsonObject getJson(int port, const QString& path)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(u"http://127.0.0.1:%1%2"_s.arg(port).arg(path))));
    cvl::test::spinUntil([&] { return reply->isFinished(); });
    const QJsonObject object = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return object;
}

class ManagerProcess : public ::testing::Test {
protected:
    QTemporaryDir root;
    cvl::test::AppPrefix app;
    int port = freePort();
    cvl::SystemClock clock;
    cvl::VirtualClock heldClock; // time moves only when a test lets it
    cvl::UserDefaults defaults { QString() };
    // The fixture's own: where its manager says the helper is and who it is, which its probes go by.
    std::shared_ptr<EnginePeerPolicy> peers = std::make_shared<EnginePeerPolicy>();
    std::unique_ptr<EngineProcessManager> manager;
    std::vector<std::shared_ptr<cvl::PosixProcess>> others;

    void SetUp() override
    {
        app = { QDir(root.path()).filePath(u"app"_s) };
        ASSERT_TRUE(app.layOut());
        ASSERT_TRUE(copyTree(QStringLiteral(CORVALUNE_STANDIN_FOLDER), app.helpers()));
        cvl::BundleInfo::setExecutableDirectoryOverride(app.bin());
        EngineProcessTimings timings;
        timings.startupTimeout = std::chrono::seconds(10);
        timings.startupPollInterval = std::chrono::milliseconds(20);
        timings.staleHelperGracePeriod = std::chrono::milliseconds(300);
        timings.livenessPollInterval = std::chrono::milliseconds(10);
        timings.restartExitWait = std::chrono::milliseconds(300);
        timings.restartSecondExitWait = std::chrono::milliseconds(300);
        timings.forcedEndWait = std::chrono::milliseconds(1000);
        timings.quitGracePeriod = std::chrono::milliseconds(300);
        manager = std::make_unique<EngineProcessManager>(u"127.0.0.1"_s, port, peers, defaults,
            std::make_shared<HttpEngineStatusChecker>(u"127.0.0.1"_s, port, peers, std::chrono::seconds(2)),
            std::make_shared<PosixLauncher>(), clock, timings);
        manager->setUserConfigLoader([] { return QMap<QString, QString> {}; });
        manager->setProcessEnvironment(
            std::map<QString, QString> { { u"HOME"_s, root.path() }, { u"PATH"_s, u"/usr/bin:/bin"_s } });
    }

    void TearDown() override
    {
        if (manager) {
            manager->stopOnApplicationTermination();
            cvl::test::spinUntil([&] { return !manager->managedProcessPID(); }, 3000);
        }
        for (const auto& process : others) {
            process->kill();
        }
        cvl::BundleInfo::setExecutableDirectoryOverride(std::nullopt);
    }

    QString helperExecutable() const { return app.helperProgram(); }

    void scenario(const QByteArray& text)
    {
        QFile file(QDir(app.helpers()).filePath(u"CorvaluneEngine.scenario"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Any other program listening on the port: a copy of the stand-in under another name.
    std::shared_ptr<cvl::PosixProcess> startListener(const QString& name)
    {
        const QString copy = QDir(root.path()).filePath(name);
        QFile::copy(helperExecutable(), copy);
        auto process = cvl::PosixProcess::spawn({ copy, { u"--port"_s, QString::number(port) }, {}, root.path() });
        others.push_back(process);
        cvl::test::spinUntil([&] { return !cvl::ProcTable::listeningPIDs(quint16(port)).empty(); });
        return process;
    }

    // A start left running while the test acts on the port; its outcome once it has ended.
    struct PendingStart {
        std::optional<EngineStatusResponse> started;
        std::exception_ptr failure;
        bool done = false;
        std::optional<QCoro::Task<>> task;
    };
    std::unique_ptr<PendingStart> startInBackground()
    {
        auto pending = std::make_unique<PendingStart>();
        auto run = [](EngineProcessManager& started, PendingStart& into) -> QCoro::Task<> {
            try {
                into.started = co_await started.ensureRunning();
            } catch (...) {
                into.failure = std::current_exception();
            }
            into.done = true;
        };
        pending->task.emplace(run(*manager, *pending));
        return pending;
    }

    std::exception_ptr startFailure()
    {
        try {
            cvl::test::runTask(manager->ensureRunning(), 20000);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
};

} // namespace

TEST_F(ManagerProcess, LaunchesTheBundledHelperWithAFilteredEnvironmentAndStopsIt)
{
    manager->setProcessEnvironment(
        std::map<QString, QString> { { u"HOME"_s, root.path() }, { u"PATH"_s, u" /usr/bin:/bin "_s },
            { u"LANG"_s, QString() }, { u"AWS_SECRET"_s, u"nope"_s }, { u"PCO_APP_ID"_s, u"  app-id  "_s } });
    manager->setUserConfigLoader([] { return QMap<QString, QString> { { u"PCO_SECRET"_s, u"s3cret"_s } }; });
    EventRecorder recorder(*manager);

    const EngineStatusResponse status = cvl::test::runTask(manager->ensureRunning(), 20000);
    EXPECT_EQ(status.engine.pid, *manager->managedProcessPID());
    EXPECT_EQ(manager->lastResolvedExecutablePath(), helperExecutable());
    EXPECT_EQ(manager->validatedSignatureCount(), 1u);
    ASSERT_TRUE(recorder.waitFor(u"message engine.ready"_s)) << recorder.descriptions().join(u'\n').toStdString();
    EXPECT_EQ(recorder.milestones().first(), u"1 starting "_s + helperExecutable());

    const QJsonObject environment = getJson(port, u"/standin/environment"_s);
    QStringList keys = environment.keys();
    keys.sort();
    EXPECT_EQ(keys,
        (QStringList { u"CORVALUNE_ENGINE_STATE_DIR"_s, u"HOME"_s, u"PATH"_s, u"PCO_APP_ID"_s, u"PCO_SECRET"_s,
            u"PYTHONUNBUFFERED"_s }));
    EXPECT_EQ(environment.value(u"CORVALUNE_ENGINE_STATE_DIR"_s).toString(),
        root.filePath(u".local/state/Corvalune/engine"_s));
    EXPECT_EQ(environment.value(u"PATH"_s).toString(), u" /usr/bin:/bin "_s);
    EXPECT_EQ(environment.value(u"PCO_APP_ID"_s).toString(), u"app-id"_s);
    EXPECT_EQ(environment.value(u"PCO_SECRET"_s).toString(), u"s3cret"_s);
    EXPECT_EQ(defaults.stringValue(u"engineHelperCredentialFingerprint"_s),
        EngineProcessManager::credentialFingerprint(
            { { u"PCO_APP_ID"_s, u"app-id"_s }, { u"PCO_SECRET"_s, u"s3cret"_s } }));

    manager->stopOnApplicationTermination();
    ASSERT_TRUE(recorder.waitFor(u"1 stopped"_s));
    EXPECT_TRUE(recorder.descriptions().contains(u"1 terminated 0 exit"_s));
    EXPECT_TRUE(recorder.descriptions().contains(u"1 log CorvaluneEngine stand-in stopping"_s))
        << "output written just before the end comes before the end";
}

TEST_F(ManagerProcess, HelperExitingDuringStartupFailsWithItsExitCode)
{
    // The start-up wait sleeps on a held clock until the helper's end has been handled, so it wakes
    // to a forgotten helper and the recorded end (the wait noticing the exit itself, before the
    // end is handled, is ManagerEvents' case).
    scenario("exit_during_startup=3\n");
    EngineProcessTimings timings;
    timings.startupTimeout = std::chrono::seconds(10);
    timings.startupPollInterval = std::chrono::milliseconds(20);
    manager = std::make_unique<EngineProcessManager>(u"127.0.0.1"_s, port, peers, defaults,
        std::make_shared<HttpEngineStatusChecker>(u"127.0.0.1"_s, port, peers), std::make_shared<PosixLauncher>(),
        heldClock, timings);
    manager->setUserConfigLoader([] { return QMap<QString, QString> {}; });
    manager->setProcessEnvironment(
        std::map<QString, QString> { { u"HOME"_s, root.path() }, { u"PATH"_s, u"/usr/bin:/bin"_s } });
    EventRecorder recorder(*manager);
    // Owned by the start, which may outlive a failed assertion here.
    struct Ending {
        std::exception_ptr failure;
        bool ended = false;
    };
    const auto ending = std::make_shared<Ending>();
    auto start = [](EngineProcessManager* started, std::shared_ptr<Ending> end) -> QCoro::Task<> {
        try {
            co_await started->ensureRunning();
        } catch (...) {
            end->failure = std::current_exception();
        }
        end->ended = true;
    };
    auto task = start(manager.get(), ending);
    ASSERT_TRUE(recorder.waitFor(u"1 failed engine_terminated"_s, 20000))
        << recorder.descriptions().join(u'\n').toStdString();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return heldClock.pendingSleepers() > 0; }));
    EXPECT_FALSE(ending->ended) << "the wait is still asleep";
    heldClock.setAutoAdvance(true);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return ending->ended; }));
    ASSERT_TRUE(ending->failure);
    EXPECT_EQ(EngineHostInfo::describeError(ending->failure), u"Engine terminated unexpectedly."_s);
    EXPECT_EQ(manager->latestFailure()->details.at(u"termination_status"_s), u"3"_s);
    EXPECT_EQ(manager->currentEngineEpoch(), 1) << "nothing stale was cleared, so no retry";
}

TEST_F(ManagerProcess, CrashLaterIsReportedAsEngineTerminated)
{
    EventRecorder recorder(*manager);
    cvl::test::runTask(manager->ensureRunning(), 20000);
    // Killed from here once it is ready: a timer inside the helper can fire while a loaded
    // machine is still finishing the start-up, which is another case.
    ASSERT_TRUE(manager->managedProcessPID());
    ASSERT_EQ(::kill(pid_t(*manager->managedProcessPID()), SIGKILL), 0);
    ASSERT_TRUE(recorder.waitFor(u"failed engine_terminated"_s));
    EXPECT_TRUE(recorder.descriptions().contains(u"1 terminated 9 uncaught_signal"_s));
    EXPECT_EQ(manager->latestFailure()->details.at(u"termination_reason"_s), u"uncaught_signal"_s);
    EXPECT_EQ(manager->latestFailure()->details.at(u"termination_status"_s), u"9"_s);
    EXPECT_FALSE(manager->managedProcessPID());
}

TEST_F(ManagerProcess, RestartForceKillsAHelperThatIgnoresSigterm)
{
    scenario("ignore_sigterm=1\n");
    cvl::test::runTask(manager->ensureRunning(), 20000);
    const qint32 first = *manager->managedProcessPID();
    scenario(""); // the helper started by the restart behaves
    EventRecorder recorder(*manager);
    cvl::test::runTask(manager->restart(), 20000);
    ASSERT_TRUE(recorder.waitFor(u"2 ready"_s));
    const QString log = recorder.descriptions().join(u'\n');
    EXPECT_TRUE(
        log.contains(u"[diagnostic] engine_recovery_force_kill_managed_process pid="_s + QString::number(first)))
        << log.toStdString();
    EXPECT_TRUE(log.contains(u"1 terminated 9 uncaught_signal"_s));
    EXPECT_FALSE(log.contains(u"failed"_s)) << "a stop asked for is not a failure";
    EXPECT_TRUE(log.contains(u"2 ready"_s));
    EXPECT_FALSE(cvl::ProcTable::isAlive(first) && !cvl::ProcTable::isZombie(first));
}

TEST_F(ManagerProcess, StaleHelperOnThePortIsClearedBeforeTheLaunch)
{
    auto stale
        = cvl::PosixProcess::spawn({ helperExecutable(), { u"--port"_s, QString::number(port) }, {}, root.path() });
    others.push_back(stale);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !cvl::ProcTable::listeningPIDs(quint16(port)).empty(); }));
    EventRecorder recorder(*manager);
    const auto status = cvl::test::runTask(manager->ensureRunning(), 20000);
    EXPECT_NE(status.engine.pid, stale->pid());
    EXPECT_TRUE(recorder.waitFor(u"[diagnostic] engine_startup_terminating_stale_helper command="_s));
    EXPECT_TRUE(cvl::test::spinUntil([&] { return !stale->isRunning(); }));
}

// Another program holds the app's port before the start, of this user or of another: it is left
// alone and asked nothing, and the helper starts on a free port, where every request for the app's
// port now goes. The user is not sent to quit a program they may not even see.
TEST_F(ManagerProcess, APortHeldBeforeTheStartMovesTheHelperToAFreePortAndLeavesTheHolderAlone)
{
    for (const bool otherUser : { false, true }) {
        SCOPED_TRACE(otherUser ? "another user" : "this user");
        if (otherUser && !ForeignListener::canChangeUser()) {
            continue; // covered where the tests may change user (as root)
        }
        ForeignListener::Options options;
        options.port = quint16(port);
        if (otherUser) {
            options.uid = ForeignListener::nobody;
        }
        const auto foreign = ForeignListener::takePort(options);
        ASSERT_EQ(foreign->outcome(), ForeignListener::Outcome::listening);
        EventRecorder recorder(*manager);

        const EngineStatusResponse status = cvl::test::runTask(manager->ensureRunning(), 20000);
        ASSERT_TRUE(manager->managedProcessPID());
        EXPECT_EQ(status.engine.pid, *manager->managedProcessPID());
        EXPECT_NE(status.engine.port, port);
        EXPECT_TRUE(recorder.waitFor(u"[diagnostic] engine_startup_port_in_use"_s));
        // A client made for the app's port reaches the helper where it is.
        TypedEngineClient client(port, nullptr, peers);
        EXPECT_EQ(cvl::test::runTask(client.fetchStatus()).engine.pid, *manager->managedProcessPID());

        QCoreApplication::processEvents();
        EXPECT_TRUE(foreign->isRunning());
        EXPECT_TRUE(foreign->received().isEmpty()) << foreign->received().toStdString();
        // The sweep of a complete stop does not end it either.
        cvl::test::runTask(manager->stopEngineForRestart(), 20000);
        EXPECT_TRUE(foreign->isRunning());
    }
}

TEST_F(ManagerProcess, TamperedHelperIsNotLaunched)
{
    QFile executable(helperExecutable());
    ASSERT_TRUE(executable.open(QIODevice::Append));
    executable.write("tampered");
    executable.close();
    const auto failure = startFailure();
    EXPECT_EQ(EngineHostInfo::describeError(failure),
        u"Corvalune could not verify the embedded helper before launch: a sealed resource is missing or invalid"_s);
    EXPECT_FALSE(manager->managedProcessPID());
    EXPECT_EQ(manager->validatedSignatureCount(), 0u);
}

TEST_F(ManagerProcess, StatusReportingAnotherProcessIsNotAcceptedAsReady)
{
    // The helper claims another pid: the wait keeps waiting for its own child until the deadline.
    scenario("report_pid=1\n");
    EngineProcessTimings timings;
    timings.startupTimeout = std::chrono::milliseconds(600);
    timings.startupPollInterval = std::chrono::milliseconds(20);
    manager = std::make_unique<EngineProcessManager>(u"127.0.0.1"_s, port, peers, defaults,
        std::make_shared<HttpEngineStatusChecker>(u"127.0.0.1"_s, port, peers), std::make_shared<PosixLauncher>(),
        clock, timings);
    manager->setUserConfigLoader([] { return QMap<QString, QString> {}; });
    const auto failure = startFailure();
    EXPECT_EQ(EngineHostInfo::describeError(failure), u"Engine startup timed out after 0 seconds."_s);
}

TEST_F(ManagerProcess, AListenerNamingTheHelperButRunningAnotherProgramIsNeverEnded)
{
    // The same program image copied elsewhere: its command line says CorvaluneEngine, but it is not
    // the helper this app resolves, so it is another program on the port.
    const QString elsewhere = QDir(root.path()).filePath(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString copy = QDir(elsewhere).filePath(u"CorvaluneEngine"_s);
    ASSERT_TRUE(QFile::copy(helperExecutable(), copy));
    auto foreign = cvl::PosixProcess::spawn({ copy, { u"--port"_s, QString::number(port) }, {}, root.path() });
    others.push_back(foreign);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !cvl::ProcTable::listeningPIDs(quint16(port)).empty(); }));
    EventRecorder recorder(*manager);

    // The helper starts beside it, on a free port.
    const EngineStatusResponse status = cvl::test::runTask(manager->ensureRunning(), 20000);
    EXPECT_NE(status.engine.port, port);
    EXPECT_NE(status.engine.pid, foreign->pid());
    EXPECT_FALSE(recorder.descriptions().join(u'\n').contains(u"terminating_stale_helper"_s));
    // Nor does the port sweep of a complete stop, nor the quit.
    cvl::test::runTask(manager->stopEngineForRestart(), 20000);
    manager->stopOnApplicationTermination();
    QCoreApplication::processEvents();
    EXPECT_TRUE(foreign->isRunning());
}

TEST_F(ManagerProcess, AHelperIgnoringTheQuitRequestIsKilledAfterTheGracePeriod)
{
    scenario("ignore_sigterm=1\n");
    cvl::test::runTask(manager->ensureRunning(), 20000);
    const qint32 pid = *manager->managedProcessPID();
    manager->stopOnApplicationTermination();
    EXPECT_TRUE(!cvl::ProcTable::isAlive(pid) || cvl::ProcTable::isZombie(pid))
        << "the app does not leave a helper behind when it quits";
}

namespace {


// A bind beside the running helper, from this test (this user): what the kernel answers.
int bindBeside(const char* address, quint16 port, bool reusePort, bool ipv6Only = false)
{
    const bool v6 = std::strchr(address, ':') != nullptr;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (reusePort) {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    }
    int result = 0;
    if (v6) {
        const int only = ipv6Only ? 1 : 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        sockaddr_in6 in6 {};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        ::inet_pton(AF_INET6, address, &in6.sin6_addr);
        result = ::bind(fd, reinterpret_cast<sockaddr*>(&in6), sizeof in6);
    } else {
        sockaddr_in in4 {};
        in4.sin_family = AF_INET;
        in4.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &in4.sin_addr);
        result = ::bind(fd, reinterpret_cast<sockaddr*>(&in4), sizeof in4);
    }
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

} // namespace

TEST_F(ManagerProcess, ARecoveryWithAnotherProgramOnThePortEndsNothingAndStartsTheHelperElsewhere)
{
    // The helper dies; before the manager has heard of it, another program of this user or of
    // another user takes the port and answers the status as a helper would.
    for (const bool otherUser : { false, true }) {
        SCOPED_TRACE(otherUser ? "another user" : "this user");
        if (otherUser && !ForeignListener::canChangeUser()) {
            continue; // covered where the tests may change user (as root)
        }
        cvl::test::runTask(manager->ensureRunning(), 20000);
        const qint32 helper = *manager->managedProcessPID();
        ASSERT_EQ(::kill(helper, SIGKILL), 0);
        ForeignListener::Options options;
        options.port = quint16(port);
        if (otherUser) {
            options.uid = ForeignListener::nobody;
        }
        const auto foreign = ForeignListener::takePort(options);
        ASSERT_EQ(foreign->outcome(), ForeignListener::Outcome::listening);
        EventRecorder recorder(*manager);

        // Its status is not believed (it is not even asked), and the helper starts again on a free port.
        EXPECT_TRUE(cvl::test::runTask(manager->recover(u"generation_transport_failure"_s), 20000));
        const QString log = recorder.descriptions().join(u'\n');
        EXPECT_FALSE(log.contains(u"engine_recovery_skipped_already_healthy"_s)) << log.toStdString();
        ASSERT_TRUE(manager->managedProcessPID());
        EXPECT_NE(*manager->managedProcessPID(), helper);
        EXPECT_NE(manager->lastKnownPID(), std::optional<qint32>(foreign->pid()));
        EXPECT_TRUE(foreign->isRunning()) << "another program is never ended";
        QCoreApplication::processEvents();
        EXPECT_TRUE(foreign->received().isEmpty()) << foreign->received().toStdString();
        cvl::test::runTask(manager->stopEngineForRestart(), 20000);
    }
}

// The helper is slow to listen; meanwhile another program takes the port (of this user, answering
// the status with the helper's own pid, or of another user). Only the socket's holder tells them
// apart: that program is not believed and is asked nothing. Nor does the start fail for it, which
// would leave the user to quit a program they may not even see: the helper, unable to bind the
// port, is started again on a free port.
TEST_F(ManagerProcess, AProgramTakingThePortBeforeTheHelperBindsItIsNotBelievedAndTheHelperMoves)
{
    scenario("ready_delay_ms=500\n");
    for (const bool otherUser : { false, true }) {
        SCOPED_TRACE(otherUser ? "another user" : "this user, claiming the helper's pid");
        if (otherUser && !ForeignListener::canChangeUser()) {
            continue; // covered where the tests may change user (as root)
        }
        const auto pending = startInBackground();
        auto& [started, failure, done, task] = *pending;
        ASSERT_TRUE(cvl::test::spinUntil([&] { return manager->managedProcessPID().has_value() || done; }, 10000));
        ASSERT_FALSE(done);
        const qint32 slow = *manager->managedProcessPID();
        ForeignListener::Options options;
        options.port = quint16(port);
        if (otherUser) {
            options.uid = ForeignListener::nobody;
        } else {
            options.claimedPid = slow;
        }
        const auto foreign = ForeignListener::takePort(options);
        ASSERT_EQ(foreign->outcome(), ForeignListener::Outcome::listening) << foreign->bindError();

        ASSERT_TRUE(cvl::test::spinUntil([&] { return done; }, 20000));
        ASSERT_FALSE(failure) << EngineHostInfo::describeError(failure).toStdString();
        ASSERT_TRUE(started);
        ASSERT_TRUE(manager->managedProcessPID());
        EXPECT_NE(*manager->managedProcessPID(), slow);
        EXPECT_EQ(started->engine.pid, *manager->managedProcessPID());
        EXPECT_NE(started->engine.port, port);
        EXPECT_EQ(cvl::test::runTask(TypedEngineClient(port, nullptr, peers).fetchStatus()).engine.pid,
            *manager->managedProcessPID());
        // Not even asked: no connection to it was proven to reach the helper.
        QCoreApplication::processEvents();
        EXPECT_TRUE(foreign->received().isEmpty()) << foreign->received().toStdString();
        EXPECT_TRUE(foreign->isRunning());
        cvl::test::runTask(manager->stopEngineForRestart(), 20000);
    }
}

// A socket bound to the port without listening (another program's connection from it, or its own
// pick of a free port a moment before it listens) is no listener to find, yet the helper cannot
// bind beside it. Before the start, or taken while the helper starts (as happens to the free port the
// manager picked for it, on a machine where other programs pick ports too), the helper is started on
// a free port, with nothing said to the user.
TEST_F(ManagerProcess, APortHeldWithoutListeningMovesTheHelperToAFreePort)
{
    for (const bool whileStarting : { false, true }) {
        SCOPED_TRACE(whileStarting ? "taken while the helper starts" : "held before the start");
        scenario(whileStarting ? "ready_delay_ms=500\n" : "");
        int held = -1;
        auto hold = [&] {
            held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in in4 {};
            in4.sin_family = AF_INET;
            in4.sin_port = htons(quint16(port));
            in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return ::bind(held, reinterpret_cast<sockaddr*>(&in4), sizeof in4) == 0;
        };
        if (!whileStarting) {
            ASSERT_TRUE(hold()) << std::strerror(errno);
        }
        const auto pending = startInBackground();
        auto& [started, failure, done, task] = *pending;
        if (whileStarting) {
            ASSERT_TRUE(cvl::test::spinUntil([&] { return manager->managedProcessPID().has_value() || done; }, 10000));
            ASSERT_FALSE(done);
            ASSERT_TRUE(hold()) << std::strerror(errno);
        }
        ASSERT_TRUE(cvl::test::spinUntil([&] { return done; }, 20000));
        ::close(held);
        ASSERT_FALSE(failure) << EngineHostInfo::describeError(failure).toStdString();
        ASSERT_TRUE(started);
        EXPECT_NE(started->engine.port, port);
        EXPECT_EQ(cvl::test::runTask(TypedEngineClient(port, nullptr, peers).fetchStatus()).engine.pid,
            *manager->managedProcessPID());
        cvl::test::runTask(manager->stopEngineForRestart(), 20000);
    }
}

TEST_F(ManagerProcess, SocketsThatA127ConnectionNeverReachesLeaveTheHelperInPlace)
{
    cvl::test::runTask(manager->ensureRunning(), 20000);
    const qint32 helper = *manager->managedProcessPID();
    struct Case {
        const char* address;
        bool ipv6Only;
        bool otherUser;
    };
    const Case cases[] {
        { "::1", false, false },
        { "::1", false, true },
        { "::", true, false }, // [::] that takes IPv6 connections only
        { "::", true, true },
        { "127.0.0.2", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + (c.ipv6Only ? " v6only" : "") + (c.otherUser ? " other user" : ""));
        if (c.otherUser && !ForeignListener::canChangeUser()) {
            continue;
        }
        ForeignListener::Options options;
        options.address = c.address;
        options.port = quint16(port);
        options.ipv6Only = c.ipv6Only;
        if (c.otherUser) {
            options.uid = ForeignListener::nobody;
        }
        ForeignListener beside(options);
        if (beside.outcome() == ForeignListener::Outcome::cannotBind && beside.bindError() == EADDRNOTAVAIL) {
            continue; // no IPv6 on this machine
        }
        ASSERT_EQ(beside.outcome(), ForeignListener::Outcome::listening) << beside.bindError();
        EventRecorder recorder(*manager);
        // What every screen load runs first.
        const auto status = cvl::test::runTask(manager->ensureRunning(), 20000);
        EXPECT_EQ(status.engine.pid, helper);
        EXPECT_EQ(manager->managedProcessPID(), helper) << "our own helper was ended";
        EXPECT_FALSE(recorder.descriptions().join(u'\n').contains(u"port_in_use"_s));
        EXPECT_TRUE(beside.isRunning());
    }
}

TEST_F(ManagerProcess, TheHelpersPortCannotBeSharedAfterItsStart)
{
    cvl::test::runTask(manager->ensureRunning(), 20000);
    // SO_REUSEPORT lets sockets of one user share a port only when each of them asked for it.
    EXPECT_EQ(bindBeside("127.0.0.1", quint16(port), true), EADDRINUSE);
    EXPECT_EQ(bindBeside("0.0.0.0", quint16(port), true), EADDRINUSE);
    EXPECT_EQ(bindBeside("::", quint16(port), true), EADDRINUSE) << "a dual-stack wildcard takes 127.0.0.1 too";
    EXPECT_EQ(bindBeside("127.0.0.1", quint16(port), false), EADDRINUSE);
}

TEST(StaleHelperIdentity, OnlyTheInterpreterRunningTheEntryPointAsLaunchedIsEnded)
{
    // A helper run by an interpreter: /bin/bash stands in for Python. The process to end is known
    // from its pid (a status said so) and must be the interpreter running the entry point exactly
    // as the manager launches it.
    QTemporaryDir root;
    const cvl::test::AppPrefix app { QDir(root.path()).filePath(u"app"_s) };
    ASSERT_TRUE(app.layOut());
    cvl::BundleInfo::setExecutableDirectoryOverride(app.bin());
    const QString entry = QDir(root.path()).filePath(u"engine.py"_s);
    const QString port = QString::number(freePort());
    cvl::SystemClock clock;
    cvl::UserDefaults defaults { QString() };
    auto status = std::make_shared<ScriptedStatus>();
    EngineProcessTimings timings;
    timings.staleHelperGracePeriod = std::chrono::milliseconds(1500);
    timings.livenessPollInterval = std::chrono::milliseconds(10);
    EngineProcessManager manager(
        u"127.0.0.1"_s, port.toInt(), nullptr, defaults, status, std::make_shared<FakeLauncher>(), clock, timings);
    manager.setProcessEnvironment(std::map<QString, QString> { { u"CORVALUNE_ENGINE_PATH"_s, entry },
        { u"CORVALUNE_ALLOW_ENGINE_PATH_OVERRIDE"_s, u"1"_s }, { u"CORVALUNE_PYTHON_PATH"_s, u"/bin/bash"_s } });
    ASSERT_EQ(manager.resolveLaunchTarget().kind, EngineLaunchTarget::Kind::pythonScript);

    // Each script says when it is ready (its trap set) by making a file.
    const QString ready = QDir(root.path()).filePath(u"ready"_s);
    const QByteArray loop = ": > '" + ready.toUtf8() + "'\nwhile :; do sleep 0.05; done\n";
    // Asked to end, it becomes another program instead: by the end of the grace period the pid is
    // no longer the helper's, and SIGKILL is not for it.
    const QByteArray turnsIntoSleep = "trap 'exec /bin/sleep 20' TERM\n" + loop;
    const QStringList launched { entry, u"--port"_s, port, u"--parent-pid"_s, u"4242"_s };
    struct Case {
        const char* name;
        QByteArray script;
        QStringList arguments;
        bool ended;
        QString diagnostic;
    };
    const std::vector<Case> cases {
        { "launched as the manager launches it", loop, launched, true, u"engine_recovery_terminating_stale_helper"_s },
        { "the entry point as an option's value", loop, { u"--rcfile"_s, entry, u"-c"_s, QString::fromUtf8(loop) },
            false, u"engine_recovery_skipped_foreign_process"_s },
        { "more arguments than launched", loop, launched + QStringList { u"--debug"_s }, false,
            u"engine_recovery_skipped_foreign_process"_s },
        { "another program by the end of the grace period", turnsIntoSleep, launched, false,
            u"engine_recovery_stale_helper_changed"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile script(entry);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(c.script);
        script.close();
        QFile::remove(ready);
        auto process = cvl::PosixProcess::spawn({ u"/bin/bash"_s, c.arguments, {}, root.path() });
        ASSERT_TRUE(cvl::test::spinUntil([&] { return QFile::exists(ready); }, 10000));
        ASSERT_EQ(cvl::ProcTable::arguments(process->pid()), QStringList { u"/bin/bash"_s } + c.arguments);
        status->answer({ statusWithPid(process->pid(), port.toInt()) });
        cvl::test::runTask(manager.checkHealth());
        ASSERT_EQ(manager.lastKnownPID(), process->pid());
        EventRecorder recorder(manager);

        cvl::test::runTask(manager.stopEngineForRestart(), 20000);
        ASSERT_TRUE(recorder.waitFor(u"stopped"_s));
        const QString log = recorder.descriptions().join(u'\n');
        EXPECT_TRUE(log.contains(c.diagnostic)) << log.toStdString();
        if (c.ended) {
            EXPECT_TRUE(cvl::test::spinUntil([&] { return !process->isRunning(); }));
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(process->isRunning()) << log.toStdString();
            EXPECT_FALSE(log.contains(u"force_kill"_s));
        }
        process->kill();
        cvl::test::spinUntil([&] { return !process->isRunning(); });
    }
    cvl::BundleInfo::setExecutableDirectoryOverride(std::nullopt);
}
