/*
 * Exercises how a setting is resolved from the environment, the user defaults and a release
 * configuration in JSON, and how query items are added to a URL. Each fixture test points the
 * bundle lookup at a temporary prefix and fills the sources it needs before asking for the value.
 * The environment variable and the directory override are state of the whole process, so they are
 * reset around each of these tests. The URL cases need none of that and run without the fixture.
 */
#include "QtPrinters.h"

#include "services/ConfigLookup.h"
#include "services/UrlQueryItems.h"
#include "support/settings/BundleInfo.h"
#include "support/settings/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class ConfigLookupTest : public ::testing::Test {
protected:
    QTemporaryDir prefix;
    cvl::UserDefaults defaults { QString() };
    const QString key = u"CORVALUNE_LOOKUP_TEST_SETTING"_s;

    void SetUp() override
    {
        // Without a valid prefix the later paths would not lead into a temporary directory, so
        // setup stops here.
        ASSERT_TRUE(prefix.isValid());
        ASSERT_TRUE(QDir().mkpath(prefix.filePath(u"bin"_s)));
        ASSERT_TRUE(QDir().mkpath(prefix.filePath(u"share/corvalune"_s)));
        cvl::BundleInfo::setExecutableDirectoryOverride(prefix.filePath(u"bin"_s));
        // A value inherited from the shell would win over the other sources and change the
        // expected results.
        qunsetenv(key.toUtf8().constData());
    }

    // The override and the variable outlive the fixture object, so they would otherwise leak into
    // later tests in this process.
    void TearDown() override
    {
        cvl::BundleInfo::setExecutableDirectoryOverride(std::nullopt);
        qunsetenv(key.toUtf8().constData());
    }

    // Opening with WriteOnly truncates, so a second call replaces the earlier content. The QFile
    // destructor flushes and closes the file before the caller looks anything up.
    void writeReleaseConfig(const QByteArray& content)
    {
        QFile file(prefix.filePath(u"share/corvalune/release_config.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
};

TEST_F(ConfigLookupTest, EnvironmentThenDefaultsThenReleaseConfig)
{
    writeReleaseConfig("{\"CORVALUNE_LOOKUP_TEST_SETTING\": \" https://release.example \"}");
    EXPECT_EQ(configValue(key, defaults), u"https://release.example"_s);

    defaults.setString(key, u"  https://defaults.example\n"_s);
    EXPECT_EQ(configValue(key, defaults), u"https://defaults.example"_s);

    // White space alone in the environment does not hide the defaults.
    qputenv(key.toUtf8().constData(), "   ");
    EXPECT_EQ(configValue(key, defaults), u"https://defaults.example"_s);

    qputenv(key.toUtf8().constData(), " https://env.example ");
    EXPECT_EQ(configValue(key, defaults), u"https://env.example"_s);

    qunsetenv(key.toUtf8().constData());
    // Blank defaults are passed over just like a blank variable, so the release file written at
    // the start answers again.
    defaults.setString(key, u" \t"_s);
    EXPECT_EQ(configValue(key, defaults), u"https://release.example"_s);
}

TEST_F(ConfigLookupTest, MissingEverywhereIsTheEmptyText)
{
    // The two functions report absence differently: configValue gives an empty string,
    // releaseConfigValue gives nullopt.
    const QString value = configValue(key, defaults);
    EXPECT_TRUE(value.isEmpty());
    EXPECT_FALSE(releaseConfigValue(key).has_value());
}

TEST_F(ConfigLookupTest, NumbersInDefaultsCountAsText)
{
    defaults.setInt(key, 8765);
    EXPECT_EQ(configValue(key, defaults), u"8765"_s);
}

TEST_F(ConfigLookupTest, ReleaseConfigMembersAsText)
{
    // In the raw string, \t and \n reach the JSON parser as escapes. They decode to a tab and a
    // newline, which are then trimmed, leaving "value".
    writeReleaseConfig(R"({"port": 8765, "ratio": 2.5, "flag": true, "blank": "  ", "nothing": null,
                           "text": "\tvalue\n"})");
    struct Case {
        QString key;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { u"port"_s, u"8765"_s },
        { u"ratio"_s, u"2.5"_s },
        { u"flag"_s, u"1"_s },
        { u"blank"_s, std::nullopt },
        { u"nothing"_s, std::nullopt },
        { u"text"_s, u"value"_s },
        { u"missing"_s, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(releaseConfigValue(c.key), c.expected) << c.key.toStdString();
    }
}

TEST_F(ConfigLookupTest, AnUnusableReleaseConfigHasNoValues)
{
    for (const QByteArray& content : { QByteArray("not json"), QByteArray("[\"port\"]"), QByteArray() }) {
        writeReleaseConfig(content);
        EXPECT_FALSE(releaseConfigValue(u"port"_s).has_value()) << content.constData();
    }
}

TEST(AppendingQueryItems, AppendsAfterTheExistingQuery)
{
    struct Case {
        QString url;
        QList<URLQueryItem> items;
        QString expected;
    };
    // An item without a value is written as its bare name, "b", while an empty value keeps the
    // equals sign, "a=". A fragment stays behind the new query.
    const Case cases[] = {
        { u"https://example.com/path?x=2"_s, { { u"a"_s, u"1"_s }, { u"b"_s, std::nullopt } },
            u"https://example.com/path?x=2&a=1&b"_s },
        { u"https://example.com/path"_s, { { u"a"_s, u""_s } }, u"https://example.com/path?a="_s },
        // Repeated names stay, in order.
        { u"https://example.com/?a=1"_s, { { u"a"_s, u"2"_s } }, u"https://example.com/?a=1&a=2"_s },
        // Values cannot break out of their item.
        { u"http://127.0.0.1:8765/jobs"_s, { { u"q"_s, u"a&b=c d#e"_s } },
            u"http://127.0.0.1:8765/jobs?q=a%26b%3Dc%20d%23e"_s },
        { u"corvalune://auth/callback#frag"_s, { { u"state"_s, u"s1"_s } },
            u"corvalune://auth/callback?state=s1#frag"_s },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appendingQueryItems(QUrl(c.url), c.items).toString(QUrl::FullyEncoded), c.expected)
            << c.url.toStdString();
    }
}

} // namespace
