#include "StandinServer.h"
#include "common/LoopbackPort.h"

#include "support/settings/UserDefaults.h"

#include <httplib.h>

#include <QTcpServer>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace cvl::test {

StandinServer::StandinServer(cvl::standin::SigninStandinOptions options)
    : m_standin(std::make_unique<cvl::standin::SigninStandin>(std::move(options)))
    , m_server(std::make_unique<httplib::Server>())
{
    m_standin->registerRoutes(*m_server);
    // One request per connection: a kept-alive connection holds stop() until the server's idle
    // time-out (seconds) runs out, and every test would pay it at tear-down.
    m_server->set_keep_alive_max_count(1);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        throw std::runtime_error("the stand-in could not bind a loopback port");
    }
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    // stop() does nothing before the server runs: wait, or a quick test could never end it.
    while (!m_server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

StandinServer::~StandinServer()
{
    m_standin->shutdown();
    m_server->stop();
    m_thread.join();
}

QString StandinServer::baseURL() const
{
    return u"http://127.0.0.1:"_s + QString::number(m_port);
}

void StandinServer::configure(cvl::UserDefaults& defaults) const
{
    defaults.setString(u"CORVALUNE_API_BASE"_s, baseURL() + u"/api"_s);
    defaults.setString(u"CORVALUNE_ACCOUNT_BASE"_s, baseURL() + u"/api"_s);
    defaults.setString(u"CORVALUNE_SUPABASE_URL"_s, baseURL());
    defaults.setString(
        u"CORVALUNE_SUPABASE_ANON_KEY"_s, QString::fromStdString(cvl::standin::SigninStandinOptions {}.apiKey));
    defaults.setString(u"CORVALUNE_ENV"_s, u"test"_s);
}

int closedPort()
{
    return cvl::test::unusedLoopbackPort();
}

} // namespace cvl::test
