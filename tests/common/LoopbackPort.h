// A free loopback port for a test's own servers and helpers.
#pragma once

#include <QHostAddress>
#include <QTcpServer>

#include <random>

namespace cvl::test {

// A loopback port nobody listens on, picked at random below the kernel's ephemeral range. Ports
// handed out by listen(0) come from that range in sequence, so test binaries running side by side
// were given one another's just-released ports: one test's helper then answered on the port where
// another expected nothing, or expected its own helper.
inline quint16 unusedLoopbackPort()
{
    static std::mt19937 pick { std::random_device {}() };
    std::uniform_int_distribution<int> range(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<quint16>(range(pick));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port)) {
            return port;
        }
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace cvl::test
