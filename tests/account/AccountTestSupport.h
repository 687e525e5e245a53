// Shared pieces of the sign-in client's tests.
#pragma once

#include "StandinServer.h"
#include "common/TestSupport.h"

#include "account/AuthClient.h"
#include "testing/doubles/VirtualClock.h"
#include "support/settings/UserDefaults.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

inline void PrintTo(const QString& value, std::ostream* out)
{
    *out << '"' << value.toStdString() << '"';
}

inline void PrintTo(const AuthClientError& error, std::ostream* out)
{
    *out << AuthClientError::caseName(error.kind()) << "(\"" << error.message().toStdString() << "\")";
}

inline void PrintTo(const StoredAuthSession& session, std::ostream* out)
{
    *out << session.redactedDescription().toStdString() << " email=" << session.email.toStdString()
         << " name=" << session.displayName.value_or(QStringLiteral("<none>")).toStdString();
}

namespace cvl::test {

// The error a task ends with (fails the test when it ends without one).
template <typename T> AuthClientError authErrorOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const AuthClientError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "expected an AuthClientError, got " << other.what();
        return AuthClientError::supabase(QStringLiteral("<other error>"));
    }
    ADD_FAILURE() << "expected an AuthClientError, the task succeeded";
    return AuthClientError::supabase(QStringLiteral("<no error>"));
}

inline QJsonObject jsonOf(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// A client against an in-process stand-in, with time on a virtual clock.
class SigninServiceTest : public ::testing::Test {
protected:
    explicit SigninServiceTest(cvl::standin::SigninStandinOptions options = {})
        : server(std::move(options))
    {
        server.configure(defaults);
    }

    std::unique_ptr<AuthClient> client(std::function<std::unique_ptr<WebAuthenticationSession>()> webSession = {})
    {
        return std::make_unique<AuthClient>(defaults, AuthClient::Seams { &clock, std::move(webSession) });
    }

    cvl::standin::SigninStandin& standin() { return server.standin(); }

    void setScenarios(const std::function<void(cvl::standin::SigninScenarios&)>& change)
    {
        cvl::standin::SigninScenarios scenarios = standin().scenarios();
        change(scenarios);
        standin().setScenarios(scenarios);
    }

    StoredAuthSession signInDemo()
    {
        return runTask(
            client()->signInWithPassword(QStringLiteral("demo@corvalune.test"), QStringLiteral("corvalune-demo")));
    }

    std::vector<cvl::standin::RecordedSigninRequest> requestsTo(const std::string& path) const
    {
        std::vector<cvl::standin::RecordedSigninRequest> found;
        for (auto& request : const_cast<StandinServer&>(server).standin().requests()) {
            if (request.path == path) {
                found.push_back(request);
            }
        }
        return found;
    }

    StandinServer server;
    cvl::UserDefaults defaults { QString() };
    cvl::VirtualClock clock;
};

} // namespace cvl::test
