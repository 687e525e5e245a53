// A request that carries the user's credential leaves only over a connection whose server end our
// own helper holds, checked by the transport on that very connection before its first byte; and
// nothing is ever sent again on another connection. Each case puts another program on the engine
// port at its worst moment: before the client connects, while our helper dies under a request in
// flight, and while the session is being refreshed for the retry.

#include "FakeEngineAccess.h"

#include "common/ForeignListener.h"
#include "common/LoopbackPort.h"
#include "common/TestSupport.h"
#include "engine/client/EnginePeerTrust.h"
#include "engine/client/TypedEngineClient.h"
#include "support/async/PostTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>

#include "platform/linux/ProcTable.h"

#include <unistd.h>

#include <functional>

using namespace Qt::StringLiterals;
using cvl::test::FakeEngineAccess;
using cvl::test::ForeignListener;
using Conduct = ForeignListener::Options::Conduct;

namespace {

constexpr auto bearer = "bearer-of-ada";
constexpr auto bodyToken = "pco-token-of-ada";
// Each probe twice (a run can leave something behind for the next); the closing runs of a change to
// the transport repeat the program (--gtest_repeat=20).
constexpr int runs = 2;

// One credential-bearing call of the client, started at once (its connection is opened before
// the call returns); what it ends with is kept.
struct Call {
    const char* name;
    std::function<QCoro::Task<>(TypedEngineClient&)> run;
};

const std::vector<Call>& calls()
{
    static const std::vector<Call> all {
        { "service types", [](TypedEngineClient& client) -> QCoro::Task<> { co_await client.fetchServiceTypes(); } },
        { "generate",
            [](TypedEngineClient& client) -> QCoro::Task<> {
                EngineGenerationRequest request;
                request.token = QString::fromLatin1(bodyToken);
                request.serviceTypeID = u"st"_s;
                request.planID = u"p"_s;
                request.outputPath = u"/music/out"_s;
                co_await client.generate(std::move(request));
            } },
        { "cancel", [](TypedEngineClient& client) -> QCoro::Task<> { co_await client.cancel(u"job-1"_s); } },
        { "event stream",
            [](TypedEngineClient& client) -> QCoro::Task<> {
                auto events = client.jobEvents(u"job-1"_s);
                const auto first = co_await events.next();
                if (first && first->kind() == EngineJobEvent::Kind::failed) {
                    throw *first->failure();
                }
            } },
    };
    return all;
}

struct Outcome {
    bool finished = false;
    std::exception_ptr error;
};

class PeerTrust : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (otherUser() && !ForeignListener::canChangeUser()) {
            GTEST_SKIP() << "this process cannot change user";
        }
        port = cvl::test::unusedLoopbackPort();
        access->stored = FakeEngineAccess::session(QString::fromLatin1(bearer));
        client = std::make_unique<TypedEngineClient>(port, access, peers);
    }

    [[nodiscard]] bool otherUser() const { return GetParam(); }

    // Our helper: a process started for the test whose sockets the transport is told are ours.
    std::unique_ptr<ForeignListener> startHelper(Conduct conduct)
    {
        ForeignListener::Options options;
        options.port = quint16(port);
        options.conduct = conduct;
        auto helper = std::make_unique<ForeignListener>(options);
        EXPECT_EQ(helper->outcome(), ForeignListener::Outcome::listening) << helper->bindError();
        const qint32 pid = helper->pid();
        trust = peers->trust([pid] { return std::vector<qint32> { pid }; });
        return helper;
    }

    // Another program on the port: of another user, or of this user but not started by our helper.
    std::unique_ptr<ForeignListener> takePort()
    {
        ForeignListener::Options options;
        options.port = quint16(port);
        if (otherUser()) {
            options.uid = ForeignListener::nobody;
        }
        auto listener = ForeignListener::takePort(options);
        EXPECT_EQ(listener->outcome(), ForeignListener::Outcome::listening) << listener->bindError();
        return listener;
    }

    std::shared_ptr<Outcome> start(const Call& call)
    {
        auto outcome = std::make_shared<Outcome>();
        // Started here, not from the event queue: the connection is opened before this returns.
        drive(outcome, call.run, client.get());
        return outcome;
    }

    static QCoro::Task<> drive(std::shared_ptr<Outcome> outcome,
        std::function<QCoro::Task<>(TypedEngineClient&)> run, TypedEngineClient* client)
    {
        try {
            QCoro::Task<> task = run(*client);
            co_await std::move(task);
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->finished = true;
    }

    static bool finish(const std::shared_ptr<Outcome>& outcome)
    {
        return cvl::test::spinUntil([&] { return outcome->finished; }, 10000);
    }

    static std::optional<QString> failureCode(const std::shared_ptr<Outcome>& outcome)
    {
        if (!outcome->error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(outcome->error);
        } catch (const EngineStructuredErrorPayload& payload) {
            return payload.code;
        } catch (...) {
            return u"(another failure)"_s;
        }
    }

    static bool carriesCredential(const QByteArray& received)
    {
        return received.contains(bearer) || received.contains(bodyToken) || received.toLower().contains("authorization");
    }

    int port = 0;
    std::shared_ptr<FakeEngineAccess> access = std::make_shared<FakeEngineAccess>();
    // The client's own policy: only the helper a test starts is trusted there.
    std::shared_ptr<EnginePeerPolicy> peers = std::make_shared<EnginePeerPolicy>();
    std::unique_ptr<TypedEngineClient> client;
    EnginePeerPolicy::Registration trust;
};

} // namespace

// Another program already holds the port when the client connects (our helper is gone, or was
// never there): the connection is dropped unused and the caller gets the port's typed failure.
TEST_P(PeerTrust, AnotherProgramOnThePortGetsNothingAndTheCallerIsToldTheEnginePortIsTaken)
{
    for (const Call& call : calls()) {
        SCOPED_TRACE(call.name);
        for (const bool helperTrusted : { false, true }) {
            // With a helper of ours known (that has just ended) and with none at all.
            if (helperTrusted) {
                startHelper(Conduct::answerStatus)->killAndWaitForExit();
            } else {
                trust = {};
            }
            const auto foreign = takePort();
            const auto outcome = start(call);
            ASSERT_TRUE(finish(outcome));
            EXPECT_EQ(failureCode(outcome), u"engine_port_in_use"_s);
            QCoreApplication::processEvents();
            EXPECT_TRUE(foreign->received().isEmpty()) << foreign->received().toStdString();
            foreign->stop();
        }
    }
}

// The status probe carries nothing of the user's, but its answer is believed: a status from another
// program would name that program's pid as the helper's, or end the followed job as it likes. It is
// refused before anything is written, like every other request.
TEST_P(PeerTrust, AStatusFromAnotherProgramIsNotBelievedAndHearsNothing)
{
    for (const bool helperTrusted : { false, true }) {
        SCOPED_TRACE(helperTrusted ? "our helper just ended" : "no helper of ours");
        if (helperTrusted) {
            startHelper(Conduct::answerStatus)->killAndWaitForExit();
        } else {
            trust = {};
        }
        const auto foreign = takePort();
        const auto outcome = start({ "status", [](TypedEngineClient& client) -> QCoro::Task<> {
                                        co_await client.fetchStatus();
                                    } });
        ASSERT_TRUE(finish(outcome));
        EXPECT_EQ(failureCode(outcome), u"engine_port_in_use"_s);
        QCoreApplication::processEvents();
        EXPECT_TRUE(foreign->received().isEmpty()) << foreign->received().toStdString();
        foreign->stop();
    }
}

// The same calls reach a helper of ours (the check does not refuse its own helper).
TEST_P(PeerTrust, OurOwnHelperGetsTheRequestWithItsCredential)
{
    for (const Call& call : calls()) {
        SCOPED_TRACE(call.name);
        const auto helper = startHelper(Conduct::refuseToken);
        const auto outcome = start(call);
        ASSERT_TRUE(finish(outcome));
        EXPECT_NE(failureCode(outcome), u"engine_port_in_use"_s);
        EXPECT_TRUE(carriesCredential(helper->received())) << helper->received().toStdString();
        helper->stop();
    }
}

// Our helper dies with a request in flight (it has read it and not answered), and another program
// takes the port before the app has run its event loop again: nothing is sent again, to anyone.
TEST_P(PeerTrust, AHelperDyingUnderARequestHandsNothingToWhoeverTakesThePort)
{
    for (const Call& call : calls()) {
        SCOPED_TRACE(call.name);
        for (int run = 0; run < runs; ++run) {
            const auto helper = startHelper(Conduct::exitAfterRequest);
            const auto outcome = start(call);
            ASSERT_TRUE(cvl::test::spinUntil([&] { return !helper->received().isEmpty(); }));
            helper->releaseAndWaitForExit();
            const auto foreign = takePort();
            ASSERT_TRUE(finish(outcome));
            EXPECT_TRUE(outcome->error);
            QCoreApplication::processEvents();
            ASSERT_TRUE(foreign->received().isEmpty()) << "run " << run << ": " << foreign->received().toStdString();
        }
    }
}

// Our helper is killed after the client opened its connection and before the app has run its
// event loop (so before anything was written), and another program takes the port at once.
TEST_P(PeerTrust, AHelperKilledBetweenConnectingAndSendingHandsNothingToWhoeverTakesThePort)
{
    for (const Call& call : calls()) {
        SCOPED_TRACE(call.name);
        for (int run = 0; run < runs; ++run) {
            const auto helper = startHelper(Conduct::answerStatus);
            const auto outcome = start(call);
            helper->killAndWaitForExit();
            const auto foreign = takePort();
            ASSERT_TRUE(finish(outcome));
            EXPECT_TRUE(outcome->error);
            QCoreApplication::processEvents();
            ASSERT_TRUE(foreign->received().isEmpty()) << "run " << run << ": " << foreign->received().toStdString();
        }
    }
}

// The helper refuses the bearer; while the session is refreshed for the one retry, the helper ends
// and another program takes the port. The retry, with the fresh token, goes nowhere.
TEST_P(PeerTrust, TheRetryAfterARefreshGoesOnlyToOurHelper)
{
    for (const Call& call : calls()) {
        if (std::string_view(call.name) == "event stream") {
            continue; // the stream is never retried
        }
        SCOPED_TRACE(call.name);
        for (int run = 0; run < runs; ++run) {
            auto helper = startHelper(Conduct::refuseToken);
            std::unique_ptr<ForeignListener> foreign;
            access->stored = FakeEngineAccess::session(QString::fromLatin1(bearer));
            access->refreshed = FakeEngineAccess::session(u"fresh-bearer-of-ada"_s);
            access->duringRefresh = [&] {
                helper->killAndWaitForExit();
                foreign = takePort();
            };
            const auto outcome = start(call);
            ASSERT_TRUE(finish(outcome));
            ASSERT_TRUE(foreign);
            EXPECT_EQ(access->refreshCount, run + 1);
            EXPECT_EQ(failureCode(outcome), u"engine_port_in_use"_s);
            QCoreApplication::processEvents();
            ASSERT_TRUE(foreign->received().isEmpty()) << "run " << run << ": " << foreign->received().toStdString();
        }
        access->refreshCount = 0;
    }
}

// A connection still in a listener's queue carries the owner the kernel gave it, the listener's. A
// thief of another user that accepts it and closes its listener between the looks at the connection
// and at the listeners would leave only our helper's listener to see: the connection's own owner
// says whose queue it was in. Read from a /proc of the test's own making.
TEST(PeerTrustProof, AQueuedConnectionCountsOnlyWhenItsOwnerIsThisUser)
{
    QTemporaryDir root;
    const auto write = [&](const QString& name, const QByteArray& text) {
        QDir(root.path()).mkpath(QFileInfo(name).path());
        QFile file(QDir(root.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    const quint16 serverPort = 8765;
    const quint16 clientPort = 40000;
    const qint32 helper = 4242;
    const int me = static_cast<int>(::getuid());
    const int other = me == 65534 ? 1000 : 65534;
    const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    const QByteArray loopback = little ? "0100007F" : "7F000001";
    const auto address = [&](quint16 port) { return loopback + ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0'); };
    const auto line = [&](const QByteArray& local, const QByteArray& remote, const QByteArray& state, int uid, int inode) {
        return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000  "
            + QByteArray::number(uid) + "        0 " + QByteArray::number(inode) + " 1\n";
    };
    const QByteArray header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    QDir(root.path()).mkpath(u"%1/fd"_s.arg(helper));
    ASSERT_TRUE(QFile::link(u"socket:[111]"_s, QDir(root.path()).filePath(u"%1/fd/3"_s.arg(helper))));
    write(u"net/tcp6"_s, header);

    struct Row {
        const char* name;
        QByteArray state;
        int uid;
        bool ours;
    };
    const std::vector<Row> rows {
        { "queued by our helper's listener", "01", me, true },
        { "queued under another user's name", "01", other, false },
        { "half-open, which has no owner yet", "03", 0, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write(u"net/tcp"_s,
            header + line(address(serverPort), "00000000:0000", "0A", me, 111)
                + line(address(serverPort), address(clientPort), row.state, row.uid, 0));
        cvl::ProcTable::setProcRootForTesting(root.path());
        const bool ours = EnginePeerTrust::isServedBy(serverPort, clientPort, { helper });
        cvl::ProcTable::setProcRootForTesting({});
        EXPECT_EQ(ours, row.ours);
    }
}

INSTANTIATE_TEST_SUITE_P(ListenerOwner, PeerTrust, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "AnotherUser" : "ThisUser"; });
