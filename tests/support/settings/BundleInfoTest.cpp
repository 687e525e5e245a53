/*
 * Tests where the application finds its version details and its folders. Both come from static
 * functions whose inputs, the entries and the executable's folder, can be overridden for the whole
 * process. The folder paths are derived from the executable's folder, and a marker file in the
 * prefix tells a build tree from an installation. The fixture clears both overrides after each
 * test so that none leaks into the next.
 */
#include "support/settings/BundleInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace cvl {
namespace {

class BundleInfoTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        BundleInfo::setEntriesOverride(std::nullopt);
        BundleInfo::setExecutableDirectoryOverride(std::nullopt);
    }
};

TEST_F(BundleInfoTest, EntriesComeFromTheBuild)
{
    const BundleInfo::Entries entries = BundleInfo::entries();
    // The expected version and build number are macros supplied by the build. They must expand to
    // string literals, because QStringLiteral cannot take anything else.
    EXPECT_EQ(entries.shortVersion, QStringLiteral(CORVALUNE_EXPECTED_VERSION));
    EXPECT_EQ(entries.buildNumber, QStringLiteral(CORVALUNE_EXPECTED_BUILD_NUMBER));
    EXPECT_EQ(entries.bundleIdentifier, u"com.corvaluneapp.Corvalune"_s);
    EXPECT_EQ(entries.displayName, u"Corvalune"_s);
    EXPECT_FALSE(entries.minimumSystemVersion.isEmpty());

    // An override replaces the whole set. The empty build number is therefore returned as empty
    // and not filled in from the built-in entries.
    BundleInfo::setEntriesOverride(BundleInfo::Entries{u"2.1"_s, QString(), u"id"_s, u"N"_s, u"m"_s});
    EXPECT_EQ(BundleInfo::shortVersion(), u"2.1"_s);
    EXPECT_TRUE(BundleInfo::buildNumber().isEmpty());
    BundleInfo::setEntriesOverride(std::nullopt);
    EXPECT_EQ(BundleInfo::entries(), BundleInfo::builtInEntries());
}

TEST_F(BundleInfoTest, LayoutIsDerivedFromTheExecutableFolder)
{
    EXPECT_EQ(BundleInfo::executableDirectory(), QCoreApplication::applicationDirPath());

    // The trailing slash is dropped first. The prefix is then the parent of /usr/bin, and the
    // other folders hang below that prefix.
    BundleInfo::setExecutableDirectoryOverride(u"/usr/bin/"_s);
    EXPECT_EQ(BundleInfo::executableDirectory(), u"/usr/bin"_s);
    EXPECT_EQ(BundleInfo::prefixPath(), u"/usr"_s);
    EXPECT_EQ(BundleInfo::bundlePath(), u"/usr/libexec/corvalune"_s);
    // Bundle, helpers and programs share one folder under libexec, while resources go to share.
    EXPECT_EQ(BundleInfo::helpersPath(), u"/usr/libexec/corvalune"_s);
    EXPECT_EQ(BundleInfo::programsPath(), u"/usr/libexec/corvalune"_s) << "bin holds only what users run";
    EXPECT_EQ(BundleInfo::resourcesPath(), u"/usr/share/corvalune"_s);
}

// Only the marker the build writes into its stage makes a build tree; where the prefix lies and
// what its folders are called count for nothing.
TEST_F(BundleInfoTest, TheBuildTreeMarkerAloneTellsABuildTreeFromAnInstallation)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder variant exists to show that the name alone is not enough: the marker has to be a
    // file.
    enum class Marker { none, file, folder };
    struct Case {
        const char* name;
        QString prefix;
        Marker marker;
        bool installed;
    };
    // The second and third rows expect the same result for a prefix called usr and one called
    // stage, so the folder name plays no part.
    const Case cases[] {
        { "a prefix with the marker", u"build/stage"_s, Marker::file, false },
        { "a prefix without it", u"usr"_s, Marker::none, true },
        { "an unpacked copy of the stage, marker left behind", u"copy/stage"_s, Marker::none, true },
        { "a folder by the marker's name is no marker", u"odd"_s, Marker::folder, true },
    };
    for (const Case& c : cases) {
        const QString prefix = dir.filePath(c.prefix);
        ASSERT_TRUE(QDir().mkpath(prefix + u"/bin"_s)) << c.name;
        const QString marker = prefix + u"/"_s + BundleInfo::buildTreeMarkerName();
        if (c.marker == Marker::file) {
            // Opening for writing creates the file, which stays empty. Its existence is what
            // counts, not its contents.
            QFile file(marker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
        } else if (c.marker == Marker::folder) {
            ASSERT_TRUE(QDir().mkpath(marker)) << c.name;
        }
        // Set anew for each case, replacing the previous one. The path ends in /bin because the
        // prefix is taken as the parent of this folder.
        BundleInfo::setExecutableDirectoryOverride(prefix + u"/bin"_s);
        EXPECT_EQ(BundleInfo::isInstalled(), c.installed) << c.name;
        EXPECT_EQ(BundleInfo::helpersPath(), prefix + u"/libexec/corvalune"_s) << c.name << ": one layout for both";
    }
    EXPECT_EQ(BundleInfo::buildTreeMarkerName(), u"corvalune-build-tree"_s);
}

TEST_F(BundleInfoTest, ArchitectureNamesFollowTheHelperConvention)
{
    // Both spellings of amd64 become x86_64 and aarch64 becomes arm64. A name without a mapping,
    // such as riscv64, passes through unchanged.
    const std::vector<std::pair<QString, QString>> cases{
        {u"x86_64"_s, u"x86_64"_s}, {u"amd64"_s, u"x86_64"_s}, {u"AMD64"_s, u"x86_64"_s},
        {u"aarch64"_s, u"arm64"_s}, {u"arm64"_s, u"arm64"_s},  {u"riscv64"_s, u"riscv64"_s},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(BundleInfo::normalizedArchitecture(given), expected) << given.toStdString();
    }
#if defined(Q_PROCESSOR_X86_64)
    // The expected name follows the processor the test was compiled for. On other processors
    // nothing is checked here.
    EXPECT_EQ(BundleInfo::architecture(), u"x86_64"_s);
#elif defined(Q_PROCESSOR_ARM_64)
    EXPECT_EQ(BundleInfo::architecture(), u"arm64"_s);
#endif
}

} // namespace
} // namespace cvl
