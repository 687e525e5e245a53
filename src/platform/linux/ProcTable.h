#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace cvl {

// What the engine host learns about other processes, read from /proc (no lsof, no ps): who
// listens on a TCP port, a process's command line, owner and parent, and whether it still lives.
// Every read is bounded (a few files of /proc) and never blocks on another process.
class ProcTable {
public:
    ProcTable() = delete;

    struct Listener {
        // The socket's inode (as /proc/<pid>/fd links name it).
        quint64 inode = 0;
        // The owner of the socket as the kernel reports it.
        quint32 uid = 0;
        // True when the socket is bound to a loopback address (127.x.x.x or ::1).
        bool loopback = false;
        // Whether a connection to 127.0.0.1 at the port can reach this socket: one bound to
        // 127.0.0.1 or 0.0.0.0, to their IPv4-mapped forms, or to the IPv6 wildcard [::] unless
        // that socket is IPV6_V6ONLY. /proc/net/tcp6 does not say whether it is; the kernel's
        // socket diagnostics do, and when they cannot be asked a wildcard counts as reaching.
        bool reachesIPv4Loopback = false;
        // The same for a connection to [::1]: a socket bound to ::1 or to [::].
        bool reachesIPv6Loopback = false;
        // The processes holding the socket, when this user may see their descriptors.
        std::vector<qint32> pids;
    };

    // Every TCP socket listening on `port` (IPv4 and IPv6), loopback-bound ones first.
    [[nodiscard]] static std::vector<Listener> listeners(quint16 port);
    // The same sockets without their holders (no walk over every process's descriptors).
    [[nodiscard]] static std::vector<Listener> listeningSockets(quint16 port);
    // The identifiers of the processes listening on `port`, loopback listeners first, each once.
    // Processes of other users are not visible and are missing from the list.
    [[nodiscard]] static std::vector<qint32> listeningPIDs(quint16 port);

    // The far end of a TCP connection on this machine: the socket whose local address is
    // 127.0.0.1:`serverPort` (or its IPv4-mapped form) and whose remote address is
    // 127.0.0.1:`clientPort`. Its inode is 0 while the server has not accepted the connection yet
    // (it then waits in the queue of a listener on `serverPort`). Nothing when no such socket exists.
    struct ConnectionEnd {
        quint64 inode = 0;
        // The owner of the server's socket. While the connection waits in a listener's queue
        // (inode 0) it is the owner the kernel gave it, the listener's; a connection half-way there
        // (the server's SYN-ACK not yet answered) has none, and is reported as root's.
        quint32 uid = 0;
        bool halfOpen = false;
    };
    [[nodiscard]] static std::optional<ConnectionEnd> loopbackConnectionServerEnd(quint16 serverPort, quint16 clientPort);
    // The same for any IPv4 connection, matched on all four of its parts: the socket whose local end
    // is `localAddress`:`localPort` and whose remote end is `remoteAddress`:`remotePort` (addresses in
    // host byte order; an IPv6 socket's IPv4-mapped form matches too). A port alone names no
    // connection: another user may bind the same port on another loopback address (127.0.0.2).
    [[nodiscard]] static std::optional<ConnectionEnd> connectionEnd(
        quint32 localAddress, quint16 localPort, quint32 remoteAddress, quint16 remotePort);
    // Whether one of the descriptors of `pid` is the socket `inode` (only this user's processes can
    // be read).
    [[nodiscard]] static bool holdsSocket(qint32 pid, quint64 inode);
    // The processes `pid` started that still run (every thread's children).
    [[nodiscard]] static std::vector<qint32> childPids(qint32 pid);

    // The command line with its arguments joined by single spaces and trimmed; nothing when the
    // process is gone or unreadable. A zombie has an empty command line.
    [[nodiscard]] static std::optional<QString> commandLine(qint32 pid);
    [[nodiscard]] static std::optional<quint32> ownerUid(qint32 pid);
    [[nodiscard]] static std::optional<qint32> parentPid(qint32 pid);

    // kill(pid, 0) succeeds or fails with EPERM. Identifiers of 0 or below are never probed.
    [[nodiscard]] static bool isAlive(qint32 pid);
    // An ended process that its parent has not reaped yet: alive to kill(2), gone in every other way.
    [[nodiscard]] static bool isZombie(qint32 pid);

    // The program a process runs (/proc/<pid>/exe), canonical; nothing when it is gone or not ours
    // to read. A program replaced on disk since the start keeps its path (the kernel's " (deleted)"
    // mark is dropped).
    [[nodiscard]] static std::optional<QString> executablePath(qint32 pid);
    // The arguments as the process was given them (argv), program name first.
    [[nodiscard]] static std::optional<QStringList> arguments(qint32 pid);

    // The working directory of a process, canonical; nothing when it is gone or not ours to read.
    [[nodiscard]] static std::optional<QString> workingDirectory(qint32 pid);
    // When the process started, in clock ticks after boot (field 22 of /proc/<pid>/stat). With the
    // pid it names one process for good: a pid given again to a new process has a new start time.
    [[nodiscard]] static std::optional<quint64> startTime(qint32 pid);

    // True when `pid` is another process of the current user that runs `executable`: with a check
    // of its arguments, the only kind of process the engine host may signal without having started
    // it itself. A command line is no proof (anyone may put any word in one); the program image is.
    [[nodiscard]] static bool isOwnProcessRunning(qint32 pid, const QString& executable);

    // Tests: read /proc from another root (a fake tree); an empty text restores "/proc".
    static void setProcRootForTesting(const QString& root);
};

} // namespace cvl
