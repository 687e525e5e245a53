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
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace cvl {

using namespace Qt::StringLiterals;

namespace {

QMutex rootMutex;
QString procRootOverride;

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

// "0100007F:1F4D" (IPv4) or 32 hex digits + ":1F4D" (IPv6).
bool parseLocalAddress(const QByteArray& field, quint16& port, bool& loopback)
{
    const qsizetype colon = field.indexOf(':');
    if (colon < 0) {
        return false;
    }
    bool ok = false;
    const uint parsedPort = field.mid(colon + 1).toUInt(&ok, 16);
    if (!ok || parsedPort > 0xFFFF) {
        return false;
    }
    port = static_cast<quint16>(parsedPort);
    const QByteArray address = field.left(colon);
    if (address.size() == 8) {
        // Host byte order of a little-endian machine: the first octet is the last byte pair.
        const uint value = address.toUInt(&ok, 16);
        const uint firstOctet = (QSysInfo::ByteOrder == QSysInfo::LittleEndian) ? (value & 0xFF) : (value >> 24);
        loopback = ok && firstOctet == 127;
        return ok;
    }
    if (address.size() == 32) {
        // ::1 is three zero words and a last word holding 1 in network order.
        loopback = address == "00000000000000000000000001000000" || address == "00000000000000000000000000000001";
        // IPv4-mapped loopback ::ffff:127.x.x.x
        if (!loopback && address.startsWith("0000000000000000FFFF0000")) {
            const uint value = address.mid(24).toUInt(&ok, 16);
            const uint firstOctet = (QSysInfo::ByteOrder == QSysInfo::LittleEndian) ? (value & 0xFF) : (value >> 24);
            loopback = ok && firstOctet == 127;
        }
        return true;
    }
    return false;
}

void readListeners(const QString& file, quint16 port, std::vector<ProcTable::Listener>& out)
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
        quint16 localPort = 0;
        bool loopback = false;
        if (!parseLocalAddress(fields[1], localPort, loopback) || localPort != port) {
            continue;
        }
        bool ok = false;
        ProcTable::Listener listener;
        listener.uid = fields[7].toUInt(&ok);
        listener.inode = fields[9].toULongLong(&ok);
        listener.loopback = loopback;
        if (ok) {
            out.push_back(std::move(listener));
        }
    }
}

} // namespace

std::vector<ProcTable::Listener> ProcTable::listeners(quint16 port)
{
    const QString root = procRoot();
    std::vector<Listener> found;
    readListeners(root + u"/net/tcp"_s, port, found);
    readListeners(root + u"/net/tcp6"_s, port, found);
    if (found.empty()) {
        return found;
    }
    std::stable_sort(
        found.begin(), found.end(), [](const Listener& a, const Listener& b) { return a.loopback && !b.loopback; });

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
    const auto content = readSmallFile(procRoot() + u'/' + QString::number(pid) + u"/stat"_s);
    if (!content) {
        return std::nullopt;
    }
    // "pid (comm) state ppid ..."; comm may hold spaces and parentheses, so read after the last ')'.
    const qsizetype close = content->lastIndexOf(')');
    if (close < 0) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = content->mid(close + 1).simplified().split(' ');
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
    const auto content = readSmallFile(procRoot() + u'/' + QString::number(pid) + u"/stat"_s);
    if (!content) {
        return false;
    }
    const qsizetype close = content->lastIndexOf(')');
    return close >= 0 && content->mid(close + 1).trimmed().startsWith('Z');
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

bool ProcTable::isOwnProcessRunning(qint32 pid, const QString& executable, const std::optional<QString>& script)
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
    if (!running || wanted.isEmpty() || *running != wanted) {
        return false;
    }
    if (!script) {
        return true;
    }
    // An interpreter runs many programs: only the one given the helper's entry point is ours. Its
    // options come before the script, so the first argument that is not an option is compared.
    const auto args = arguments(pid);
    if (!args) {
        return false;
    }
    const QString wantedScript = QFileInfo(*script).canonicalFilePath();
    for (qsizetype i = 1; i < args->size(); ++i) {
        const QString& arg = args->at(i);
        if (arg.startsWith(u'-')) {
            continue;
        }
        const QString given = QFileInfo(arg).isRelative()
            ? QFileInfo(procRoot() + u'/' + QString::number(pid) + u"/cwd/"_s + arg).canonicalFilePath()
            : QFileInfo(arg).canonicalFilePath();
        return !wantedScript.isEmpty() && given == wantedScript;
    }
    return false;
}

void ProcTable::setProcRootForTesting(const QString& root)
{
    QMutexLocker lock(&rootMutex);
    procRootOverride = root;
}

} // namespace cvl
