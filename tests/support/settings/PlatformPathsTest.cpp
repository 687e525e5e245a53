/*
 * Tests how the application's data, cache, settings and user folders are found from HOME, the XDG
 * variables and the user-dirs.dirs file. The fixture changes the real process environment,
 * pointing HOME at a temporary folder, and restores it later. A table pairs each path function
 * with its default location below the home. The remaining tests then change one source at a time,
 * ending with the home override, which takes precedence over the XDG variables.
 */
#include "support/settings/PlatformPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace cvl {
namespace {

// Runs each test against a fake home with the XDG variables cleared, and puts the process
// environment back afterwards.
class PlatformPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each variable is saved before it is cleared. HOME is in the list too, so it must be set
        // to the temporary folder after the loop, not before.
        for (const char* name : kVariables) {
            // An unset variable is kept apart from one set to an empty string, so TearDown can
            // restore either state exactly.
            m_saved.emplace_back(name, qEnvironmentVariableIsSet(name)
                                           ? std::optional<QByteArray>(qgetenv(name))
                                           : std::nullopt);
            qunsetenv(name);
        }
        qputenv("HOME", m_home.path().toUtf8());
    }
    void TearDown() override
    {
        // The override is process-wide and would outlive the temporary folder it names, so it is
        // cleared even for tests that did not set it.
        PlatformPaths::setHomeOverride(std::nullopt);
        for (const auto& [name, value] : m_saved) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }
    QString home(const QString& relative) const { return m_home.path() + u'/' + relative; }
    // Writes a user-dirs.dirs file into the given configuration folder, creating the folder first
    // because QFile does not create missing parents. A failing ASSERT leaves just this helper; the
    // calling test goes on.
    void writeUserDirs(const QString& configHome, const QByteArray& contents)
    {
        QDir().mkpath(configHome);
        QFile file(configHome + u"/user-dirs.dirs"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                                 "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "TMPDIR"};
    QTemporaryDir m_home;
    // The names are pointers into kVariables, whose string literals last for the whole program, so
    // storing the bare pointers is enough.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

// Ties a path function to the place it must return when no variable or file says otherwise. The
// name serves to identify the row in a failure message.
struct Location {
    const char* name;
    std::function<QString()> read;
    QString belowHome;
};

const std::vector<Location>& locations()
{
    // Holds the functions themselves, not their results, so a path is computed when a test calls
    // read, after the fixture has set up the environment.
    static const std::vector<Location> all{
        {"applicationSupport", &PlatformPaths::applicationSupportDirectory, u".local/share/Corvalune"_s},
        {"logs", &PlatformPaths::logsDirectory, u".local/state/Corvalune/logs"_s},
        {"caches", &PlatformPaths::cachesDirectory, u".cache/Corvalune"_s},
        {"preferences", &PlatformPaths::preferencesFilePath, u".config/Corvalune/preferences.json"_s},
        {"music", &PlatformPaths::musicDirectory, u"Music"_s},
        {"desktop", &PlatformPaths::desktopDirectory, u"Desktop"_s},
        {"documents", &PlatformPaths::documentsDirectory, u"Documents"_s},
        {"downloads", &PlatformPaths::downloadsDirectory, u"Downloads"_s},
        {"pictures", &PlatformPaths::picturesDirectory, u"Pictures"_s},
        {"videos", &PlatformPaths::videosDirectory, u"Videos"_s},
    };
    return all;
}

TEST_F(PlatformPathsTest, DefaultsFollowTheXdgRulesBelowHome)
{
    EXPECT_EQ(PlatformPaths::homeDirectory(), m_home.path());
    for (const Location& location : locations()) {
        EXPECT_EQ(location.read(), home(location.belowHome)) << location.name;
    }
}

TEST_F(PlatformPathsTest, AbsoluteXdgVariablesWinAndRelativeOnesAreIgnored)
{
    // The trailing slash must not lead to a double slash in the result, so the expected path is
    // /xdg/data/Corvalune.
    qputenv("XDG_DATA_HOME", "/xdg/data/");
    qputenv("XDG_STATE_HOME", "/xdg/state");
    // A relative value is treated as if the variable were not set, and the cache path falls back
    // to .cache below the home.
    qputenv("XDG_CACHE_HOME", "relative/cache");
    qputenv("XDG_CONFIG_HOME", "/xdg/config");
    qputenv("TMPDIR", "/xdg/tmp");
    EXPECT_EQ(PlatformPaths::applicationSupportDirectory(), u"/xdg/data/Corvalune"_s);
    EXPECT_EQ(PlatformPaths::logsDirectory(), u"/xdg/state/Corvalune/logs"_s);
    EXPECT_EQ(PlatformPaths::cachesDirectory(), home(u".cache/Corvalune"_s));
    EXPECT_EQ(PlatformPaths::preferencesFilePath(), u"/xdg/config/Corvalune/preferences.json"_s);
    EXPECT_EQ(PlatformPaths::tempDirectory(), u"/xdg/tmp"_s);

    // Read afresh on every call.
    qunsetenv("XDG_DATA_HOME");
    qputenv("TMPDIR", "relative/tmp");
    // A relative TMPDIR is ignored in the same way, and /tmp takes its place.
    EXPECT_EQ(PlatformPaths::tempDirectory(), u"/tmp"_s);
    EXPECT_EQ(PlatformPaths::applicationSupportDirectory(), home(u".local/share/Corvalune"_s));
}

TEST_F(PlatformPathsTest, UserFoldersComeFromUserDirsInTheConfigHome)
{
    const QString configHome = m_home.path() + u"/elsewhere-config"_s;
    qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
    // $HOME is expanded, a trailing slash is dropped, escaped quotes are unescaped and leading
    // spaces are allowed. A relative path is invalid and gives the default folder, and commented
    // lines do not count. $HOMEWORK merely begins like $HOME: expanding it would yield a wrong
    // path, so that entry is refused and Videos remains the default.
    writeUserDirs(configHome, R"(# written by xdg-user-dirs-update
XDG_MUSIC_DIR="$HOME/Musik"
XDG_DESKTOP_DIR="/srv/shared desk/"
XDG_DOCUMENTS_DIR="$HOME/My \"Docs\""
XDG_DOWNLOAD_DIR="Downloads-relative"
  XDG_PICTURES_DIR="$HOME"
# XDG_VIDEOS_DIR="$HOME/commented-out"
XDG_VIDEOS_DIR="$HOMEWORK/not-home"
)");
    EXPECT_EQ(PlatformPaths::musicDirectory(), home(u"Musik"_s));
    EXPECT_EQ(PlatformPaths::desktopDirectory(), u"/srv/shared desk"_s);
    EXPECT_EQ(PlatformPaths::documentsDirectory(), home(u"My \"Docs\""_s));
    EXPECT_EQ(PlatformPaths::downloadsDirectory(), home(u"Downloads"_s)); // invalid entry
    EXPECT_EQ(PlatformPaths::picturesDirectory(), m_home.path());
    EXPECT_EQ(PlatformPaths::videosDirectory(), home(u"Videos"_s));

    // The file in ~/.config is not consulted while XDG_CONFIG_HOME points elsewhere.
    writeUserDirs(home(u".config"_s), "XDG_MUSIC_DIR=\"$HOME/Wrong\"\n");
    EXPECT_EQ(PlatformPaths::musicDirectory(), home(u"Musik"_s));
}

TEST_F(PlatformPathsTest, HomeOverrideMovesEverythingAndIgnoresXdgVariables)
{
    // A second temporary folder, different from the one HOME names, so a result below it can come
    // from the override alone.
    QTemporaryDir fakeHome;
    qputenv("XDG_DATA_HOME", "/xdg/data");
    qputenv("XDG_CONFIG_HOME", "/xdg/config");
    writeUserDirs(fakeHome.path() + u"/.config"_s, "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");

    PlatformPaths::setHomeOverride(fakeHome.path());
    EXPECT_EQ(PlatformPaths::homeDirectory(), fakeHome.path());
    EXPECT_EQ(PlatformPaths::applicationSupportDirectory(), fakeHome.path() + u"/.local/share/Corvalune"_s);
    EXPECT_EQ(PlatformPaths::preferencesFilePath(), fakeHome.path() + u"/.config/Corvalune/preferences.json"_s);
    // The $HOME inside user-dirs.dirs stands for the overridden home as well. The file is found in
    // that home's .config, although XDG_CONFIG_HOME points elsewhere.
    EXPECT_EQ(PlatformPaths::musicDirectory(), fakeHome.path() + u"/Tunes"_s);

    PlatformPaths::setHomeOverride(std::nullopt);
    // Once the override is cleared, the XDG variable set at the start applies again. It was passed
    // over in the meantime, not removed.
    EXPECT_EQ(PlatformPaths::applicationSupportDirectory(), u"/xdg/data/Corvalune"_s);
}

} // namespace
} // namespace cvl
