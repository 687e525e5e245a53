// A scripted stand-in for the signed-in session behind the engine client.
#pragma once

#include "engine/client/EngineAccessAuthorizing.h"

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace cvl::test {

class FakeEngineAccess : public EngineAccessAuthorizing {
public:
    std::optional<StoredAuthSession> stored;
    std::optional<StoredAuthSession> refreshed;
    bool configurationMissing = false;
    int refreshCount = 0;
    int saveCount = 0;
    // Runs while a refresh is on its way, as a sign-out or another sign-in would.
    std::function<void()> duringRefresh;

    static StoredAuthSession session(
        const QString& accessToken, std::optional<QString> refreshToken = QStringLiteral("r1"))
    {
        return StoredAuthSession { accessToken, std::move(refreshToken), QStringLiteral("user-1"),
            QStringLiteral("ada@example.com"), std::nullopt };
    }

    std::optional<StoredAuthSession> loadStoredSession() override { return stored; }

    QCoro::Task<StoredAuthSession> refreshSession(StoredAuthSession) override
    {
        ++refreshCount;
        if (duringRefresh) {
            duringRefresh();
        }
        if (configurationMissing) {
            throw EngineAccessConfigurationUnavailable();
        }
        if (!refreshed) {
            throw std::runtime_error("refresh refused for ada@example.com");
        }
        // A copy: QCoro moves from an lvalue given to co_return, which would empty `refreshed`.
        StoredAuthSession answer = *refreshed;
        co_return answer;
    }

    bool replaceStoredSession(const StoredAuthSession& replaced, const StoredAuthSession& session) override
    {
        if (stored != replaced) {
            return false;
        }
        ++saveCount;
        stored = session;
        return true;
    }
};

} // namespace cvl::test
