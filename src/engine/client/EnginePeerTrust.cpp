#include "engine/client/EnginePeerTrust.h"

#include "platform/linux/ProcTable.h"

#include <algorithm>
#include <map>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The roots and every process below them, a few generations deep (workers of workers).
std::vector<qint32> withDescendants(const std::vector<qint32>& roots)
{
    constexpr std::size_t maxProcesses = 256;
    std::vector<qint32> all;
    std::vector<qint32> level;
    for (qint32 pid : roots) {
        if (pid > 0 && std::find(all.begin(), all.end(), pid) == all.end()) {
            all.push_back(pid);
            level.push_back(pid);
        }
    }
    for (int depth = 0; depth < 8 && !level.empty() && all.size() < maxProcesses; ++depth) {
        std::vector<qint32> next;
        for (qint32 pid : level) {
            for (qint32 child : cvl::ProcTable::childPids(pid)) {
                if (std::find(all.begin(), all.end(), child) == all.end() && all.size() < maxProcesses) {
                    all.push_back(child);
                    next.push_back(child);
                }
            }
        }
        level = std::move(next);
    }
    return all;
}

} // namespace

bool EnginePeerTrust::isServedBy(quint16 serverPort, quint16 clientPort, const std::vector<qint32>& roots)
{
    if (roots.empty() || serverPort == 0 || clientPort == 0) {
        return false;
    }
    const auto me = static_cast<quint32>(::getuid());
    // An accepted connection is this user's socket; one still in a queue carries the owner of the
    // listener that queued it (only a half-open one has none yet).
    const auto ownedByMe = [me](const cvl::ProcTable::ConnectionEnd& end) {
        return end.uid == me || (end.inode == 0 && end.halfOpen);
    };
    const auto end = cvl::ProcTable::loopbackConnectionServerEnd(serverPort, clientPort);
    if (!end || !ownedByMe(*end)) {
        return false;
    }
    std::vector<quint64> sockets;
    if (end->inode != 0) {
        sockets.push_back(end->inode);
    } else {
        // Not accepted yet: only a listener on the port can take it from its queue.
        for (const auto& listener : cvl::ProcTable::listeningSockets(serverPort)) {
            if (!listener.reachesIPv4Loopback) {
                continue;
            }
            if (listener.uid != me) {
                return false;
            }
            sockets.push_back(listener.inode);
        }
        // Whoever accepted it between the two reads (and closed its listener) holds it now: the
        // connection is looked at once more, and taken, it must be ours.
        const auto again = cvl::ProcTable::loopbackConnectionServerEnd(serverPort, clientPort);
        if (!again || !ownedByMe(*again)) {
            return false;
        }
        if (again->inode != 0) {
            sockets.push_back(again->inode);
        }
    }
    if (sockets.empty()) {
        return false;
    }
    const std::vector<qint32> trusted = withDescendants(roots);
    return std::all_of(sockets.begin(), sockets.end(), [&](quint64 inode) {
        return std::any_of(
            trusted.begin(), trusted.end(), [inode](qint32 pid) { return cvl::ProcTable::holdsSocket(pid, inode); });
    });
}

EngineStructuredErrorPayload EnginePeerTrust::portTakenFailure(int port, std::optional<qint32> pid, const QString& command)
{
    std::map<QString, QString> details { { u"port"_s, QString::number(port) } };
    if (pid) {
        details.emplace(u"pid"_s, QString::number(*pid));
    }
    if (!command.isEmpty()) {
        details.emplace(u"command"_s, command);
    }
    return EngineStructuredErrorPayload::make(u"engine_port_in_use"_s,
        u"Another program is using the engine's port "_s + QString::number(port) + u"."_s, std::nullopt,
        std::move(details));
}
