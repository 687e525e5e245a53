#include "platform/linux/ProcTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <set>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace cvl {

using namespace Qt::StringLiterals;

namespace {

QMutex rootMutex;
QString procRootOverride;

bool procRootOverrideIsEmpty()
{
    QMutexLocker lock(&rootMutex);
    return procRootOverride.isEmpty();
}

QString procRoot()
{
    QMutexLocker lock(&rootMutex);
    return procRootOverride.isEmpty() ? u"/proc"_s : procRootOverride;
}

std::optional<QByteArray> readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // /proc files report size 0; read until the end, bounded.
    return file.read(1 << 20);
}

// Calls `each(fields)` for every row of a socket table (/proc/net/tcp{,6}), the heading left out,
// until `each` returns false. The tables list every TCP socket of the machine, tens of thousands of
// rows on a busy one (each connection closed in the last minute stays in TIME_WAIT), so they are read
// row by row to their end: a table cut at a size misses every socket past the cut (the connection
// looked for among them) and ends in half a row.
template<typename Each>
void forEachSocketRow(const QString& path, Each&& each)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.readLine().isEmpty()) {
        return;
    }
    // /proc files report size 0, so atEnd() says nothing: a table ends where a read gives nothing.
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
        if (!each(line.simplified().split(' '))) {
            return;
        }
    }
}

// The fields of /proc/<pid>/stat after "pid (comm)": the state first, then the parent's pid, ...,
// the start time at index 19. The name may hold spaces and parentheses, so the fields start after
// the last ')'. Empty when the process is gone or the file reads wrong.
QList<QByteArray> statFields(qint32 pid)
{
    const auto content = readSmallFile(procRoot() + u'/' + QString::number(pid) + u"/stat"_s);
    if (!content) {
        return {};
    }
    const qsizetype close = content->lastIndexOf(')');
    if (close < 0) {
        return {};
    }
    const QByteArray rest = content->mid(close + 1).simplified();
    return rest.isEmpty() ? QList<QByteArray> {} : rest.split(' ');
}

// The address bytes in network order, from the hex words /proc/net/tcp{,6} prints: each 32-bit word
// of the address as the machine holds it in memory, printed as a number.
std::optional<QByteArray> addressBytes(const QByteArray& hex)
{
    if (hex.size() != 8 && hex.size() != 32) {
        return std::nullopt;
    }
    QByteArray bytes;
    for (qsizetype at = 0; at < hex.size(); at += 8) {
        bool ok = false;
        const uint word = hex.mid(at, 8).toUInt(&ok, 16);
        if (!ok) {
            return std::nullopt;
        }
        for (int i = 0; i < 4; ++i) {
            const int shift = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 8 * i : 8 * (3 - i);
            bytes.append(char((word >> shift) & 0xFF));
        }
    }
    return bytes;
}

struct LocalAddress {
    quint16 port = 0;
    bool loopback = false;
    bool reachesIPv4Loopback = false;
    bool reachesIPv6Loopback = false;
    // [::]: whether it takes IPv4 connections as well depends on IPV6_V6ONLY.
    bool ipv6Wildcard = false;
};

// A bound address (4 or 16 bytes in network order) and its port: what a connection to 127.0.0.1 or
// [::1] at that port may reach.
LocalAddress localAddress(const QByteArray& bytes, quint16 port)
{
    LocalAddress out;
    out.port = port;
    const QByteArray ipv4Loopback("\x7F\x00\x00\x01", 4);
    const QByteArray ipv4Any(4, '\0');
    if (bytes.size() == 4) {
        out.loopback = quint8(bytes.at(0)) == 127;
        out.reachesIPv4Loopback = bytes == ipv4Loopback || bytes == ipv4Any;
        return out;
    }
    const QByteArray mappedPrefix = QByteArray(10, '\0') + QByteArray("\xFF\xFF", 2);
    if (bytes.startsWith(mappedPrefix)) {
        // An IPv6 socket bound to an IPv4 address (::ffff:a.b.c.d) takes IPv4 connections only.
        const QByteArray ipv4 = bytes.mid(12);
        out.loopback = quint8(ipv4.at(0)) == 127;
        out.reachesIPv4Loopback = ipv4 == ipv4Loopback || ipv4 == ipv4Any;
        return out;
    }
    const QByteArray ipv6Loopback = QByteArray(15, '\0') + '\x01';
    out.loopback = bytes == ipv6Loopback;
    out.ipv6Wildcard = bytes == QByteArray(16, '\0');
    out.reachesIPv6Loopback = out.loopback || out.ipv6Wildcard;
    out.reachesIPv4Loopback = out.ipv6Wildcard; // until IPV6_V6ONLY is known
    return out;
}

// "0100007F:1F4D" (IPv4) or 32 hex digits + ":1F4D" (IPv6).
std::optional<LocalAddress> parseLocalAddress(const QByteArray& field)
{
    const qsizetype colon = field.indexOf(':');
    if (colon < 0) {
        return std::nullopt;
    }
    bool ok = false;
    const uint parsedPort = field.mid(colon + 1).toUInt(&ok, 16);
    const auto bytes = addressBytes(field.left(colon));
    if (!ok || parsedPort > 0xFFFF || !bytes) {
        return std::nullopt;
    }
    return localAddress(*bytes, static_cast<quint16>(parsedPort));
}

void readListeners(const QString& file, quint16 port, std::vector<ProcTable::Listener>& out)
{
    forEachSocketRow(file, [&](const QList<QByteArray>& fields) {
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        if (fields.size() < 10 || fields[3] != "0A") {
            return true;
        }
        const auto local = parseLocalAddress(fields[1]);
        if (!local || local->port != port) {
            return true;
        }
        bool uidOK = false;
        bool inodeOK = false;
        ProcTable::Listener listener;
        listener.uid = fields[7].toUInt(&uidOK);
        listener.inode = fields[9].toULongLong(&inodeOK);
        listener.loopback = local->loopback;
        listener.reachesIPv4Loopback = local->reachesIPv4Loopback;
        listener.reachesIPv6Loopback = local->reachesIPv6Loopback;
        if (uidOK && inodeOK) {
            out.push_back(std::move(listener));
        }
        return true;
    });
}

// The kernel's socket diagnostics (NETLINK_SOCK_DIAG) answer about one socket or the sockets of one
// state directly, where /proc/net/tcp{,6} prints every socket of the machine as text: on a busy
// machine that is thousands of lines read and split for each connection the engine client checks.
// Any user may ask, about every user's sockets.
enum class DiagAnswer {
    Answered,
    NoSuchSocket,
    Unavailable,
};

// Sends one request (a dump of every match, or the lookup of one socket by its full address) and
// calls `each(message, attributes, attributesLength)` for every socket in the answer.
template<typename Each>
DiagAnswer askSocketDiagnostics(const inet_diag_req_v2& request, bool dump, Each&& each)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        return DiagAnswer::Unavailable;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    const timeval timeout { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
    message.request = request;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
        return DiagAnswer::Unavailable;
    }
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0) {
            return DiagAnswer::Unavailable;
        }
        int left = static_cast<int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                return DiagAnswer::Answered;
            }
            if (header->nlmsg_type == NLMSG_ERROR) {
                if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
                    return DiagAnswer::Unavailable;
                }
                const int error = static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
                return error == 0 ? DiagAnswer::Answered
                    : error == -ENOENT ? DiagAnswer::NoSuchSocket
                                       : DiagAnswer::Unavailable;
            }
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                continue;
            }
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            const int attributesLength
                = static_cast<int>(header->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof *socket));
            each(*socket, reinterpret_cast<const rtattr*>(socket + 1), attributesLength);
            if (!dump) {
                return DiagAnswer::Answered;
            }
        }
    }
}

// The bound address of a socket in the diagnostics' form (network order words).
QByteArray diagAddress(const inet_diag_msg& socket, bool source)
{
    const auto* words = source ? socket.id.idiag_src : socket.id.idiag_dst;
    return QByteArray(reinterpret_cast<const char*>(words), socket.idiag_family == AF_INET6 ? 16 : 4);
}

// The TCP listeners on `port`, as the kernel knows them, with IPV6_V6ONLY settled for [::] (which
// /proc/net/tcp6 cannot tell). Nothing when the kernel cannot be asked.
std::optional<std::vector<ProcTable::Listener>> kernelListeners(quint16 port)
{
    std::vector<ProcTable::Listener> found;
    for (const int family : { AF_INET, AF_INET6 }) {
        inet_diag_req_v2 request {};
        request.sdiag_family = static_cast<quint8>(family);
        request.sdiag_protocol = IPPROTO_TCP;
        request.idiag_states = 1u << 10; // TCP_LISTEN
        request.id.idiag_sport = htons(port);
        const DiagAnswer answer = askSocketDiagnostics(
            request, true, [&](const inet_diag_msg& socket, const rtattr* attribute, int attributesLength) {
                if (ntohs(socket.id.idiag_sport) != port || socket.idiag_state != 10) {
                    return;
                }
                const LocalAddress local = localAddress(diagAddress(socket, true), port);
                ProcTable::Listener listener;
                listener.uid = socket.idiag_uid;
                listener.inode = socket.idiag_inode;
                listener.loopback = local.loopback;
                listener.reachesIPv4Loopback = local.reachesIPv4Loopback;
                listener.reachesIPv6Loopback = local.reachesIPv6Loopback;
                for (; RTA_OK(attribute, attributesLength); attribute = RTA_NEXT(attribute, attributesLength)) {
                    if (attribute->rta_type == INET_DIAG_SKV6ONLY && local.ipv6Wildcard
                        && *static_cast<const quint8*>(RTA_DATA(attribute)) != 0) {
                        listener.reachesIPv4Loopback = false;
                    }
                }
                found.push_back(std::move(listener));
            });
        if (answer != DiagAnswer::Answered) {
            return std::nullopt;
        }
    }
    return found;
}

} // namespace

std::vector<ProcTable::Listener> ProcTable::listeningSockets(quint16 port)
{
    // A table read from another root (tests) has no kernel to ask; without the kernel's diagnostics
    // the text tables tell everything but IPV6_V6ONLY, and a [::] listener then counts as reaching
    // 127.0.0.1 (the side that refuses more).
    std::optional<std::vector<Listener>> kernel = procRootOverrideIsEmpty() ? kernelListeners(port) : std::nullopt;
    std::vector<Listener> found;
    if (kernel) {
        found = std::move(*kernel);
    } else {
        const QString root = procRoot();
        readListeners(root + u"/net/tcp"_s, port, found);
        readListeners(root + u"/net/tcp6"_s, port, found);
    }
    std::stable_sort(
        found.begin(), found.end(), [](const Listener& a, const Listener& b) { return a.loopback && !b.loopback; });
    return found;
}

std::vector<ProcTable::Listener> ProcTable::listeners(quint16 port)
{
    std::vector<Listener> found = listeningSockets(port);
    if (found.empty()) {
        return found;
    }
    const QString root = procRoot();

    // Which processes hold those sockets: every readable /proc/<pid>/fd/* that links to one.
    const QDir rootDir(root);
    const QStringList entries = rootDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint32 pid = entry.toInt(&isPid);
        if (!isPid || pid <= 0) {
            continue;
        }
        const QString fdDir = root + u'/' + entry + u"/fd"_s;
        const QStringList fds = QDir(fdDir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            const QString target = QFile::symLinkTarget(fdDir + u'/' + fd);
            // symLinkTarget makes the text absolute: ".../socket:[1234]".
            const qsizetype at = target.lastIndexOf(u"socket:["_s);
            if (at < 0) {
                continue;
            }
            const qsizetype start = at + 8;
            const qsizetype end = target.indexOf(u']', start);
            bool ok = false;
            const quint64 inode = target.mid(start, end - start).toULongLong(&ok);
            if (!ok) {
                continue;
            }
            for (Listener& listener : found) {
                if (listener.inode == inode
                    && std::find(listener.pids.begin(), listener.pids.end(), pid) == listener.pids.end()) {
                    listener.pids.push_back(pid);
                }
            }
        }
    }
    return found;
}

namespace {

// "0100007F:1F4D" or its IPv4-mapped IPv6 form: the IPv4 address (network order bytes) and the
// port; nothing for an IPv6 address or a line that reads wrong.
std::optional<std::pair<QByteArray, quint16>> ipv4AddressAndPort(const QByteArray& field)
{
    const qsizetype colon = field.indexOf(':');
    if (colon < 0) {
        return std::nullopt;
    }
    bool ok = false;
    const uint port = field.mid(colon + 1).toUInt(&ok, 16);
    const auto bytes = addressBytes(field.left(colon));
    if (!ok || port > 0xFFFF || !bytes) {
        return std::nullopt;
    }
    const QByteArray mappedPrefix = QByteArray(10, '\0') + QByteArray("\xFF\xFF", 2);
    if (bytes->size() == 4) {
        return std::pair { *bytes, static_cast<quint16>(port) };
    }
    if (bytes->startsWith(mappedPrefix)) {
        return std::pair { bytes->mid(12), static_cast<quint16>(port) };
    }
    return std::nullopt;
}

// An IPv4 address in host order as the four bytes of network order.
QByteArray ipv4Bytes(quint32 address)
{
    const quint32 network = htonl(address);
    return QByteArray(reinterpret_cast<const char*>(&network), 4);
}

std::optional<QByteArray> socketLinkTarget(const QString& path)
{
    char buffer[64];
    const QByteArray encoded = QFile::encodeName(path);
    const ssize_t length = ::readlink(encoded.constData(), buffer, sizeof buffer - 1);
    if (length <= 0) {
        return std::nullopt;
    }
    return QByteArray(buffer, length);
}

// The socket `local` -> `remote` looked up by its whole address in the kernel's connection table
// (which holds sockets not yet accepted and half-open ones too): the outer nothing when the kernel
// cannot be asked, the inner one when no such socket lives.
std::optional<std::optional<ProcTable::ConnectionEnd>> kernelConnectionEnd(
    quint32 localAddress, quint16 localPort, quint32 remoteAddress, quint16 remotePort)
{
    inet_diag_req_v2 request {};
    request.sdiag_family = AF_INET;
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0u;
    request.id.idiag_sport = htons(localPort);
    request.id.idiag_dport = htons(remotePort);
    request.id.idiag_src[0] = htonl(localAddress);
    request.id.idiag_dst[0] = htonl(remoteAddress);
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const QByteArray wantedLocal = ipv4Bytes(localAddress);
    const QByteArray wantedRemote = ipv4Bytes(remoteAddress);
    std::optional<ProcTable::ConnectionEnd> found;
    const DiagAnswer answer = askSocketDiagnostics(request, false, [&](const inet_diag_msg& socket, const rtattr*, int) {
        // The lookup falls back to a listener on the port when no connection matches; only the
        // connection itself, all four parts of it, is an answer. A socket in TIME_WAIT has no owner.
        const auto ipv4 = [](const QByteArray& bytes) { return bytes.size() == 16 ? bytes.mid(12) : bytes; };
        if (ntohs(socket.id.idiag_sport) != localPort || ntohs(socket.id.idiag_dport) != remotePort
            || ipv4(diagAddress(socket, true)) != wantedLocal || ipv4(diagAddress(socket, false)) != wantedRemote
            || socket.idiag_state == 10 || socket.idiag_state == 6) {
            return;
        }
        // Without a descriptor, only a connection still in a listener's queue (established or half-way
        // there) belongs to anyone; one its owner has closed belongs to no one.
        const bool queued = socket.idiag_state == 1 || socket.idiag_state == 3;
        if (socket.idiag_inode != 0 || queued) {
            found = ProcTable::ConnectionEnd { socket.idiag_inode, socket.idiag_uid, socket.idiag_state == 3 };
        }
    });
    if (answer == DiagAnswer::Unavailable) {
        return std::nullopt;
    }
    return found;
}

} // namespace

std::optional<ProcTable::ConnectionEnd> ProcTable::loopbackConnectionServerEnd(quint16 serverPort, quint16 clientPort)
{
    return connectionEnd(INADDR_LOOPBACK, serverPort, INADDR_LOOPBACK, clientPort);
}

std::optional<ProcTable::ConnectionEnd> ProcTable::connectionEnd(
    quint32 localAddress, quint16 localPort, quint32 remoteAddress, quint16 remotePort)
{
    if (procRootOverrideIsEmpty()) {
        if (auto fromKernel = kernelConnectionEnd(localAddress, localPort, remoteAddress, remotePort)) {
            return *fromKernel;
        }
    }
    const std::pair wantedLocal { ipv4Bytes(localAddress), localPort };
    const std::pair wantedRemote { ipv4Bytes(remoteAddress), remotePort };
    const QString root = procRoot();
    std::optional<ConnectionEnd> found;
    for (const QString& table : { root + u"/net/tcp"_s, root + u"/net/tcp6"_s }) {
        forEachSocketRow(table, [&](const QList<QByteArray>& fields) {
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode; a listener (0A) has no
            // remote end, a socket in TIME_WAIT (06) no owner.
            if (fields.size() < 10 || fields[3] == "0A" || fields[3] == "06") {
                return true;
            }
            if (ipv4AddressAndPort(fields[1]) != wantedLocal || ipv4AddressAndPort(fields[2]) != wantedRemote) {
                return true;
            }
            bool uidOK = false;
            bool inodeOK = false;
            ConnectionEnd end { fields[9].toULongLong(&inodeOK), fields[7].toUInt(&uidOK), fields[3] == "03" };
            // Without a descriptor, only a connection still in a listener's queue (established or
            // half-way there) belongs to anyone; one its owner has closed belongs to no one.
            const bool queued = fields[3] == "01" || fields[3] == "03";
            if (uidOK && inodeOK && (end.inode != 0 || queued)) {
                found = end;
                return false;
            }
            return true;
        });
        if (found) {
            return found;
        }
    }
    return std::nullopt;
}

bool ProcTable::holdsSocket(qint32 pid, quint64 inode)
{
    if (pid <= 0 || inode == 0) {
        return false;
    }
    const QString fdDir = procRoot() + u'/' + QString::number(pid) + u"/fd"_s;
    const QByteArray wanted = "socket:[" + QByteArray::number(inode) + ']';
    const QStringList fds = QDir(fdDir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(fds.begin(), fds.end(),
        [&](const QString& fd) { return socketLinkTarget(fdDir + u'/' + fd) == wanted; });
}

std::vector<qint32> ProcTable::childPids(qint32 pid)
{
    std::vector<qint32> children;
    if (pid <= 0) {
        return children;
    }
    const QString taskDir = procRoot() + u'/' + QString::number(pid) + u"/task"_s;
    for (const QString& task : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto content = readSmallFile(taskDir + u'/' + task + u"/children"_s);
        if (!content) {
            continue;
        }
        for (const QByteArray& word : content->simplified().split(' ')) {
            bool ok = false;
            const qint32 child = word.toInt(&ok);
            if (ok && child > 0 && std::find(children.begin(), children.end(), child) == children.end()) {
                children.push_back(child);
            }
        }
    }
    return children;
}

std::vector<qint32> ProcTable::listeningPIDs(quint16 port)
{
    std::vector<qint32> out;
    for (const Listener& listener : listeners(port)) {
        for (qint32 pid : listener.pids) {
            if (std::find(out.begin(), out.end(), pid) == out.end()) {
                out.push_back(pid);
            }
        }
    }
    return out;
}

std::optional<QString> ProcTable::commandLine(qint32 pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    auto content = readSmallFile(procRoot() + u'/' + QString::number(pid) + u"/cmdline"_s);
    if (!content) {
        return std::nullopt;
    }
    content->replace('\0', ' ');
    return QString::fromUtf8(*content).trimmed();
}

std::optional<quint32> ProcTable::ownerUid(qint32 pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    struct stat info { };
    const QByteArray path = (procRoot() + u'/' + QString::number(pid)).toLocal8Bit();
    if (::stat(path.constData(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<quint32>(info.st_uid);
}

std::optional<qint32> ProcTable::parentPid(qint32 pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() < 2) {
        return std::nullopt;
    }
    bool ok = false;
    const qint32 parent = fields[1].toInt(&ok);
    return ok ? std::optional<qint32>(parent) : std::nullopt;
}

bool ProcTable::isAlive(qint32 pid)
{
    if (pid <= 0) {
        return false;
    }
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool ProcTable::isZombie(qint32 pid)
{
    if (pid <= 0) {
        return false;
    }
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && fields[0].startsWith('Z');
}

std::optional<QString> ProcTable::executablePath(qint32 pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    QString target = QFile::symLinkTarget(procRoot() + u'/' + QString::number(pid) + u"/exe"_s);
    if (target.isEmpty()) {
        return std::nullopt;
    }
    const QString deleted = u" (deleted)"_s;
    if (target.endsWith(deleted)) {
        target.chop(deleted.size());
    }
    return target;
}

std::optional<QStringList> ProcTable::arguments(qint32 pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    const auto content = readSmallFile(procRoot() + u'/' + QString::number(pid) + u"/cmdline"_s);
    if (!content) {
        return std::nullopt;
    }
    QStringList out;
    for (const QByteArray& part : content->split('\0')) {
        out << QString::fromLocal8Bit(part);
    }
    // The list ends with the terminator of the last argument.
    if (!out.isEmpty() && out.last().isEmpty()) {
        out.removeLast();
    }
    return out;
}

std::optional<QString> ProcTable::workingDirectory(qint32 pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    const QString target = QFile::symLinkTarget(procRoot() + u'/' + QString::number(pid) + u"/cwd"_s);
    if (target.isEmpty()) {
        return std::nullopt;
    }
    return target;
}

std::optional<quint64> ProcTable::startTime(qint32 pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() < 20) {
        return std::nullopt;
    }
    bool ok = false;
    const quint64 ticks = fields[19].toULongLong(&ok);
    return ok ? std::optional<quint64>(ticks) : std::nullopt;
}

bool ProcTable::isOwnProcessRunning(qint32 pid, const QString& executable)
{
    if (pid <= 0 || pid == static_cast<qint32>(::getpid()) || executable.isEmpty()) {
        return false;
    }
    const auto uid = ownerUid(pid);
    if (!uid || *uid != static_cast<quint32>(::getuid())) {
        return false;
    }
    const auto running = executablePath(pid);
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    return running && !wanted.isEmpty() && *running == wanted;
}

void ProcTable::setProcRootForTesting(const QString& root)
{
    QMutexLocker lock(&rootMutex);
    procRootOverride = root;
}

} // namespace cvl
