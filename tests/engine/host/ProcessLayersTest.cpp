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
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// What one launch reported. The callbacks add to it while the test reads it. Terminations are
// counted, not flagged, so a second report of the same end shows up as 2, and status starts at -1
// so that an unreported end cannot pass for exit code 0.
struct LaunchRecord {
    QByteArray out;
    QByteArray err;
    int terminations = 0;
    qint32 status = -1;
    QString reason;
};

// Runs a script through /bin/sh -c. Both callbacks hold the record by shared_ptr, so a callback
// that comes after the test has let go of its own reference still writes to live memory.
std::shared_ptr<EngineProcessHandle> launchShell(PosixLauncher& launcher, const QString& script,
    std::shared_ptr<LaunchRecord> record, std::map<QString, QString> env = {})
{
    EngineProcessLaunchRequest request;
    request.executablePath = u"/bin/sh"_s;
    request.arguments = { u"-c"_s, script };
    request.environment = std::move(env);
    request.currentDirectoryPath = QDir::tempPath();
    // Output may come in several chunks, so each is appended. A source other than engineStdout
    // lands in err.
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

// Runs three scripts one after another and compares what the callbacks reported with what the
// handle itself says once the shell has ended.
TEST(PosixLauncher, ReportsExitCodesSignalsAndOutput)
{
    // The meaning of status depends on reason: with "exit" it is the exit code, with
    // "uncaught_signal" the signal's number. So `kill -9 $$`, where the shell kills itself, gives
    // 9 and not the 137 a parent shell would show.
    struct Case {
        QString script;
        qint32 status;
        QString reason;
        QByteArray out;
        QByteArray err;
    };
    // The third script covers the rest of the request: `pwd` prints "/" after the `cd`, `$FOO`
    // prints the "bar" passed in the environment, and "err" must arrive apart from standard
    // output.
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
        // Gives a second termination report, should one still be queued, the chance to run before
        // the count is checked to be exactly 1.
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

// A program that cannot be started is reported by an exception out of launch() and not through
// onTermination, so a caller has one place to handle it. The text after the colon is the system's
// own message for ENOENT.
TEST(PosixLauncher, MissingProgramFailsWithoutCallbacks)
{
    PosixLauncher launcher;
    auto record = std::make_shared<LaunchRecord>();
    EngineProcessLaunchRequest request;
    request.executablePath = u"/nonexistent/engine"_s;
    request.onTermination = [record](qint32, QString) { ++record->terminations; };
    try {
        launcher.launch(std::move(request));
        // Reached when launch() returns normally. FAIL also leaves the test there, so the checks
        // below run just after the expected exception.
        FAIL() << "launch should fail";
    } catch (const EngineProcessError& error) {
        EXPECT_EQ(error.errorCase(), EngineProcessError::Case::launchFailed);
        EXPECT_EQ(error.errorDescription(), u"Engine launch failed: No such file or directory"_s);
    }
    // A termination queued by the failed launch would be delivered here, before the count is
    // compared with 0.
    QCoreApplication::processEvents();
    EXPECT_EQ(record->terminations, 0);
}

// The shell would run for 30 seconds by itself, so an end within the wait comes from terminate().
// The reported status is then the signal's number, with the reason telling it apart from an exit
// code.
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

// Checks the lookups against facts this process knows about itself: a socket it opened, its own
// pid, parent, user and command line.
TEST(ProcTable, FindsOwnListenerAndCommandLine)
{
    QTcpServer server;
    // Port 0 lets the kernel choose a free port, so the number has to be read from the server
    // after listen().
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
    // Ties the test to the name of its own program: renaming the engine_host_tests binary means
    // changing this text too.
    EXPECT_TRUE(command->contains(u"engine_host_tests"_s));
    EXPECT_EQ(cvl::ProcTable::parentPid(::getpid()), ::getppid());
    const auto self = cvl::ProcTable::executablePath(::getpid());
    ASSERT_TRUE(self);
    // The path passed in is the right one for this pid, so the answer has to come from the pid
    // being the caller's own, not from a mismatch of programs.
    EXPECT_FALSE(cvl::ProcTable::isOwnProcessRunning(::getpid(), *self))
        << "the app itself is never a process to signal";
    // For kill(), pid 0 means the caller's whole process group, so a 0 must not be taken for a
    // living process.
    EXPECT_FALSE(cvl::ProcTable::isAlive(0));
}

// Looks at a shell whose arguments mention two other programs. The `echo` after the sleep matters:
// with a single command many shells replace themselves by it, and the pid would then really be
// running sleep.
TEST(ProcTable, OwnProcessesAreKnownByTheirProgramNotTheirCommandLine)
{
    // A shell that says "sleep" on its command line is still the shell.
    const auto shell = cvl::PosixProcess::spawn(
        { u"/bin/sh"_s, { u"-c"_s, u"/bin/sleep 30; echo CorvaluneEngine"_s }, {}, QDir::tempPath() });
    // /bin/sh is often a symbolic link, while /proc names the file it leads to, so the wait
    // compares with the resolved path.
    const QString program = QFileInfo(u"/bin/sh"_s).canonicalFilePath();
    // Until the child has started the shell, /proc shows this program.
    ASSERT_TRUE(
        cvl::test::spinUntil([&] { return cvl::ProcTable::executablePath(shell->pid()).value_or(QString()) == program; }));
    // Asked with the unresolved /bin/sh on purpose: the check has to follow links before it
    // compares.
    EXPECT_TRUE(cvl::ProcTable::isOwnProcessRunning(shell->pid(), u"/bin/sh"_s)) << program.toStdString();
    EXPECT_FALSE(cvl::ProcTable::isOwnProcessRunning(shell->pid(), u"/bin/sleep"_s));
    // The new program's arguments are in place a moment after its executable is.
    const QStringList expected { u"/bin/sh"_s, u"-c"_s, u"/bin/sleep 30; echo CorvaluneEngine"_s };
    EXPECT_TRUE(cvl::test::spinUntil([&] { return cvl::ProcTable::arguments(shell->pid()) == expected; }))
        << cvl::ProcTable::arguments(shell->pid()).value_or(QStringList()).join(u' ').toStdString();
    shell->kill();
}

// Feeds the parser hand-written tcp and tcp6 tables under a temporary root, so the outcome does
// not depend on the sockets of the machine. Each row has its own inode, which is how the expected
// list below refers to it.
TEST(ProcTable, ReadsListenersFromProcNetTables)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(u"net"_s);
    // A failed ASSERT in here returns from the lambda alone; the test itself goes on and then
    // fails on the listeners it misses.
    auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(QDir(root.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    const QByteArray header
        = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    // Builds one table row. Just the local address, state, uid and inode vary; the remote address
    // stays zero, in the IPv4 width even for tcp6 rows.
    auto line = [](const QByteArray& local, const QByteArray& state, int uid, int inode) {
        return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  "
            + QByteArray::number(uid) + "        0 " + QByteArray::number(inode) + " 1\n";
    };
    const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    // An address as /proc prints it: each 32-bit word as the machine holds it.
    auto v4 = [&](const QByteArray& dotted) {
        const QList<QByteArray> octets = dotted.split('.');
        QByteArray hex;
        for (int i = 0; i < 4; ++i) {
            hex += QByteArray::number(octets[little ? 3 - i : i].toInt(), 16).rightJustified(2, '0').toUpper();
        }
        return hex;
    };
    // Builds the 32 hex digits of an IPv6 address: "one" gives ::1, "mapped" gives ::ffff:
    // followed by the IPv4 address, and other words give ::. The ipv4 argument counts for "mapped"
    // alone.
    auto v6 = [&](const QByteArray& lastWords, const QByteArray& ipv4) {
        // Words of ::, ::1, ::ffff:a.b.c.d in memory order.
        QByteArray hex = "0000000000000000";
        hex += lastWords == "mapped" ? (little ? "FFFF0000" : "0000FFFF") : "00000000";
        if (lastWords == "mapped") {
            hex += v4(ipv4);
        } else {
            hex += lastWords == "one" ? (little ? "01000000" : "00000001") : "00000000";
        }
        return hex;
    };
    // The port is in hexadecimal: 223D is 8765, the port asked for below, and 1F90 is 8080. State
    // 0A means listening and 01 connected, so rows 333 (connected) and 444 (other port) must drop
    // out.
    write(u"net/tcp"_s,
        header + line(v4("0.0.0.0") + ":223D", "0A", 1001, 111) + line(v4("127.0.0.1") + ":223D", "0A", 1000, 222)
            + line(v4("127.0.0.1") + ":223D", "01", 1000, 333) + line(v4("127.0.0.1") + ":1F90", "0A", 1000, 444)
            + line(v4("127.0.0.2") + ":223D", "0A", 1000, 666) + line(v4("10.1.2.3") + ":223D", "0A", 1000, 777));
    // Row 555 is ::1, 888 is ::, and the last three are IPv4 addresses in mapped form, which have
    // to be judged by the IPv4 address inside them.
    write(u"net/tcp6"_s,
        header + line(v6("one", {}) + ":223D", "0A", 1000, 555) + line(v6("any", {}) + ":223D", "0A", 1000, 888)
            + line(v6("mapped", "127.0.0.1") + ":223D", "0A", 1000, 999)
            + line(v6("mapped", "0.0.0.0") + ":223D", "0A", 1000, 1111)
            + line(v6("mapped", "10.1.2.3") + ":223D", "0A", 1000, 1222));
    // The root is shared by the whole process. It is set back right after the lookup and before
    // the checks, because a failed ASSERT leaves the test and later tests would go on reading this
    // temporary directory.
    cvl::ProcTable::setProcRootForTesting(root.path());
    const auto listeners = cvl::ProcTable::listeners(8765);
    cvl::ProcTable::setProcRootForTesting({});
    struct Expected {
        quint64 inode;
        quint32 uid;
        bool loopback;
        bool reachesIPv4Loopback;
        bool reachesIPv6Loopback;
    };
    // Connected sockets and other ports are not listeners; loopback-bound ones come first. A [::]
    // listener read without the kernel to ask about IPV6_V6ONLY counts as reaching 127.0.0.1.
    const std::vector<Expected> expected {
        { 222, 1000, true, true, false },
        { 666, 1000, true, false, false },
        { 555, 1000, true, false, true },
        { 999, 1000, true, true, false },
        { 111, 1001, false, true, false },
        { 777, 1000, false, false, false },
        { 888, 1000, false, true, true },
        { 1111, 1000, false, true, false },
        { 1222, 1000, false, false, false },
    };
    // Must stop the test on a mismatch, since the loop below indexes listeners by the length of
    // expected.
    ASSERT_EQ(listeners.size(), expected.size());
    // Compared position by position, so order is part of the contract: loopback-bound rows first,
    // and within each group the tcp rows before the tcp6 rows, as they stand in the tables.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].inode);
        EXPECT_EQ(listeners[i].inode, expected[i].inode);
        EXPECT_EQ(listeners[i].uid, expected[i].uid);
        EXPECT_EQ(listeners[i].loopback, expected[i].loopback);
        EXPECT_EQ(listeners[i].reachesIPv4Loopback, expected[i].reachesIPv4Loopback);
        EXPECT_EQ(listeners[i].reachesIPv6Loopback, expected[i].reachesIPv6Loopback);
    }
}

TEST(ProcTable, ReadsParentStartTimeAndZombieStateAfterTheProgramName)
{
    // A process may name itself anything, including what looks like the end of its name and more
    // fields: only what follows the last ')' is the kernel's.
    QTemporaryDir root;
    // Writes the stat file of a made-up process below the temporary root, creating its pid
    // directory first.
    auto stat = [&](int pid, const QByteArray& text) {
        QDir(root.path()).mkpath(QString::number(pid));
        QFile file(QDir(root.path()).filePath(QString::number(pid) + u"/stat"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // The fields that follow the parent pid. Counted over the whole line, 987654 is field 22, the
    // start time.
    const QByteArray tail = " 100 100 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 987654 1000 10\n";
    // The program's name here is "x) R 1 (a b". A parser that stopped at the first ')' would read
    // state R and parent 1; from the last ')' it reads S and 42.
    stat(100, "100 (x) R 1 (a b) S 42" + tail);
    stat(101, "101 (sleep) Z 43" + tail);
    // Ends right after the parent pid: the parent can still be told, the start time cannot.
    stat(102, "102 (short) R 44\n");
    // No ')' at all here, and in the next file nothing after it, so neither yields a parent.
    stat(103, "103 no name at all\n");
    stat(104, "104 (empty)\n");
    cvl::ProcTable::setProcRootForTesting(root.path());
    struct Expected {
        qint32 pid;
        std::optional<qint32> parent;
        bool zombie;
        std::optional<quint64> startTime;
    };
    // What cannot be read is nullopt for that field alone, and an unreadable state counts as not a
    // zombie. Process 105 has no stat file, which must give the same answers as a broken one.
    const std::vector<Expected> cases {
        { 100, 42, false, 987654u },
        { 101, 43, true, 987654u },
        { 102, 44, false, std::nullopt },
        { 103, std::nullopt, false, std::nullopt },
        { 104, std::nullopt, false, std::nullopt },
        { 105, std::nullopt, false, std::nullopt },
    };
    for (const Expected& expected : cases) {
        SCOPED_TRACE(expected.pid);
        EXPECT_EQ(cvl::ProcTable::parentPid(expected.pid), expected.parent);
        EXPECT_EQ(cvl::ProcTable::isZombie(expected.pid), expected.zombie);
        EXPECT_EQ(cvl::ProcTable::startTime(expected.pid), expected.startTime);
    }
    // The checks above are EXPECTs, which carry on after a failure, so this reset is reached
    // either way.
    cvl::ProcTable::setProcRootForTesting({});
}

// Opens a real [::] listener twice, once for IPv6 alone and once dual-stack, and expects the two
// to be told apart.
TEST(ProcTable, AsksTheKernelWhetherAnIPv6WildcardTakesIPv4)
{
    // /proc/net/tcp6 shows [::] alike for both; only the kernel's socket diagnostics tell.
    for (const bool ipv6Only : { true, false }) {
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            GTEST_SKIP() << "no IPv6";
        }
        // Set explicitly in both rounds, since the system-wide default for new sockets can be
        // either.
        const int only = ipv6Only ? 1 : 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        // Left at zero, the address means [::] and the port lets the kernel choose; getsockname()
        // then writes the chosen port back into the same variable.
        sockaddr_in6 any {};
        any.sin6_family = AF_INET6;
        socklen_t length = sizeof any;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length);
        // The lookup has to come before the close, while the socket still listens. The close in
        // turn comes before the ASSERT, which could leave the test with the descriptor open.
        const auto listeners = cvl::ProcTable::listeners(ntohs(any.sin6_port));
        ::close(fd);
        ASSERT_EQ(listeners.size(), 1u);
        EXPECT_EQ(listeners[0].reachesIPv4Loopback, !ipv6Only) << (ipv6Only ? "IPV6_V6ONLY" : "dual-stack");
        EXPECT_TRUE(listeners[0].reachesIPv6Loopback);
    }
}

TEST(ProcTable, TheKernelsDiagnosticsAgreeWithTheTextTablesAboutALoopbackConnection)
{
    // The engine client asks the kernel's socket diagnostics (one lookup) rather than reading every
    // socket of the machine from /proc/net/tcp{,6}: for the same live sockets both must say the same,
    // through each state a connection to the helper passes, for an IPv4 and a dual-stack listener.
    struct Fd {
        // Closes its descriptor when the scope ends, also when an ASSERT or a skip leaves the test
        // early; -1 means there is nothing to close. Build it in place: a copy would close the
        // same number twice.
        int fd = -1;
        ~Fd()
        {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    // Asks the same question twice, first with no root set and then with the root set to the real
    // /proc. The test counts on a set root meaning the text tables, even when it names the usual
    // place. The root is cleared before returning, so no check runs with it set.
    auto kernelAndText = [](auto ask) {
        auto kernel = ask();
        cvl::ProcTable::setProcRootForTesting(u"/proc"_s);
        auto text = ask();
        cvl::ProcTable::setProcRootForTesting({});
        return std::pair { kernel, text };
    };
    const auto me = static_cast<quint32>(::getuid());
    for (const int family : { AF_INET, AF_INET6 }) {
        SCOPED_TRACE(family == AF_INET ? "127.0.0.1 listener" : "dual-stack [::] listener");
        Fd listener { ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0) };
        if (listener.fd < 0) {
            GTEST_SKIP() << "no IPv6";
        }
        // Large enough for either family; length tells bind() how much of it counts. The port
        // stays 0 for the kernel to choose, and for IPv6 the address stays zero, which is [::].
        sockaddr_storage bound {};
        socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (family == AF_INET) {
            auto& address = reinterpret_cast<sockaddr_in&>(bound);
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        } else {
            // Turned off explicitly, because the system default may be on and the IPv4 client
            // below could then not connect.
            const int only = 0;
            ::setsockopt(listener.fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
            reinterpret_cast<sockaddr_in6&>(bound).sin6_family = AF_INET6;
        }
        ASSERT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&bound), length), 0);
        ASSERT_EQ(::listen(listener.fd, 4), 0);
        ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&bound), &length);
        const quint16 port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                                     : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);

        const auto [kernelListeners, textListeners] = kernelAndText([&] { return cvl::ProcTable::listeningSockets(port); });
        ASSERT_EQ(kernelListeners.size(), 1u);
        ASSERT_EQ(textListeners.size(), 1u);
        // The inode fstat() gives for a socket is the one the kernel lists for it, which
        // identifies the listener independently of both lookups.
        struct stat listenerStat {};
        ::fstat(listener.fd, &listenerStat);
        for (const auto& found : { kernelListeners[0], textListeners[0] }) {
            EXPECT_EQ(found.inode, listenerStat.st_ino);
            EXPECT_EQ(found.uid, me);
            EXPECT_TRUE(found.reachesIPv4Loopback);
            EXPECT_EQ(found.loopback, family == AF_INET);
        }

        // An IPv4 client in both rounds. Against the dual-stack listener the server end is then an
        // IPv6 socket with mapped addresses, so a lookup among IPv4 sockets alone would miss it.
        Fd client { ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) };
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Succeeds without an accept(): the kernel completes the handshake and keeps the
        // connection in the listener's queue.
        ASSERT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        sockaddr_in from {};
        socklen_t fromLength = sizeof from;
        ::getsockname(client.fd, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // The client's own port tells this connection from others to the same listener, so both
        // ports go into the lookup.
        const quint16 clientPort = ntohs(from.sin_port);
        auto serverEnd = [&] { return cvl::ProcTable::loopbackConnectionServerEnd(port, clientPort); };

        // Waiting in the listener's queue: a server end without a descriptor.
        const auto [queuedKernel, queuedText] = kernelAndText(serverEnd);
        // An ASSERT because the lines below dereference both results.
        ASSERT_TRUE(queuedKernel && queuedText);
        EXPECT_EQ(queuedKernel->inode, 0u);
        EXPECT_EQ(queuedText->inode, 0u);
        // A port nobody connected from has no server end, though the lookup passes the listener.
        EXPECT_FALSE(cvl::ProcTable::loopbackConnectionServerEnd(port, quint16(clientPort + 1)));

        // Accepted: the accepted socket, this user's.
        Fd accepted { ::accept(listener.fd, nullptr, nullptr) };
        ASSERT_GE(accepted.fd, 0);
        struct stat acceptedStat {};
        ::fstat(accepted.fd, &acceptedStat);
        const auto [acceptedKernel, acceptedText] = kernelAndText(serverEnd);
        ASSERT_TRUE(acceptedKernel && acceptedText);
        for (const auto& end : { *acceptedKernel, *acceptedText }) {
            // The server end now has an inode of its own, that of the accepted socket and not the
            // listener's.
            EXPECT_EQ(end.inode, acceptedStat.st_ino);
            EXPECT_EQ(end.uid, me);
        }

        // Closed by the server while the client holds on: nobody's.
        ::close(accepted.fd);
        // Marks it as closed already; otherwise the destructor would close the number again, which
        // may belong to another descriptor by then.
        accepted.fd = -1;
        const auto [closedKernel, closedText] = kernelAndText(serverEnd);
        // The kernel can still list the half-closed connection, and like the queued one it has no
        // descriptor. The queued end must be found and this one must not, so the missing inode
        // alone cannot decide.
        EXPECT_FALSE(closedKernel);
        EXPECT_FALSE(closedText);
    }
}

// Passes hand-made file headers to the parser and expects a name, or nullopt where the header
// gives no usable answer.
TEST(ExecutableArchitecture, ReadsElfAndMachOHeaders)
{
    // Takes ints so that values above 127 and zero bytes can be written plainly; a string literal
    // would end at the first zero.
    auto bytes = [](std::initializer_list<int> values) {
        QByteArray out;
        for (int v : values) {
            out.append(char(v));
        }
        return out;
    };
    // Six identification bytes and twelve zeros put the machine number at offset 18, low byte
    // first, as the sixth byte (1) announces little-endian. Class 2 is 64-bit and 1 is 32-bit.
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
    // In a universal file the first entry decides, hence x86_64 although arm64 follows. The short
    // table announces 3 entries of 20 bytes after its 8-byte head, 68 bytes in all, but holds 40,
    // so the count must be checked against the data.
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
    // Linux says "aarch64" where the header parser says "arm64"; both have to use one name, or a
    // matching helper would look foreign.
    EXPECT_EQ(cvl::ExecutableArchitecture::hostArchitectureFromMachine(u"aarch64"_s), u"arm64"_s);
    EXPECT_EQ(cvl::ExecutableArchitecture::hostArchitectureFromMachine(u"x86_64"_s), u"x86_64"_s);
    EXPECT_EQ(cvl::ExecutableArchitecture::ofFile(QCoreApplication::applicationFilePath()),
        cvl::ExecutableArchitecture::hostArchitecture());
}

// Takes one folder through the possible answers in turn: no seal, a matching one, another
// identifier, a changed program, and a seal that cannot be parsed.
TEST(HelperCodeSeal, VerifiesIdentifierAndDigests)
{
    QTemporaryDir dir;
    // The app's helper folder (libexec/corvalune) keeps its seal beside the program.
    const QString folder = QDir(dir.path()).filePath(u"libexec/corvalune"_s);
    QDir(folder).mkpath(u"_CodeSignature"_s);
    const QString executable = u"CorvaluneEngine"_s;
    auto writeFile = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    EXPECT_EQ(cvl::HelperCodeSeal::sealRelativePath(), u"_CodeSignature/CodeDigest"_s);
    const QString sealPath = QDir(folder).filePath(cvl::HelperCodeSeal::sealRelativePath());
    EXPECT_EQ(cvl::HelperCodeSeal::verify(folder, u"id"_s, executable), u"code object is not signed at all"_s);

    writeFile(QDir(folder).filePath(executable), "binary");
    // The program has to be written before this, since the seal is made from the files in the
    // folder.
    writeFile(sealPath, cvl::HelperCodeSeal::makeSeal(folder, u"id"_s, { executable }));
    EXPECT_EQ(cvl::HelperCodeSeal::verify(folder, u"id"_s, executable), std::nullopt);
    EXPECT_EQ(cvl::HelperCodeSeal::verify(folder, u"other"_s, executable),
        u"the code does not satisfy its designated requirement"_s);

    // The seal stays as it was, so it is the program's digest that no longer fits.
    writeFile(QDir(folder).filePath(executable), "changed");
    EXPECT_EQ(cvl::HelperCodeSeal::verify(folder, u"id"_s, executable), u"a sealed resource is missing or invalid"_s);

    // The identifier is right, but the digest is too short for SHA-256 and the path leads out of
    // the folder. The answer is a format error and not one about a changed file.
    writeFile(sealPath, "identifier id\nsha256 00 ../../etc/passwd\n");
    EXPECT_EQ(
        cvl::HelperCodeSeal::verify(folder, u"id"_s, executable), u"invalid or unsupported format for signature"_s);
}

// Counts how many files each verification hashes: 0 means a kept digest was used, 1 that the
// program was read.
TEST(HelperCodeSeal, KeptDigestsStandInOnlyForTheSameUnchangedFile)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(u"libexec/corvalune"_s);
    QDir(folder).mkpath(u"_CodeSignature"_s);
    const QString executable = u"CorvaluneEngine"_s;
    const QString program = QDir(folder).filePath(executable);
    const QString cachePath = QDir(dir.path()).filePath(u"cache/helper-seal-digests"_s);
    auto writeFile = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    writeFile(program, "binary");
    writeFile(QDir(folder).filePath(cvl::HelperCodeSeal::sealRelativePath()),
        cvl::HelperCodeSeal::makeSeal(folder, u"id"_s, { executable }));
    // Files written just now count as settled only for a clock a minute ahead.
    const auto later = [] { return std::time(nullptr) + 60; };
    // Opens a new cache on the same path for each call, so what a call remembers from an earlier
    // one must have gone through the file.
    auto verify = [&] {
        cvl::SealDigestCache cache(cachePath, later);
        const auto problem = cvl::HelperCodeSeal::verify(folder, u"id"_s, executable, &cache);
        return std::make_pair(problem, cache.filesHashed());
    };
    EXPECT_EQ(verify(), std::make_pair(std::optional<QString>(), 1));
    EXPECT_EQ(verify(), std::make_pair(std::optional<QString>(), 0)); // not read again

    // The same inode, size and modification time to the nanosecond, other bytes: the change
    // time gives it away.
    const QByteArray nativeProgram = QFile::encodeName(program);
    struct stat original {};
    ASSERT_EQ(::stat(nativeProgram.constData(), &original), 0);
    // "BINARY" has the six bytes of "binary", and truncating in place keeps the inode.
    writeFile(program, "BINARY");
    // Puts the old modification time back. The change time cannot be set this way; the kernel
    // moves it forward on this very call.
    const struct timespec times[2] = { original.st_atim, original.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, nativeProgram.constData(), times, 0), 0);
    struct stat rewritten {};
    ASSERT_EQ(::stat(nativeProgram.constData(), &rewritten), 0);
    // These two check the setup and not the cache: if the inode or the time differed, the next
    // expectation would prove nothing about the change time.
    ASSERT_EQ(rewritten.st_ino, original.st_ino);
    ASSERT_EQ(rewritten.st_mtim.tv_nsec, original.st_mtim.tv_nsec);
    EXPECT_EQ(verify(), std::make_pair(std::optional<QString>(u"a sealed resource is missing or invalid"_s), 1));

    // A freshly changed file is hashed every time until its change time has settled.
    writeFile(program, "binary");
    // Uses the cache's default clock instead of the later one, so the file still counts as fresh
    // and the second launch must hash it again.
    for (int launch = 0; launch < 2; ++launch) {
        cvl::SealDigestCache cache(cachePath);
        EXPECT_EQ(cvl::HelperCodeSeal::verify(folder, u"id"_s, executable, &cache), std::nullopt);
        EXPECT_EQ(cache.filesHashed(), 1);
    }

    // A kept file others may write is not believed: its (wrong) digest is not used.
    EXPECT_EQ(verify().second, 1);
    QFile kept(cachePath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    QByteArray forged = kept.readAll();
    kept.close();
    // Replaces what follows the last space, the digest, with 64 zeros, the length of a SHA-256 in
    // hex, so the entry keeps its form and just its value is wrong.
    forged = forged.left(forged.lastIndexOf(' ') + 1) + QByteArray(64, '0') + '\n';
    writeFile(cachePath, forged);
    ASSERT_TRUE(QFile::setPermissions(cachePath, QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther));
    // Had the altered digest been used, this would be a failed verification with 0 files hashed;
    // no problem with 1 hashed shows the program was read instead.
    EXPECT_EQ(verify(), std::make_pair(std::optional<QString>(), 1));
}

// Fixes the wording shown for each error. Seconds are cut off and not rounded (45.9 gives 45), a
// negative code keeps its sign, and an empty detail leaves the text ending after the colon and
// space.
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
        // what() must carry the same text, so code that catches a plain std::exception reports the
        // same words.
        EXPECT_STREQ(error.what(), text.toStdString().c_str());
    }
}
