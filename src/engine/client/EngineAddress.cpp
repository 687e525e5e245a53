#include "engine/client/EngineAddress.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <utility>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QMutex movesLock;

std::map<int, int>& moves()
{
    static std::map<int, int> all;
    return all;
}

} // namespace

EngineAddress::Move::~Move()
{
    if (m_configuredPort != 0) {
        QMutexLocker lock(&movesLock);
        moves().erase(m_configuredPort);
    }
}

EngineAddress::Move::Move(Move&& other) noexcept
    : m_configuredPort(std::exchange(other.m_configuredPort, 0))
{
}

EngineAddress::Move& EngineAddress::Move::operator=(Move&& other) noexcept
{
    if (this != &other) {
        if (m_configuredPort != 0 && m_configuredPort != other.m_configuredPort) {
            QMutexLocker lock(&movesLock);
            moves().erase(m_configuredPort);
        }
        m_configuredPort = std::exchange(other.m_configuredPort, 0);
    }
    return *this;
}

EngineAddress::Move EngineAddress::move(int configuredPort, int actualPort)
{
    QMutexLocker lock(&movesLock);
    moves()[configuredPort] = actualPort;
    return Move(configuredPort);
}

int EngineAddress::route(int configuredPort)
{
    QMutexLocker lock(&movesLock);
    const auto found = moves().find(configuredPort);
    return found == moves().end() ? configuredPort : found->second;
}

int EngineAddress::freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}
