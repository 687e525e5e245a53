// "Open in Ableton" on the desktop as it stands, through GIO's own registry: the Live-set type the
// package installs (the very shared-mime-info file it ships, built into the user's database), and
// a stand-in for Live whose desktop entry declares that type and whose program writes down what it
// was asked to open. A set is gzip: without the type, or with no handler of it, the archive tool
// that gzip's default names must not get it.

#include "ui/history/OpenProjectDesktop.h"

#include "platform/linux/LiveSetType.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return false;
    }
    return permissions == QFileDevice::Permissions() || file.setPermissions(permissions);
}

// Waits, events running, until `done` holds or `milliseconds` pass; whether it holds.
bool waitFor(const std::function<bool()>& done, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

TEST(OpenLiveSetOnTheDesktop, ASetOpensOnlyWithAHandlerOfTheInstalledType)
{
    for (const char* tool : { "update-mime-database", "update-desktop-database" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    // The test's own home (the test main gives each run one).
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(data.isEmpty());
    const QDir home(data);
    // A second run in the same process (gtest_repeat) starts from no stand-in, as the first did.
    QDir(home.filePath(u"applications"_s)).removeRecursively();
    for (const QString& name : { u"standin-archive.txt"_s, u"standin-live.txt"_s }) {
        QFile::remove(home.filePath(name));
    }
    ASSERT_TRUE(home.mkpath(u"mime/packages"_s) && home.mkpath(u"applications"_s) && home.mkpath(u"sets"_s));
    // A second run in the same process (gtest_repeat) finds the first one's copy there.
    const QString installed = home.filePath(u"mime/packages/com.corvaluneapp.Corvalune.xml"_s);
    QFile::remove(installed);
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(CORVALUNE_LIVE_SET_TYPES_FILE), installed));
    ASSERT_TRUE(run(u"update-mime-database"_s, { home.filePath(u"mime"_s) }));

    // A set named as the engine names one, with its gzip header.
    const QString set = home.filePath(u"sets/Hope Restored Tuesday, December 22 • 9.00 AM.als"_s);
    ASSERT_TRUE(writeFile(set, QByteArray::fromHex("1f8b0800000000000003030000000000000000000000")));
    EXPECT_EQ(cvl::LiveSetType::Registry::system().guessType(set), u"application/x-ableton-live-set"_s)
        << "the desktop takes a set for gzip";

    // Stand-ins that write down what they were asked to open: an archive tool, the default for
    // gzip as on a desktop that has one, and later Live.
    const auto registerHandler = [&](const QString& name, const QByteArray& type) {
        const QString program = home.filePath(name + u".sh"_s);
        const QString received = home.filePath(name + u".txt"_s);
        return writeFile(program, "#!/bin/sh\nprintf '%s' \"$1\" > '" + QFile::encodeName(received) + "'\n",
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
            && writeFile(home.filePath(u"applications/"_s + name + u".desktop"_s),
                "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + QFile::encodeName(program)
                    + " %f\nMimeType=" + type + ";\n")
            && run(u"update-desktop-database"_s, { home.filePath(u"applications"_s) });
    };
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_TRUE(QDir().mkpath(config));
    ASSERT_TRUE(writeFile(config + u"/mimeapps.list"_s, "[Default Applications]\napplication/gzip=standin-archive.desktop\n"));
    ASSERT_TRUE(registerHandler(u"standin-archive"_s, "application/gzip"));
    ASSERT_TRUE(waitFor([] { return !cvl::LiveSetType::Registry::system().declaring(u"application/gzip"_s).isEmpty(); }, 10000));

    // Nothing declares Live sets (GIO has noticed a first run's stand-in gone): no application opens it
    // (the caller says so), not the archive tool.
    ASSERT_TRUE(waitFor(
        [] { return cvl::LiveSetType::Registry::system().declaring(cvl::LiveSetType::mimeType()).isEmpty(); }, 10000));
    EXPECT_FALSE(OpenProjectDesktop::system().openWithDefaultApplication(set));

    const QString received = home.filePath(u"standin-live.txt"_s);
    ASSERT_TRUE(registerHandler(u"standin-live"_s, "application/x-ableton-live-set"));
    // GIO notices the new entry through its own file monitor.
    ASSERT_TRUE(waitFor(
        [] { return !cvl::LiveSetType::Registry::system().declaring(cvl::LiveSetType::mimeType()).isEmpty(); }, 10000));

    ASSERT_TRUE(OpenProjectDesktop::system().openWithDefaultApplication(set));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(received) && QFileInfo(received).size() > 0; }, 10000));
    QFile answer(received);
    ASSERT_TRUE(answer.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(answer.readAll()), set);
    EXPECT_FALSE(QFile::exists(home.filePath(u"standin-archive.txt"_s))) << "the archive tool got the set";
}

} // namespace
