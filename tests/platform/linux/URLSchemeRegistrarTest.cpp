#include "common/TestSupport.h"

#include "platform/linux/URLSchemeRegistrar.h"
#include "support/log/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <memory>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using cvl::URLSchemeRegistrar;

namespace {

// Exec and TryExec name a bare program here; the first test expects both to be replaced by the
// running executable's path while the MimeType line passes through unchanged.
const QByteArray kTemplate = "[Desktop Entry]\nType=Application\nName=Corvalune\nExec=corvalune %u\nTryExec=corvalune\n"
                             "MimeType=x-scheme-handler/corvalune;x-scheme-handler/corvaluneapp;\n";

class URLSchemeRegistrarTest : public ::testing::Test {
protected:
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and does not
    // compile in a constructor. The file is closed and flushed when the constructor ends, before a
    // test body reads it.
    URLSchemeRegistrarTest()
    {
        QFile file(m_root.filePath(u"template.desktop"_s));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kTemplate);
    }

    // Tests take this as a baseline and change single fields before they build a registrar. The
    // executable lies in a folder with a space in its name, so the quoting of Exec is exercised by
    // default.
    URLSchemeRegistrar::Environment environment()
    {
        URLSchemeRegistrar::Environment result {
            u"com.corvaluneapp.Corvalune"_s,
            u"/opt/My Apps/Corvalune.app"_s,
            u"/opt/My Apps/Corvalune.app/Contents/MacOS/corvalune"_s,
            m_root.filePath(u"template.desktop"_s),
            m_root.filePath(u"share/applications"_s),
            [this](QString program, QStringList arguments) -> QCoro::Task<int> {
                // Program and arguments are joined into one string so expectations read like
                // command lines; an argument with a space in it would look the same as two.
                runs.append(program + u' ' + arguments.join(u' '));
                // Statuses are used up from the front, one per command, and an empty queue means
                // success. With { 4, 0 } the first command fails with 4 and the second succeeds.
                co_return statuses.isEmpty() ? 0 : statuses.takeFirst();
            },
            false,
        };
        result.mimeAppsListPath = mimeAppsList();
        return result;
    }

    // The fixture does not create this file. Without it nothing counts as registered yet, so a
    // test that wants a scheme skipped has to write the list itself.
    QString mimeAppsList() const { return m_root.filePath(u"config/mimeapps.list"_s); }

    // An entry that cannot be opened reads as empty, so a missing file shows up as failed
    // contains() checks.
    QByteArray installedEntry() const
    {
        QFile file(m_root.filePath(u"share/applications/com.corvaluneapp.Corvalune.desktop"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Deletes the whole tree on destruction, so entries and MIME files from one test cannot reach
    // the next.
    QTemporaryDir m_root;
    QStringList runs;
    QList<int> statuses;
    cvl::LogCapture log;
};

TEST_F(URLSchemeRegistrarTest, InstallsTheEntryForTheRunningExecutableAndClaimsBothSchemes)
{
    URLSchemeRegistrar registrar(environment());
    cvl::test::runTask(registrar.registerSchemesNow());

    // The order counts: corvalune is claimed before corvaluneapp. There is no third command
    // because this test puts no MIME file in the root.
    EXPECT_EQ(runs,
        (QStringList { u"xdg-mime default com.corvaluneapp.Corvalune.desktop x-scheme-handler/corvalune"_s,
            u"xdg-mime default com.corvaluneapp.Corvalune.desktop x-scheme-handler/corvaluneapp"_s }));
    const QByteArray entry = installedEntry();
    // Exec is a command line, so the path with a space needs quotes; TryExec holds a plain path
    // and stays unquoted.
    EXPECT_TRUE(entry.contains("\nExec=\"/opt/My Apps/Corvalune.app/Contents/MacOS/corvalune\" %u\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nTryExec=/opt/My Apps/Corvalune.app/Contents/MacOS/corvalune\n"));
    EXPECT_TRUE(entry.contains("MimeType=x-scheme-handler/corvalune;x-scheme-handler/corvaluneapp;"));
    EXPECT_EQ(log.messages(u"URLSchemeRegistrar"_s),
        QStringList { u"Registered bundle for URL callbacks bundle_label=Corvalune.app"_s });
}

TEST_F(URLSchemeRegistrarTest, AnInstalledAppClaimsBothSchemesForThePackagedEntryAndWritesNoEntryOfItsOwn)
{
    URLSchemeRegistrar::Environment installed = environment();
    installed.executablePath = u"/usr/bin/corvalune"_s;
    // The template is missing on purpose. A copy that is not installed stops with status=2 in this
    // situation, so getting both commands shows that the installed one does not depend on it.
    installed.desktopTemplatePath = m_root.filePath(u"missing.desktop"_s);
    installed.installed = true;
    URLSchemeRegistrar registrar(installed);
    cvl::test::runTask(registrar.registerSchemesNow());

    EXPECT_EQ(runs,
        (QStringList { u"xdg-mime default com.corvaluneapp.Corvalune.desktop x-scheme-handler/corvalune"_s,
            u"xdg-mime default com.corvaluneapp.Corvalune.desktop x-scheme-handler/corvaluneapp"_s }));
    EXPECT_FALSE(QDir(m_root.filePath(u"share/applications"_s)).exists());
}

TEST_F(URLSchemeRegistrarTest, AFailedSchemeIsLoggedAndTheNextOneStillRegistered)
{
    // The first scheme gets 4 and the second 0. The closing "Registered" line still appears, after
    // the line for the failure.
    statuses = { 4, 0 };
    URLSchemeRegistrar registrar(environment());
    cvl::test::runTask(registrar.registerSchemesNow());
    EXPECT_EQ(runs.size(), 2);
    EXPECT_EQ(log.messages(u"URLSchemeRegistrar"_s),
        (QStringList {
            u"Failed to set default handler for scheme=corvalune bundle=com.corvaluneapp.Corvalune status=4"_s,
            u"Registered bundle for URL callbacks bundle_label=Corvalune.app"_s }));
}

// The app asks and goes on; its owner may be gone before the desktop's tools have answered, and
// the rest of the run (the Live-set type after the schemes) must not read what went with it.
TEST_F(URLSchemeRegistrarTest, RegistrationGoesOnToItsEndAfterTheRegistrarIsGone)
{
    {
        // This file in the root is what adds a third command, the MIME database rebuild. The inner
        // block closes it, so its bytes are on disk before the registrar looks.
        QFile file(m_root.filePath(u"com.corvaluneapp.Corvalune.mime.xml"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<mime-info/>\n");
    }
    URLSchemeRegistrar::Environment slow = environment();
    // The captured this lives in the closure, not in the coroutine's frame. Since runs is touched
    // after the await, the closure must outlive the registrar, which is part of what this test
    // checks.
    slow.run = [this](QString program, QStringList arguments) -> QCoro::Task<int> {
        QTimer answer;
        answer.setSingleShot(true);
        answer.start(20);
        co_await qCoro(&answer, &QTimer::timeout);
        runs.append(program + u' ' + arguments.join(u' '));
        co_return 0;
    };
    auto registrar = std::make_unique<URLSchemeRegistrar>(std::move(slow));
    registrar->registerSchemes();
    // The event loop has not run since registerSchemes(), so no timer can have fired and no
    // command has answered when the registrar is destroyed.
    registrar.reset();

    // Two schemes and one database rebuild make three.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return runs.size() == 3; }));
    EXPECT_EQ(runs.last(), u"update-mime-database "_s + QDir::cleanPath(m_root.filePath(u"share/mime"_s)));
    EXPECT_TRUE(QFile::exists(m_root.filePath(u"share/mime/packages/com.corvaluneapp.Corvalune.xml"_s)));
    EXPECT_EQ(log.messages(u"URLSchemeRegistrar"_s),
        QStringList { u"Registered bundle for URL callbacks bundle_label=Corvalune.app"_s });
}

TEST_F(URLSchemeRegistrarTest, StopsWithAnErrorLineWhenTheAppCannotBeRegistered)
{
    auto noIdentifier = environment();
    // An identifier made of spaces counts as missing, just like an empty one.
    noIdentifier.bundleIdentifier = u"  "_s;
    URLSchemeRegistrar unnamed(noIdentifier);
    cvl::test::runTask(unnamed.registerSchemesNow());

    auto noTemplate = environment();
    noTemplate.desktopTemplatePath = m_root.filePath(u"missing.desktop"_s);
    URLSchemeRegistrar untemplated(noTemplate);
    cvl::test::runTask(untemplated.registerSchemesNow());

    EXPECT_TRUE(runs.isEmpty());
    EXPECT_EQ(log.messages(u"URLSchemeRegistrar"_s),
        (QStringList { u"Cannot register URL callback handler because the bundle identifier is missing."_s,
            u"Failed to register bundle for URL callbacks bundle_label=Corvalune.app status=2"_s }));
}

// The build folder's copy has no package to install the Live-set type: it puts the bundled file
// into the user's MIME database beside its desktop entry, and rebuilds the database only when the
// file is new or changed. An installed app leaves that to its package.
TEST_F(URLSchemeRegistrarTest, TheBuildFoldersCopyInstallsTheLiveSetTypeOnce)
{
    const QByteArray types = "<mime-info><mime-type type=\"application/x-ableton-live-set\"/></mime-info>\n";
    {
        QFile file(m_root.filePath(u"com.corvaluneapp.Corvalune.mime.xml"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(types);
    }
    const QString installedTypes = m_root.filePath(u"share/mime/packages/com.corvaluneapp.Corvalune.xml"_s);
    // The tool is given the MIME directory itself, the parent of the packages folder the file goes
    // into.
    const QString rebuild = u"update-mime-database "_s + QDir::cleanPath(m_root.filePath(u"share/mime"_s));

    URLSchemeRegistrar registrar(environment());
    cvl::test::runTask(registrar.registerSchemesNow());
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs.last(), rebuild);
    QFile written(installedTypes);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), types);

    runs.clear();
    cvl::test::runTask(registrar.registerSchemesNow());
    // The runner records commands but does not change the defaults list, so both schemes are asked
    // for again; the missing third command is the rebuild.
    EXPECT_EQ(runs.size(), 2) << "unchanged: no rebuild";

    auto installed = environment();
    installed.installed = true;
    // Removed first, so that finding it afterwards could only mean the packaged copy had written
    // it.
    QFile::remove(installedTypes);
    runs.clear();
    URLSchemeRegistrar packaged(installed);
    cvl::test::runTask(packaged.registerSchemesNow());
    EXPECT_EQ(runs.size(), 2);
    EXPECT_FALSE(QFile::exists(installedTypes));
}

// Once the desktop hands a scheme to the entry, later launches do not ask again: they run no
// process and write nothing. A scheme another application took, or a changed entry, is claimed again.
TEST_F(URLSchemeRegistrarTest, ALaterLaunchAsksOnlyForWhatIsNotRegisteredAlready)
{
    // Truncate makes each call replace the previous list completely. A failed ASSERT inside the
    // lambda leaves the lambda, not the test.
    auto writeList = [this](const QByteArray& text) {
        QDir().mkpath(QFileInfo(mimeAppsList()).path());
        QFile file(mimeAppsList());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    URLSchemeRegistrar registrar(environment());
    cvl::test::runTask(registrar.registerSchemesNow());
    ASSERT_EQ(runs.size(), 2);
    const QString entryPath = m_root.filePath(u"share/applications/com.corvaluneapp.Corvalune.desktop"_s);
    // An atomic write puts a new file in place: the same inode means the entry was not written.
    auto inode = [&entryPath] {
        struct stat status {};
        return ::stat(QFile::encodeName(entryPath).constData(), &status) == 0 ? status.st_ino : ino_t {};
    };
    const ino_t written = inode();
    // inode() gives zero when stat fails. Without this check, two failed calls would compare equal
    // and pass for an unwritten entry.
    ASSERT_NE(written, ino_t {});

    // As `xdg-mime default` leaves it, with another type's line and section around.
    writeList("[Added Associations]\nx-scheme-handler/corvalune=other.desktop;\n\n[Default Applications]\n"
              "text/plain=editor.desktop\nx-scheme-handler/corvalune=com.corvaluneapp.Corvalune.desktop\n"
              "x-scheme-handler/corvaluneapp=com.corvaluneapp.Corvalune.desktop;other.desktop;\n");
    // Nothing is left to claim: other.desktop under Added Associations does not count, and for
    // corvaluneapp our entry comes first in its list of defaults.
    runs.clear();
    cvl::test::runTask(registrar.registerSchemesNow());
    EXPECT_EQ(runs, QStringList {});
    EXPECT_EQ(inode(), written);

    // Being listed is not enough. Our entry is second for corvaluneapp, so that scheme is claimed
    // again while corvalune is left alone.
    writeList("[Default Applications]\nx-scheme-handler/corvalune=com.corvaluneapp.Corvalune.desktop\n"
              "x-scheme-handler/corvaluneapp=other.desktop;com.corvaluneapp.Corvalune.desktop;\n");
    runs.clear();
    cvl::test::runTask(registrar.registerSchemesNow());
    EXPECT_EQ(runs,
        QStringList { u"xdg-mime default com.corvaluneapp.Corvalune.desktop x-scheme-handler/corvaluneapp"_s });
}

// A trailing slash is ignored. A last component that is blank after trimming gives the
// placeholder, not the folder above it: "/opt/ \n" does not become "opt".
TEST(URLSchemeRegistrarLabels, BundleLabelIsTheLastPathComponent)
{
    EXPECT_EQ(URLSchemeRegistrar::bundleLabel(u"/opt/Corvalune.app/"_s), u"Corvalune.app"_s);
    EXPECT_EQ(URLSchemeRegistrar::bundleLabel(u"/opt/ \n"_s), u"<bundle>"_s);
    EXPECT_EQ(URLSchemeRegistrar::bundleLabel(QString()), u"<bundle>"_s);
}

TEST(URLSchemeRegistrarExec, PathsAreQuotedSoTheDesktopStartsExactlyThisProgram)
{
    struct Case {
        QString path;
        QString exec;
    };
    // Two layers of escaping meet here. Inside quotes a dollar sign, backtick or double quote
    // takes a backslash, and the desktop file's own string escaping doubles it, so the finished
    // text has two backslashes before each. A percent sign would start a field code and is
    // doubled, which needs no quotes: 100% becomes 100%%.
    const Case cases[] = {
        { u"/opt/corvalune"_s, u"/opt/corvalune"_s },
        { u"/opt/a b/corvalune"_s, u"\"/opt/a b/corvalune\""_s },
        { u"/opt/$HOME`id`/x"_s, u"\"/opt/\\\\$HOME\\\\`id\\\\`/x\""_s },
        { u"/opt/100%/x"_s, u"/opt/100%%/x"_s },
        { u"/opt/a\"b/x"_s, u"\"/opt/a\\\\\"b/x\""_s },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(URLSchemeRegistrar::execArgument(c.path), c.exec) << c.path.toStdString();
    }
    // A line break in the path would end the Exec value and begin another key, so no entry is
    // produced.
    EXPECT_FALSE(URLSchemeRegistrar::desktopEntry(kTemplate, u"/opt/a\nExec=evil"_s).has_value());
}

} // namespace
