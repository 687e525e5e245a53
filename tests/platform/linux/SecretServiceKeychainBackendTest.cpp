#include "platform/linux/SecretServiceKeychainBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using cvl::KeychainStatus;
using cvl::SecretServiceKeychainBackend;

namespace {

// Set in a child run of this binary that talks to a bus the parent chose.
constexpr const char* childMarker = "CORVALUNE_KEYCHAIN_CHILD";

QString uniqueService()
{
    return u"com.corvaluneapp.Corvalune.test."_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TEST(SecretServiceKeychainBackend, RoundTripsASecretThroughTheRealKeyring)
{
    // The test runner unlocks a throw-away keyring in a private session bus and says so.
    if (!qEnvironmentVariableIsSet("CORVALUNE_TEST_KEYRING") || qEnvironmentVariableIsSet(childMarker)) {
        GTEST_SKIP() << "no test keyring in this session (run through scripts/test)";
    }
    SecretServiceKeychainBackend backend(std::chrono::seconds(10));
    const QString service = uniqueService();
    const QString account = u"Corvalune.authSession"_s;
    const QByteArray secret = QStringLiteral(u"{\"token\":\"s\u00e9cret\"}").toUtf8();

    EXPECT_EQ(backend.read(service, account).status, KeychainStatus::itemNotFound);
    ASSERT_EQ(backend.write(service, account, secret).status, KeychainStatus::success);
    auto found = backend.read(service, account);
    ASSERT_EQ(found.status, KeychainStatus::success);
    EXPECT_EQ(found.data, secret);

    // A second write replaces the secret of the same item.
    ASSERT_EQ(backend.write(service, account, "second").status, KeychainStatus::success);
    EXPECT_EQ(backend.read(service, account).data, QByteArray("second"));

    // Items are told apart by service and by account.
    EXPECT_EQ(backend.read(uniqueService(), account).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(backend.read(service, u"planning_center.oauth_secret"_s).status, KeychainStatus::itemNotFound);

    EXPECT_EQ(backend.remove(service, account).status, KeychainStatus::success);
    EXPECT_EQ(backend.read(service, account).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(backend.remove(service, account).status, KeychainStatus::itemNotFound);
}

TEST(SecretServiceKeychainBackend, AWatchdogFiringAsACallReturnsDoesNotUndoItsAnswer)
{
    if (!qEnvironmentVariableIsSet("CORVALUNE_TEST_KEYRING") || qEnvironmentVariableIsSet(childMarker)) {
        GTEST_SKIP() << "no test keyring in this session (run through scripts/test)";
    }
    SecretServiceKeychainBackend backend(std::chrono::seconds(10));
    // Every call's time runs out just as the Secret Service has answered it.
    int fired = 0;
    backend.setCallReturnedHookForTesting([&fired](const std::function<void()>& fireWatchdog) {
        fireWatchdog();
        ++fired;
    });
    const QString service = uniqueService();
    const QString account = u"Corvalune.authSession"_s;

    // A stored secret reported as a time-out would block storage for the run although it is stored.
    EXPECT_EQ(backend.write(service, account, "stored").status, KeychainStatus::success);
    const auto found = backend.read(service, account);
    EXPECT_EQ(found.status, KeychainStatus::success);
    EXPECT_EQ(found.data, QByteArray("stored"));
    EXPECT_EQ(backend.remove(service, account).status, KeychainStatus::success);
    EXPECT_EQ(backend.read(service, account).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(fired, 4);

    backend.setCallReturnedHookForTesting(nullptr);
    EXPECT_EQ(backend.read(service, account).status, KeychainStatus::itemNotFound);
}

// Runs in a child whose session bus is unreachable or has no Secret Service.
TEST(SecretServiceKeychainBackendChild, FailsAtOnceWithoutASecretService)
{
    if (!qEnvironmentVariableIsSet(childMarker)) {
        GTEST_SKIP() << "runs only as a child of the unreachable-storage tests";
    }
    SecretServiceKeychainBackend backend(std::chrono::seconds(20));
    QElapsedTimer timer;
    timer.start();
    const QString service = uniqueService();
    const auto read = backend.read(service, u"a"_s);
    const auto written = backend.write(service, u"a"_s, "secret");
    const auto removed = backend.remove(service, u"a"_s);
    EXPECT_EQ(read.status, KeychainStatus::failure);
    EXPECT_EQ(written.status, KeychainStatus::failure);
    EXPECT_EQ(removed.status, KeychainStatus::failure);
    EXPECT_FALSE(read.errorMessage.isEmpty());
    // Unreachable storage must fail at once, not after a D-Bus timeout.
    EXPECT_LT(timer.elapsed(), 3000);
}

// Runs the child test with the given session bus address and expects it to pass.
void expectChildPasses(const QString& busAddress)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childMarker), u"1"_s);
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { u"--gtest_filter=SecretServiceKeychainBackendChild.FailsAtOnceWithoutASecretService"_s });
    ASSERT_TRUE(child.waitForFinished(30000)) << "the child hung";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

TEST(SecretServiceKeychainBackend, FailsAtOnceWhenNoBusAnswers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    expectChildPasses(u"unix:path="_s + dir.filePath(u"missing-bus"_s));
}

TEST(SecretServiceKeychainBackend, FailsAtOnceOnABusWithoutSecretService)
{
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A bus of our own with no service folders, so nothing can be started on it.
    QFile config(dir.filePath(u"bus.conf"_s));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:path="
        + dir.filePath(u"bus"_s).toUtf8()
        + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
          "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
          "<allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    QProcess bus;
    bus.start(daemon, { u"--config-file="_s + config.fileName(), u"--nofork"_s, u"--print-address"_s });
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());

    expectChildPasses(address);

    bus.terminate();
    bus.waitForFinished(5000);
}

} // namespace
