// The engine process manager with real child processes: the stand-in helper copied into a
// throw-away app directory, launched through the production path, probed over loopback HTTP.

#include "ManagerTestSupport.h"
#include "common/LoopbackPort.h"

#include "engine/host/HttpEngineStatusChecker.h"
#include "engine/host/PosixLauncher.h"

#include "platform/linux/PosixProcess.h"
#include "platform/linux/ProcTable.h"

#include "support/async/SystemClock.h"
#include "support/settings/BundleInfo.h"
#include "support/settings/UserDefaults.h"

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

using namespace enginehost::test;

namespace {

const QString kHelperRelative = u"Contents/Helpers/CorvaluneEngine.app"_s;

int freePort()
{
    return cvl::test::unusedLoopbackPort();
}

bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir()) {
            if (!copyTree(entry.filePath(), target)) {
                return false;
            }
        } else if (!QFile::copy(entry.filePath(), target)) {
            return false;
        }
    }
    return true;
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
    QString app;
    QString helperBundle;
    int port = freePort();
    cvl::SystemClock clock;
    cvl::UserDefaults defaults { QString() };
    std::unique_ptr<EngineProcessManager> manager;
    std::vector<std::shared_ptr<cvl::PosixProcess>> others;

    void SetUp() override
    {
        app = QDir(root.path()).filePath(u"Corvalune.app"_s);
        helperBundle = QDir(app).filePath(kHelperRelative);
        ASSERT_TRUE(copyTree(QStringLiteral(CORVALUNE_STANDIN_BUNDLE), helperBundle));
        QDir(app).mkpath(u"Contents/MacOS"_s);
        cvl::BundleInfo::setExecutableDirectoryOverride(QDir(app).filePath(u"Contents/MacOS"_s));
        EngineProcessTimings timings;
        timings.startupTimeout = std::chrono::seconds(10);
        timings.startupPollInterval = std::chrono::milliseconds(20);
        timings.staleHelperGracePeriod = std::chrono::milliseconds(300);
        timings.livenessPollInterval = std::chrono::milliseconds(10);
        timings.restartExitWait = std::chrono::milliseconds(300);
        timings.restartSecondExitWait = std::chrono::milliseconds(300);
        timings.forcedEndWait = std::chrono::milliseconds(1000);
        timings.quitGracePeriod = std::chrono::milliseconds(300);
        manager = std::make_unique<EngineProcessManager>(u"127.0.0.1"_s, port, defaults,
            std::make_shared<HttpEngineStatusChecker>(u"127.0.0.1"_s, port, std::chrono::seconds(2)),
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

    QString helperExecutable() const { return QDir(helperBundle).filePath(u"Contents/MacOS/CorvaluneEngine"_s); }

    void scenario(const QByteArray& text)
    {
        QFile file(QDir(helperBundle).filePath(u"Contents/MacOS/CorvaluneEngine.scenario"_s));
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
    scenario("exit_during_startup=3\n");
    const auto failure = startFailure();
    ASSERT_TRUE(failure);
    const QString text = EngineProcessManager::describeError(failure);
    EXPECT_TRUE(text == u"Engine exited during startup with code 3."_s || text == u"Engine terminated unexpectedly."_s)
        << text.toStdString();
    if (text == u"Engine terminated unexpectedly."_s) {
        EXPECT_EQ(manager->latestFailure()->details.at(u"termination_status"_s), u"3"_s);
    }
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

TEST_F(ManagerProcess, ForeignListenerIsLeftAliveAndTheStartFailsWithPortInUse)
{
    auto foreign = startListener(u"other-server"_s);
    EventRecorder recorder(*manager);
    const auto failure = startFailure();
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const EngineStructuredErrorPayload& payload) {
        EXPECT_EQ(payload.code, u"engine_port_in_use"_s);
        EXPECT_EQ(payload.details.at(u"pid"_s), QString::number(foreign->pid()));
    } catch (...) {
        FAIL() << EngineProcessManager::describeError(failure).toStdString();
    }
    EXPECT_TRUE(recorder.waitFor(u"[diagnostic] engine_startup_port_in_use"_s));
    // The sweep of a complete stop does not end it either.
    cvl::test::runTask(manager->stopEngineForRestart(), 20000);
    ASSERT_TRUE(recorder.waitFor(u"stopped"_s));
    EXPECT_TRUE(recorder.waitFor(u"engine_recovery_skipped_foreign_process"_s));
    QCoreApplication::processEvents();
    EXPECT_TRUE(foreign->isRunning());
    EXPECT_FALSE(manager->managedProcessPID()) << "nothing was launched";
}

TEST_F(ManagerProcess, TamperedHelperIsNotLaunched)
{
    QFile executable(helperExecutable());
    ASSERT_TRUE(executable.open(QIODevice::Append));
    executable.write("tampered");
    executable.close();
    const auto failure = startFailure();
    EXPECT_EQ(EngineProcessManager::describeError(failure),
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
    manager = std::make_unique<EngineProcessManager>(u"127.0.0.1"_s, port, defaults,
        std::make_shared<HttpEngineStatusChecker>(u"127.0.0.1"_s, port), std::make_shared<PosixLauncher>(), clock,
        timings);
    manager->setUserConfigLoader([] { return QMap<QString, QString> {}; });
    const auto failure = startFailure();
    EXPECT_EQ(EngineProcessManager::describeError(failure), u"Engine startup timed out after 0 seconds."_s);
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

    const auto failure = startFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(EngineProcessManager::describeError(failure),
        u"Another program is using the engine's port "_s + QString::number(port) + u"."_s);
    EXPECT_FALSE(recorder.descriptions().join(u'\n').contains(u"terminating_stale_helper"_s));
    // Nor does the port sweep of a complete stop, nor the quit.
    cvl::test::runTask(manager->stopEngineForRestart(), 20000);
    manager->stopOnApplicationTermination();
    QCoreApplication::processEvents();
    EXPECT_TRUE(foreign->isRunning());
    EXPECT_FALSE(manager->managedProcessPID()) << "nothing was launched";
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
