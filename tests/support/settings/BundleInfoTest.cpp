#include "support/settings/BundleInfo.h"

#include <QCoreApplication>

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
    EXPECT_EQ(entries.shortVersion, QStringLiteral(CORVALUNE_EXPECTED_VERSION));
    EXPECT_EQ(entries.buildNumber, QStringLiteral(CORVALUNE_EXPECTED_BUILD_NUMBER));
    EXPECT_EQ(entries.bundleIdentifier, u"com.corvaluneapp.Corvalune"_s);
    EXPECT_EQ(entries.displayName, u"Corvalune"_s);
    EXPECT_FALSE(entries.minimumSystemVersion.isEmpty());

    BundleInfo::setEntriesOverride(BundleInfo::Entries{u"2.1"_s, QString(), u"id"_s, u"N"_s, u"m"_s});
    EXPECT_EQ(BundleInfo::shortVersion(), u"2.1"_s);
    EXPECT_TRUE(BundleInfo::buildNumber().isEmpty());
    BundleInfo::setEntriesOverride(std::nullopt);
    EXPECT_EQ(BundleInfo::entries(), BundleInfo::builtInEntries());
}

TEST_F(BundleInfoTest, LayoutIsDerivedFromTheExecutableFolder)
{
    EXPECT_EQ(BundleInfo::executableDirectory(), QCoreApplication::applicationDirPath());

    BundleInfo::setExecutableDirectoryOverride(u"/opt/Corvalune.app/Contents/MacOS/"_s);
    EXPECT_EQ(BundleInfo::executableDirectory(), u"/opt/Corvalune.app/Contents/MacOS"_s);
    EXPECT_EQ(BundleInfo::bundlePath(), u"/opt/Corvalune.app"_s);
    EXPECT_EQ(BundleInfo::contentsPath(), u"/opt/Corvalune.app/Contents"_s);
    EXPECT_EQ(BundleInfo::helpersPath(), u"/opt/Corvalune.app/Contents/Helpers"_s);
    EXPECT_EQ(BundleInfo::programsPath(), u"/opt/Corvalune.app/Contents/MacOS"_s);
    EXPECT_EQ(BundleInfo::resourcesPath(), u"/opt/Corvalune.app/Contents/Resources"_s);
    EXPECT_FALSE(BundleInfo::isInstalled());

    BundleInfo::setExecutableDirectoryOverride(u"/usr/bin"_s);
    EXPECT_TRUE(BundleInfo::isInstalled());
    EXPECT_EQ(BundleInfo::bundlePath(), u"/usr/libexec/corvalune"_s);
    EXPECT_EQ(BundleInfo::helpersPath(), u"/usr/libexec/corvalune"_s);
    EXPECT_EQ(BundleInfo::programsPath(), u"/usr/libexec/corvalune"_s) << "bin holds only what users run";
    EXPECT_EQ(BundleInfo::resourcesPath(), u"/usr/share/corvalune"_s);
}

TEST_F(BundleInfoTest, ArchitectureNamesFollowTheHelperConvention)
{
    const std::vector<std::pair<QString, QString>> cases{
        {u"x86_64"_s, u"x86_64"_s}, {u"amd64"_s, u"x86_64"_s}, {u"AMD64"_s, u"x86_64"_s},
        {u"aarch64"_s, u"arm64"_s}, {u"arm64"_s, u"arm64"_s},  {u"riscv64"_s, u"riscv64"_s},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(BundleInfo::normalizedArchitecture(given), expected) << given.toStdString();
    }
#if defined(Q_PROCESSOR_X86_64)
    EXPECT_EQ(BundleInfo::architecture(), u"x86_64"_s);
#elif defined(Q_PROCESSOR_ARM_64)
    EXPECT_EQ(BundleInfo::architecture(), u"arm64"_s);
#endif
}

} // namespace
} // namespace cvl
