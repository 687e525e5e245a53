// Test entry point: a Qt application exists for every test so that coroutines, signals and the
// event loop work as in the app. Everything runs offscreen with the software renderer.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
