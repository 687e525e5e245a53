// The Linux layers under the engine host: the POSIX launcher, /proc inspection, executable
// architectures, the helper's code seal, and the texts of the launch errors.

#include "engine/host/EngineProcessError.h"
#include "engine/host/PosixLauncher.h"

#include "platform/linux/ExecutableArchitecture.h"
#include "platform/linux/HelperCodeSeal.h"
#include "platform/linux/PosixProcess.h"
#include "platform/linux/ProcTable.h"

#include "common/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct LaunchRecord {
    QByteArray out;
    QByteArray err;
    int terminations = 0;
    qint32 status = -1;
    QString reason;
};

std::shared_ptr<EngineProcessHandle> launchShell(PosixLauncher& launcher, const QString& script,
    std::shared_ptr<LaunchRecord> record, std::map<QString, QString> env = {})
{
    EngineProcessLaunchRequest request;
    request.executablePath = u"/bin/sh"_s;
    request.arguments = { u"-c"_s, script };
    request.environment = std::move(env);
    request.currentDirectoryPath = QDir::tempPath();
    request.onOutput = [record](QByteArray chunk, EngineLogSource source) {
        (source == EngineLogSource::engineStdout ? record->out : record->err) += chunk;
    };
    request.onTermination = [record](qint32 status, QString reason) {
        ++record->terminations;
        record->status = status;
        record->reason = reason;
    };
    return launcher.launch(std::move(request));
}

} // namespace

TEST(PosixLauncher, ReportsExitCodesSignalsAndOutput)
{
    struct Case {
        QString script;
        qint32 status;
        QString reason;
        QByteArray out;
        QByteArray err;
    };
    const std::vector<Case> cases {
        { u"exit 3"_s, 3, u"exit"_s, {}, {} },
        { u"kill -9 $$"_s, 9, u"uncaught_signal"_s, {}, {} },
        { u"echo out; echo err >&2; cd /; pwd; echo $FOO"_s, 0, u"exit"_s, "out\n/\nbar\n", "err\n" },
    };
    PosixLauncher launcher;
    for (const Case& c : cases) {
        auto record = std::make_shared<LaunchRecord>();
        auto handle = launchShell(launcher, c.script, record, { { u"FOO"_s, u"bar"_s } });
        ASSERT_TRUE(cvl::test::spinUntil([&] { return record->terminations > 0; })) << c.script.toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(record->terminations, 1);
        EXPECT_EQ(record->status, c.status) << c.script.toStdString();
        EXPECT_EQ(record->reason, c.reason);
        EXPECT_EQ(record->out, c.out);
        EXPECT_EQ(record->err, c.err);
        EXPECT_FALSE(handle->isRunning());
        EXPECT_EQ(handle->terminationStatus(), c.status);
    }
}

TEST(PosixLauncher, MissingProgramFailsWithoutCallbacks)
{
    PosixLauncher launcher;
    auto record = std::make_shared<LaunchRecord>();
    EngineProcessLaunchRequest request;
    request.executablePath = u"/nonexistent/engine"_s;
    request.onTermination = [record](qint32, QString) { ++record->terminations; };
    try {
        launcher.launch(std::move(request));
        FAIL() << "launch should fail";
    } catch (const EngineProcessError& error) {
        EXPECT_EQ(error.errorCase(), EngineProcessError::Case::launchFailed);
        EXPECT_EQ(error.errorDescription(), u"Engine launch failed: No such file or directory"_s);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(record->terminations, 0);
}

TEST(PosixLauncher, TerminateSendsSigterm)
{
    PosixLauncher launcher;
    auto record = std::make_shared<LaunchRecord>();
    auto handle = launchShell(launcher, u"sleep 30"_s, record);
    EXPECT_TRUE(handle->isRunning());
    handle->terminate();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return record->terminations > 0; }));
    EXPECT_EQ(record->status, SIGTERM);
    EXPECT_EQ(record->reason, u"uncaught_signal"_s);
}

TEST(ProcTable, FindsOwnListenerAndCommandLine)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const auto pids = cvl::ProcTable::listeningPIDs(server.serverPort());
    EXPECT_EQ(pids, std::vector<qint32> { static_cast<qint32>(::getpid()) });
    const auto listeners = cvl::ProcTable::listeners(server.serverPort());
    ASSERT_EQ(listeners.size(), 1u);
    EXPECT_TRUE(listeners[0].loopback);
    EXPECT_EQ(listeners[0].uid, ::getuid());
    server.close();
    EXPECT_TRUE(cvl::ProcTable::listeningPIDs(server.serverPort()).empty());

    const auto command = cvl::ProcTable::commandLine(::getpid());
    ASSERT_TRUE(command);
    EXPECT_TRUE(command->contains(u"engine_host_tests"_s));
    EXPECT_EQ(cvl::ProcTable::parentPid(::getpid()), ::getppid());
    const auto self = cvl::ProcTable::executablePath(::getpid());
    ASSERT_TRUE(self);
    EXPECT_FALSE(cvl::ProcTable::isOwnProcessRunning(::getpid(), *self))
        << "the app itself is never a process to signal";
    EXPECT_FALSE(cvl::ProcTable::isAlive(0));
}

TEST(ProcTable, OwnProcessesAreKnownByTheirProgramNotTheirCommandLine)
{
    // A shell that says "sleep" on its command line is still the shell.
    const auto shell = cvl::PosixProcess::spawn(
        { u"/bin/sh"_s, { u"-c"_s, u"/bin/sleep 30; echo CorvaluneEngine"_s }, {}, QDir::tempPath() });
    const QString program = QFileInfo(u"/bin/sh"_s).canonicalFilePath();
    // Until the child has started the shell, /proc shows this program.
    ASSERT_TRUE(
        cvl::test::spinUntil([&] { return cvl::ProcTable::executablePath(shell->pid()).value_or(QString()) == program; }));
    EXPECT_TRUE(cvl::ProcTable::isOwnProcessRunning(shell->pid(), u"/bin/sh"_s)) << program.toStdString();
    EXPECT_FALSE(cvl::ProcTable::isOwnProcessRunning(shell->pid(), u"/bin/sleep"_s));
    // An interpreter counts only when it runs the given script first.
    EXPECT_FALSE(cvl::ProcTable::isOwnProcessRunning(shell->pid(), u"/bin/sh"_s, QDir::tempPath()));
    // The new program's arguments are in place a moment after its executable is.
    const QStringList expected { u"/bin/sh"_s, u"-c"_s, u"/bin/sleep 30; echo CorvaluneEngine"_s };
    EXPECT_TRUE(cvl::test::spinUntil([&] { return cvl::ProcTable::arguments(shell->pid()) == expected; }))
        << cvl::ProcTable::arguments(shell->pid()).value_or(QStringList()).join(u' ').toStdString();
    shell->kill();
}

TEST(ProcTable, ReadsListenersFromProcNetTables)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(u"net"_s);
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(QDir(root.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    const QByteArray header
        = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    write(u"net/tcp"_s,
        header
            + "   0: 00000000:223D 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 111 1\n"
              "   1: 0100007F:223D 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 222 1\n"
              "   2: 0100007F:223D 0100007F:9999 01 00000000:00000000 00:00000000 00000000  1000        0 333 1\n"
              "   3: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 444 1\n");
    write(u"net/tcp6"_s,
        header
            + "   0: 00000000000000000000000001000000:223D 00000000000000000000000000000000:0000 0A 00000000:00000000 "
              "00:00000000 00000000  1000        0 555 1\n");
    cvl::ProcTable::setProcRootForTesting(root.path());
    const auto listeners = cvl::ProcTable::listeners(8765);
    cvl::ProcTable::setProcRootForTesting({});
    ASSERT_EQ(listeners.size(), 3u) << "connected sockets and other ports are not listeners";
    EXPECT_EQ(listeners[0].inode, 222u) << "loopback first";
    EXPECT_EQ(listeners[1].inode, 555u);
    EXPECT_TRUE(listeners[1].loopback);
    EXPECT_EQ(listeners[2].inode, 111u);
    EXPECT_FALSE(listeners[2].loopback);
    EXPECT_EQ(listeners[2].uid, 1001u);
}

TEST(ExecutableArchitecture, ReadsElfAndMachOHeaders)
{
    auto bytes = [](std::initializer_list<int> values) {
        QByteArray out;
        for (int v : values) {
            out.append(char(v));
        }
        return out;
    };
    auto elf = [&](int machineLow, int machineHigh, int elfClass = 2) {
        QByteArray header = bytes({ 0x7f, 'E', 'L', 'F', elfClass, 1 });
        header.append(QByteArray(12, '\0'));
        header.append(bytes({ machineLow, machineHigh }));
        return header;
    };
    struct Case {
        const char* name;
        QByteArray header;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases {
        { "ELF x86-64", elf(62, 0), u"x86_64"_s },
        { "ELF aarch64", elf(183, 0), u"arm64"_s },
        { "ELF 32-bit", elf(62, 0, 1), std::nullopt },
        { "thin Mach-O arm64", bytes({ 0xCF, 0xFA, 0xED, 0xFE, 0x0C, 0, 0, 0x01 }), u"arm64"_s },
        { "universal x86_64 then arm64",
            bytes({ 0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 2, 0x01, 0, 0, 0x07 }) + QByteArray(16, '\0')
                + bytes({ 0x01, 0, 0, 0x0C }),
            u"x86_64"_s },
        { "fat table shorter than announced", bytes({ 0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 3 }) + QByteArray(32, '\x05'),
            std::nullopt },
        { "a script", QByteArray("#!/bin/sh\n"), std::nullopt },
        { "empty", QByteArray(), std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cvl::ExecutableArchitecture::ofHeader(c.header), c.expected) << c.name;
    }
    EXPECT_EQ(cvl::ExecutableArchitecture::hostArchitectureFromMachine(u"aarch64"_s), u"arm64"_s);
    EXPECT_EQ(cvl::ExecutableArchitecture::hostArchitectureFromMachine(u"x86_64"_s), u"x86_64"_s);
    EXPECT_EQ(cvl::ExecutableArchitecture::ofFile(QCoreApplication::applicationFilePath()),
        cvl::ExecutableArchitecture::hostArchitecture());
}

TEST(HelperCodeSeal, VerifiesIdentifierAndDigests)
{
    QTemporaryDir dir;
    const QString bundle = QDir(dir.path()).filePath(u"CorvaluneEngine.app"_s);
    QDir(bundle).mkpath(u"Contents/MacOS"_s);
    QDir(bundle).mkpath(u"Contents/_CodeSignature"_s);
    const QString executable = u"Contents/MacOS/CorvaluneEngine"_s;
    auto writeFile = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const QString sealPath = QDir(bundle).filePath(cvl::HelperCodeSeal::sealRelativePath(bundle));
    EXPECT_EQ(sealPath, QDir(bundle).filePath(u"Contents/_CodeSignature/CodeDigest"_s));
    EXPECT_EQ(cvl::HelperCodeSeal::verify(bundle, u"id"_s, executable), u"code object is not signed at all"_s);

    writeFile(QDir(bundle).filePath(executable), "binary");
    writeFile(sealPath, cvl::HelperCodeSeal::makeSeal(bundle, u"id"_s, { executable }));
    EXPECT_EQ(cvl::HelperCodeSeal::verify(bundle, u"id"_s, executable), std::nullopt);
    EXPECT_EQ(cvl::HelperCodeSeal::verify(bundle, u"other"_s, executable),
        u"the code does not satisfy its designated requirement"_s);

    writeFile(QDir(bundle).filePath(executable), "changed");
    EXPECT_EQ(cvl::HelperCodeSeal::verify(bundle, u"id"_s, executable), u"a sealed resource is missing or invalid"_s);

    writeFile(sealPath, "identifier id\nsha256 00 ../../etc/passwd\n");
    EXPECT_EQ(
        cvl::HelperCodeSeal::verify(bundle, u"id"_s, executable), u"invalid or unsupported format for signature"_s);

    // A plain folder (the installed app's libexec/corvalune) keeps its seal beside the program.
    const QString folder = QDir(dir.path()).filePath(u"libexec/corvalune"_s);
    QDir(folder).mkpath(u"_CodeSignature"_s);
    writeFile(QDir(folder).filePath(u"CorvaluneEngine"_s), "binary");
    EXPECT_EQ(cvl::HelperCodeSeal::sealRelativePath(folder), u"_CodeSignature/CodeDigest"_s);
    writeFile(QDir(folder).filePath(u"_CodeSignature/CodeDigest"_s),
        cvl::HelperCodeSeal::makeSeal(folder, u"id"_s, { u"CorvaluneEngine"_s }));
    EXPECT_EQ(cvl::HelperCodeSeal::verify(folder, u"id"_s, u"CorvaluneEngine"_s), std::nullopt);
}

TEST(EngineProcessError, Texts)
{
    const std::vector<std::pair<EngineProcessError, QString>> cases {
        { EngineProcessError::launchFailed(u"nope"_s), u"Engine launch failed: nope"_s },
        { EngineProcessError::startupTimedOut(45.9), u"Engine startup timed out after 45 seconds."_s },
        { EngineProcessError::exitedDuringStartup(-9), u"Engine exited during startup with code -9."_s },
        { EngineProcessError::launchOverrideNotAllowed(u"Python interpreter"_s),
            u"Python interpreter overrides are disabled in this Corvalune build. Install a build with the bundled "
            u"helper or enable the developer engine path override."_s },
        { EngineProcessError::helperSignatureInvalid({}),
            u"Corvalune could not verify the embedded helper before launch: "_s },
        { EngineProcessError::missingEntryPoint(), u"No bundled or configured engine entry point was found."_s },
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.errorDescription(), text);
        EXPECT_STREQ(error.what(), text.toStdString().c_str());
    }
}
