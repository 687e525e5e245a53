/*
 * Lets a test drive the whole app state while it controls the account answers, the time and the
 * storage. AppStateFixture owns the fakes and hands them over through CorvaluneAppStateEnvironment
 * in makeState. The state gets its client from FakeAccountService, which returns one shared
 * FakeAccountClient. A test queues answers on that client before the call that uses them, and
 * reads the recorded calls, the stored session and the counters afterwards.
 */
#pragma once

// A CorvaluneAppState on a memory-only user defaults store, a virtual clock, a fixed wall time,
// a throw-away history file and a scripted sign-in client.

#include "state/CorvaluneAppState.h"

#include "services/FakeKeychainBackend.h"
#include "services/KeychainStore.h"

#include "support/async/CancellationToken.h"
#include "testing/doubles/VirtualClock.h"
#include "support/settings/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <variant>

namespace cvl::test {

// One scripted answer: a value or a failure, given after `delay` on the virtual clock.
template <typename T> struct Scripted {
    std::variant<T, AccountError> outcome;
    // Zero means the answer is given without any wait on the clock.
    std::chrono::milliseconds delay { 0 };
};

class FakeAccountClient final : public AccountClient {
public:
    explicit FakeAccountClient(cvl::Clock& clock)
        : m_clock(clock)
    {
    }

    // Each queue serves one method, so answers are ordered within a method but not between
    // methods.
    std::deque<Scripted<StoredAuthSession>> syncAnswers;
    std::deque<Scripted<StoredAuthSession>> refreshAnswers;
    std::deque<Scripted<StoredAuthSession>> passwordAnswers;
    std::deque<Scripted<EmailLinkOutcome>> linkAnswers;
    std::deque<Scripted<StoredAuthSession>> makeSessionAnswers;
    // Keeps the order of calls across all methods. Refresh and sync record their name alone, the
    // others add their arguments.
    QStringList calls;

    QCoro::Task<StoredAuthSession> refreshSession(StoredAuthSession) override
    {
        calls.append(QStringLiteral("refreshSession"));
        co_return co_await answer(refreshAnswers);
    }
    QCoro::Task<StoredAuthSession> syncAccount(StoredAuthSession) override
    {
        calls.append(QStringLiteral("syncAccount"));
        co_return co_await answer(syncAnswers);
    }
    QCoro::Task<StoredAuthSession> updatePassword(QString password, StoredAuthSession) override
    {
        calls.append(QStringLiteral("updatePassword:") + password);
        co_return co_await answer(passwordAnswers);
    }
    // Needs no script and succeeds each time; the recorded token is what a test can check.
    QCoro::Task<> signOut(QString accessToken) override
    {
        calls.append(QStringLiteral("signOut:") + accessToken);
        co_return;
    }
    QCoro::Task<EmailLinkOutcome> completeEmailLink(QString tokenHash, QString linkType) override
    {
        calls.append(QStringLiteral("completeEmailLink:") + tokenHash + u'/' + linkType);
        co_return co_await answer(linkAnswers);
    }
    QCoro::Task<StoredAuthSession> makeSession(QString accessToken, std::optional<QString> refreshToken) override
    {
        // A missing refresh token is written as "-", so the token "access" without one gives
        // "makeSession:access/-".
        calls.append(QStringLiteral("makeSession:") + accessToken + u'/' + refreshToken.value_or(QStringLiteral("-")));
        co_return co_await answer(makeSessionAnswers);
    }

private:
    // Takes the front answer off the queue before waiting, so a second call made during the delay
    // gets the next answer and not the same one.
    template <typename T> QCoro::Task<T> answer(std::deque<Scripted<T>>& answers)
    {
        if (answers.empty()) {
            // An empty queue looks to the caller like an ordinary account failure. When a state
            // reports an unexpected error, look for this text or compare the recorded calls.
            throw AccountError(QStringLiteral("unscripted call"));
        }
        Scripted<T> next = std::move(answers.front());
        answers.pop_front();
        if (next.delay.count() > 0) {
            co_await m_clock.sleepFor(next.delay, cvl::CancellationToken {});
        }
        if (auto* error = std::get_if<AccountError>(&next.outcome)) {
            throw *error;
        }
        co_return std::get<T>(std::move(next.outcome));
    }

    // The clock must outlive the client. In the fixture it is declared before the account, so it
    // is destroyed after it.
    cvl::Clock& m_clock;
};

class FakeAccountService final : public AccountService {
public:
    explicit FakeAccountService(cvl::Clock& clock)
        : client(std::make_shared<FakeAccountClient>(clock))
    {
    }

    // Serves both directions: a test seeds it for a restore, and the state's saves and clears show
    // up in it.
    std::optional<StoredAuthSession> stored;
    std::shared_ptr<FakeAccountClient> client;
    std::optional<AccountError> configurationError;
    int clears = 0;
    int clientsMade = 0;

    std::optional<StoredAuthSession> loadStoredSession() override { return stored; }
    void saveStoredSession(const StoredAuthSession& session) override { stored = session; }
    void clearStoredSession() override
    {
        ++clears;
        stored.reset();
    }
    std::shared_ptr<AccountClient> makeClient() override
    {
        // Counted before the configuration error is thrown, so failed attempts are included.
        ++clientsMade;
        if (configurationError) {
            throw *configurationError;
        }
        // Handing out the same object keeps the queues and the call list intact when the state
        // asks for a client more than once.
        return client;
    }
};

inline StoredAuthSession session(const QString& userID, const QString& email,
    std::optional<QString> displayName = std::nullopt, const QString& accessToken = QStringLiteral("access"))
{
    return StoredAuthSession { accessToken, QStringLiteral("refresh"), userID, email, std::move(displayName) };
}

class AppStateFixture : public ::testing::Test {
protected:
    AppStateFixture()
        : keychain(std::make_shared<FakeKeychainBackend>())
        , keychainScope(keychain, QStringLiteral("com.corvaluneapp.Corvalune"), QStringLiteral("test-service"))
        , account(std::make_shared<FakeAccountService>(clock))
    {
    }

    // The state keeps pointers into this fixture, so it must be destroyed first; a local in the
    // test body is. Set analytics before calling this, because the recorder is copied here.
    std::unique_ptr<CorvaluneAppState> makeState(bool restoreSession = false, bool loadUserConfig = false)
    {
        CorvaluneAppStateEnvironment environment;
        environment.defaults = &defaults;
        environment.account = account;
        environment.clock = &clock;
        // Reads the member at each call, so a test can change wallTime after the state is made.
        environment.now = [this] { return wallTime; };
        environment.historyFilePath = folder.filePath(QStringLiteral("history.json"));
        environment.analytics = analytics;
        return std::make_unique<CorvaluneAppState>(8765, restoreSession,
            CorvaluneAppState::ArchitectureInfo { QStringLiteral("arm64"), QStringLiteral("arm64"), false },
            loadUserConfig, std::move(environment));
    }

    QTemporaryDir folder;
    cvl::UserDefaults defaults { QString() };
    cvl::VirtualClock clock;
    QDateTime wallTime = QDateTime(QDate(2025, 3, 2), QTime(9, 30), Qt::UTC);
    std::shared_ptr<FakeKeychainBackend> keychain;
    KeychainStore::TestScope keychainScope;
    std::shared_ptr<FakeAccountService> account;
    // Where the state records (default: nowhere).
    AnalyticsRecorder analytics;
};

} // namespace cvl::test
