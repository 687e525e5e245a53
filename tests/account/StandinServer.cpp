#include "StandinServer.h"
#include "common/LoopbackHttpServer.h"
#include "common/LoopbackPort.h"

#include "support/settings/UserDefaults.h"

#include <QTcpServer>

using namespace Qt::Literals::StringLiterals;

namespace cvl::test {

StandinServer::StandinServer(cvl::standin::SigninStandinOptions options)
    : m_standin(std::make_unique<cvl::standin::SigninStandin>(std::move(options)))
    , m_server(std::make_unique<LoopbackHttpServer>())
{
    // Routes go in before the server starts, so even its first request finds them.
    m_standin->registerRoutes(m_server->server());
    m_port = m_server->start();
}

StandinServer::~StandinServer()
{
    m_standin->shutdown();
    m_server->stop();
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
