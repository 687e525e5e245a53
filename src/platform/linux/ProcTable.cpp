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
    LocalAddress out;
    out.port = static_cast<quint16>(parsedPort);
    const QByteArray ipv4Loopback("\x7F\x00\x00\x01", 4);
    const QByteArray ipv4Any(4, '\0');
    if (bytes->size() == 4) {
        out.loopback = quint8(bytes->at(0)) == 127;
        out.reachesIPv4Loopback = *bytes == ipv4Loopback || *bytes == ipv4Any;
        return out;
    }
    const QByteArray mappedPrefix = QByteArray(10, '\0') + QByteArray("\xFF\xFF", 2);
    if (bytes->startsWith(mappedPrefix)) {
        // An IPv6 socket bound to an IPv4 address (::ffff:a.b.c.d) takes IPv4 connections only.
        const QByteArray ipv4 = bytes->mid(12);
        out.loopback = quint8(ipv4.at(0)) == 127;
        out.reachesIPv4Loopback = ipv4 == ipv4Loopback || ipv4 == ipv4Any;
        return out;
    }
    const QByteArray ipv6Loopback = QByteArray(15, '\0') + '\x01';
    out.loopback = *bytes == ipv6Loopback;
    out.ipv6Wildcard = *bytes == QByteArray(16, '\0');
    out.reachesIPv6Loopback = out.loopback || out.ipv6Wildcard;
    out.reachesIPv4Loopback = out.ipv6Wildcard; // until IPV6_V6ONLY is known
    return out;
}

struct ParsedListener {
    ProcTable::Listener listener;
    bool ipv6Wildcard = false;
};

void readListeners(const QString& file, quint16 port, std::vector<ParsedListener>& out)
{
    const auto content = readSmallFile(file);
    if (!content) {
        return;
    }
    const QList<QByteArray> lines = content->split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        if (fields.size() < 10 || fields[3] != "0A") {
            continue;
        }
        const auto local = parseLocalAddress(fields[1]);
        if (!local || local->port != port) {
            continue;
        }
        bool uidOK = false;
        bool inodeOK = false;
        ParsedListener parsed;
        parsed.listener.uid = fields[7].toUInt(&uidOK);
        parsed.listener.inode = fields[9].toULongLong(&inodeOK);
        parsed.listener.loopback = local->loopback;
        parsed.listener.reachesIPv4Loopback = local->reachesIPv4Loopback;
        parsed.listener.reachesIPv6Loopback = local->reachesIPv6Loopback;
        parsed.ipv6Wildcard = local->ipv6Wildcard;
        if (uidOK && inodeOK) {
            out.push_back(std::move(parsed));
        }
    }
}

// IPV6_V6ONLY of the IPv6 sockets listening on `port`, by inode, from the kernel's socket
// diagnostics (NETLINK_SOCK_DIAG; any user may ask, for every user's sockets). Nothing when the
// kernel cannot be asked.
std::optional<std::map<quint64, bool>> ipv6OnlyFlags(quint16 port)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        return std::nullopt;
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
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << 10; // TCP_LISTEN
    message.request.id.idiag_sport = htons(port);
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
        return std::nullopt;
    }
    std::map<quint64, bool> flags;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0) {
            return std::nullopt;
        }
        int left = static_cast<int>(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                return flags;
            }
            if (header->nlmsg_type == NLMSG_ERROR) {
                return std::nullopt;
            }
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
            if (ntohs(socket->id.idiag_sport) != port) {
                continue;
            }
            int attributesLength = static_cast<int>(header->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof *socket));
            for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(socket) + 1);
                 RTA_OK(attribute, attributesLength); attribute = RTA_NEXT(attribute, attributesLength)) {
                if (attribute->rta_type == INET_DIAG_SKV6ONLY) {
                    flags[socket->idiag_inode] = *static_cast<const quint8*>(RTA_DATA(attribute)) != 0;
                }
            }
        }
    }
}

} // namespace

std::vector<ProcTable::Listener> ProcTable::listeningSockets(quint16 port)
{
    const QString root = procRoot();
    std::vector<ParsedListener> parsed;
    readListeners(root + u"/net/tcp"_s, port, parsed);
    readListeners(root + u"/net/tcp6"_s, port, parsed);
    if (parsed.empty()) {
        return {};
    }
    // A [::] socket takes IPv4 connections too unless it is IPV6_V6ONLY, which only the kernel can
    // tell. A table read from another root (tests) has no kernel to ask: its wildcards reach.
    const bool anyWildcard
        = std::any_of(parsed.begin(), parsed.end(), [](const ParsedListener& p) { return p.ipv6Wildcard; });
    const auto v6Only = anyWildcard && procRootOverrideIsEmpty() ? ipv6OnlyFlags(port) : std::nullopt;
    std::vector<Listener> found;
    for (ParsedListener& entry : parsed) {
        if (entry.ipv6Wildcard && v6Only) {
            const auto flag = v6Only->find(entry.listener.inode);
            if (flag != v6Only->end() && flag->second) {
                entry.listener.reachesIPv4Loopback = false;
            }
        }
        found.push_back(std::move(entry.listener));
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

// "0100007F:1F4D" or its IPv4-mapped IPv6 form, as 127.0.0.1 and a port; nothing for any other address.
std::optional<quint16> ipv4LoopbackPort(const QByteArray& field)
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
    const QByteArray loopback("\x7F\x00\x00\x01", 4);
    const QByteArray mapped = QByteArray(10, '\0') + QByteArray("\xFF\xFF", 2) + loopback;
    if (*bytes == loopback || *bytes == mapped) {
        return static_cast<quint16>(port);
    }
    return std::nullopt;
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

} // namespace

std::optional<ProcTable::ConnectionEnd> ProcTable::loopbackConnectionServerEnd(quint16 serverPort, quint16 clientPort)
{
    const QString root = procRoot();
    for (const QString& table : { root + u"/net/tcp"_s, root + u"/net/tcp6"_s }) {
        const auto content = readSmallFile(table);
        if (!content) {
            continue;
        }
        const QList<QByteArray> lines = content->split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode; a listener (0A) has no
            // remote end, a socket in TIME_WAIT (06) no owner.
            if (fields.size() < 10 || fields[3] == "0A" || fields[3] == "06") {
                continue;
            }
            if (ipv4LoopbackPort(fields[1]) != serverPort || ipv4LoopbackPort(fields[2]) != clientPort) {
                continue;
            }
            bool uidOK = false;
            bool inodeOK = false;
            ConnectionEnd end { fields[9].toULongLong(&inodeOK), fields[7].toUInt(&uidOK) };
            // Without a descriptor, only a connection still in a listener's queue (established or
            // half-way there) belongs to anyone; one its server has closed belongs to no one.
            const bool queued = fields[3] == "01" || fields[3] == "03";
            if (uidOK && inodeOK && (end.inode != 0 || queued)) {
                return end;
            }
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
