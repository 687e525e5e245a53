// Test entry point: a Qt application exists for every test so that coroutines, signals and the
// event loop work as in the app. Everything runs offscreen with the software renderer. Built with
// CORVALUNE_TEST_WIDGETS the application is a QApplication, for the tests of widgets.
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#ifdef CORVALUNE_TEST_WIDGETS
#include <QApplication>
#endif

#include <gtest/gtest.h>

namespace {

// Work a test leaves behind in the event queue (a cancelled sleep or stream read is woken through
// it, a deleteLater lands in it) runs when the test ends, as the app's event loop would run it, and
// not in the middle of the next test. Coroutines left suspended would otherwise stay so for good
// and hold their memory to the end of the run. Bounded: a clock that keeps re-posting its check
// must not hold the run up.
class DrainEventQueueAfterEachTest : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        for (int pass = 0; pass < 20; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Tests never touch the real home: preferences, application support, logs and caches all
    // land in a throw-away folder (tests that need their own locations still set them).
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/corvalune-test-home-XXXXXX"));
    if (home.isValid()) {
        const QByteArray root = QFile::encodeName(home.path());
        qputenv("HOME", root);
        qputenv("XDG_CONFIG_HOME", root + "/.config");
        qputenv("XDG_DATA_HOME", root + "/.local/share");
        qputenv("XDG_STATE_HOME", root + "/.local/state");
        qputenv("XDG_CACHE_HOME", root + "/.cache");
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QStandardPaths::setTestModeEnabled(true);
#ifdef CORVALUNE_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QGuiApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DrainEventQueueAfterEachTest);
    return RUN_ALL_TESTS();
}
