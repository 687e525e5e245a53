#include "analytics/Analytics.h"

#include "support/settings/BundleInfo.h"
#include "support/settings/UserDefaults.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(Analytics, HashedIdentifierIsSixteenHexOfTheTrimmedText)
{
    // SHA-256("abc") starts with ba7816bf8f01cfea.
    EXPECT_EQ(Analytics::hashedIdentifier(u"abc"_s), u"ba7816bf8f01cfea"_s);
    EXPECT_EQ(Analytics::hashedIdentifier(u" \tabc\n"_s), u"ba7816bf8f01cfea"_s);
    EXPECT_EQ(Analytics::hashedIdentifier(u"\u00A0 \n"_s), QString());
    EXPECT_EQ(Analytics::hashedIdentifier(QString()), QString());
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{16}$"_s).match(Analytics::hashedIdentifier(u"ST-1234"_s)).hasMatch());
}

TEST(Analytics, Sha256HexBytesGivesOneLowerCasePairPerByte)
{
    EXPECT_EQ(sha256HexBytes(QByteArray::fromHex("000fa0ff")), (QStringList { u"00"_s, u"0f"_s, u"a0"_s, u"ff"_s }));
    const QByteArray digest = QCryptographicHash::hash("abc", QCryptographicHash::Sha256);
    EXPECT_EQ(sha256HexBytes(digest).join(QString()), QString::fromLatin1(digest.toHex()));
}

struct LocationCase {
    QString path;
    OutputLocationType expected;
};

class OutputLocationTest : public ::testing::TestWithParam<LocationCase> { };

TEST_P(OutputLocationTest, ClassifiesTheFolder)
{
    EXPECT_EQ(rawValue(Analytics::outputLocationType(GetParam().path, u"/home/anna"_s)), rawValue(GetParam().expected))
        << GetParam().path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Analytics, OutputLocationTest,
    ::testing::Values(LocationCase { u"/home/anna/Desktop"_s, OutputLocationType::desktop },
        LocationCase { u"/home/anna/Desktop/Sunday Sets"_s, OutputLocationType::desktop },
        LocationCase { u"  /home/anna/Desktop/ \n"_s, OutputLocationType::desktop },
        LocationCase { u"/home/anna/Desktop2"_s, OutputLocationType::unknown },
        LocationCase { u"/home/anna/Desktop/../Music"_s, OutputLocationType::unknown },
        LocationCase { u"/home/anna/Music/../Documents/Sets"_s, OutputLocationType::documents },
        LocationCase { u"/home/anna/Documents"_s, OutputLocationType::documents },
        LocationCase { u"/home/anna"_s, OutputLocationType::unknown },
        LocationCase { u"/Volumes"_s, OutputLocationType::externalVolume },
        LocationCase { u"/Volumes/Stage SSD/Sets"_s, OutputLocationType::externalVolume },
        LocationCase { u"/media/anna/USB/Sets"_s, OutputLocationType::externalVolume },
        LocationCase { u"/run/media/anna/Disk"_s, OutputLocationType::externalVolume },
        LocationCase { u"/mnt/nas"_s, OutputLocationType::externalVolume },
        LocationCase { u"/mnt"_s, OutputLocationType::externalVolume },
        LocationCase { u"/mntx/nas"_s, OutputLocationType::unknown },
        LocationCase { u"/run/user/1000"_s, OutputLocationType::unknown },
        LocationCase { u" \t\n"_s, OutputLocationType::unknown }));

class BundleEntriesGuard {
public:
    explicit BundleEntriesGuard(QString version, QString build)
    {
        cvl::BundleInfo::Entries entries = cvl::BundleInfo::builtInEntries();
        entries.shortVersion = std::move(version);
        entries.buildNumber = std::move(build);
        cvl::BundleInfo::setEntriesOverride(entries);
    }
    ~BundleEntriesGuard() { cvl::BundleInfo::setEntriesOverride(std::nullopt); }
};

TEST(Analytics, VersionStringsFallBackWhenBundleEntriesAreMissing)
{
    struct Case {
        QString version, build, versionString, buildNumber;
    };
    const Case cases[] = {
        { u"1.2.0"_s, u"45"_s, u"1.2.0 (45)"_s, u"45"_s },
        { u"1.2.0"_s, QString(), u"1.2.0"_s, u"unknown"_s },
        { QString(), u"45"_s, u"45"_s, u"45"_s },
        { QString(), QString(), QString(), u"unknown"_s },
    };
    for (const Case& c : cases) {
        BundleEntriesGuard guard(c.version, c.build);
        EXPECT_EQ(Analytics::appVersionString(), c.versionString);
        EXPECT_EQ(Analytics::appBuildNumber(), c.buildNumber);
    }
    EXPECT_TRUE(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+$"_s).match(Analytics::osVersionString()).hasMatch());
}

TEST(Analytics, SwitchesAreOnUnlessStoredAsFalse)
{
    cvl::UserDefaults defaults { QString() };
    for (const QString& key : { Analytics::kAnalyticsEnabledKey, Analytics::kCrashDiagnosticsEnabledKey }) {
        auto enabled = [&] {
            return key == Analytics::kAnalyticsEnabledKey ? Analytics::isAnalyticsEnabled(defaults)
                                                          : Analytics::isCrashDiagnosticsEnabled(defaults);
        };
        EXPECT_TRUE(enabled()) << "missing";
        defaults.setBool(key, false);
        EXPECT_FALSE(enabled()) << "false";
        defaults.setString(key, u"false"_s);
        EXPECT_TRUE(enabled()) << "a text";
        defaults.setInt(key, 0);
        EXPECT_TRUE(enabled()) << "a number";
        defaults.setBool(key, true);
        EXPECT_TRUE(enabled()) << "true";
        defaults.setBool(key, false);
    }
    // Each switch reads its own key.
    defaults.remove(Analytics::kCrashDiagnosticsEnabledKey);
    EXPECT_FALSE(Analytics::isAnalyticsEnabled(defaults));
    EXPECT_TRUE(Analytics::isCrashDiagnosticsEnabled(defaults));
}

} // namespace
