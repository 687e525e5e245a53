#include "engine/client/EnginePeerPolicy.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <map>
#include <utility>

struct EnginePeerPolicy::State {
    std::map<quint64, Source> sources;
    quint64 nextID = 0;
    // Read by requests on any thread.
    mutable QMutex movesLock;
    std::map<int, int> moves;
};

EnginePeerPolicy::EnginePeerPolicy()
    : m_state(std::make_shared<State>())
{
}

EnginePeerPolicy::~EnginePeerPolicy() = default;

// --- trust -----------------------------------------------------------------------------------

EnginePeerPolicy::Registration::Registration(std::weak_ptr<State> state, quint64 id)
    : m_state(std::move(state))
    , m_id(id)
{
}

EnginePeerPolicy::Registration::~Registration()
{
    release();
}

EnginePeerPolicy::Registration::Registration(Registration&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0))
{
}

EnginePeerPolicy::Registration& EnginePeerPolicy::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void EnginePeerPolicy::Registration::release()
{
    if (const auto state = m_state.lock(); state && m_id != 0) {
        state->sources.erase(m_id);
    }
    m_state.reset();
    m_id = 0;
}

EnginePeerPolicy::Registration EnginePeerPolicy::trust(Source source)
{
    const quint64 id = ++m_state->nextID;
    m_state->sources.emplace(id, std::move(source));
    return Registration(m_state, id);
}

std::vector<qint32> EnginePeerPolicy::trustedProcesses() const
{
    std::vector<qint32> pids;
    for (const auto& [id, source] : m_state->sources) {
        for (qint32 pid : source ? source() : std::vector<qint32> {}) {
            if (pid > 0 && std::find(pids.begin(), pids.end(), pid) == pids.end()) {
                pids.push_back(pid);
            }
        }
    }
    return pids;
}

// --- where the helper listens ----------------------------------------------------------------

EnginePeerPolicy::Move::Move(std::weak_ptr<State> state, int configuredPort)
    : m_state(std::move(state))
    , m_configuredPort(configuredPort)
{
}

EnginePeerPolicy::Move::~Move()
{
    release();
}

EnginePeerPolicy::Move::Move(Move&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_configuredPort(std::exchange(other.m_configuredPort, 0))
{
}

EnginePeerPolicy::Move& EnginePeerPolicy::Move::operator=(Move&& other) noexcept
{
    if (this != &other) {
        // A move that replaces one for the same port keeps the route it set.
        if (m_configuredPort != other.m_configuredPort || m_state.lock() != other.m_state.lock()) {
            release();
        }
        m_state = std::move(other.m_state);
        m_configuredPort = std::exchange(other.m_configuredPort, 0);
    }
    return *this;
}

void EnginePeerPolicy::Move::release()
{
    if (const auto state = m_state.lock(); state && m_configuredPort != 0) {
        QMutexLocker lock(&state->movesLock);
        state->moves.erase(m_configuredPort);
    }
    m_state.reset();
    m_configuredPort = 0;
}

EnginePeerPolicy::Move EnginePeerPolicy::move(int configuredPort, int actualPort)
{
    QMutexLocker lock(&m_state->movesLock);
    m_state->moves[configuredPort] = actualPort;
    return Move(m_state, configuredPort);
}

int EnginePeerPolicy::route(int configuredPort) const
{
    QMutexLocker lock(&m_state->movesLock);
    const auto found = m_state->moves.find(configuredPort);
    return found == m_state->moves.end() ? configuredPort : found->second;
}
