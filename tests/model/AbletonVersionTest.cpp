#include "model/AbletonVersion.h"

#include "ModelTestSupport.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QUrl app(const QString& name)
{
    return QUrl::fromLocalFile(u"/Applications/"_s + name);
}

} // namespace

TEST(AbletonVersion, RawValuesLabelsAndOrder)
{
    const auto& all = allAbletonVersions();
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0], AbletonVersion::v10);
    EXPECT_EQ(all[2], AbletonVersion::v12);
    EXPECT_LT(AbletonVersion::v10, AbletonVersion::v12);

    for (AbletonVersion version : all) {
        EXPECT_EQ(abletonVersionFromRawValue(rawValue(version)), version);
        EXPECT_EQ(label(version), u"Live "_s + rawValue(version));
    }
    EXPECT_EQ(rawValue(AbletonVersion::v11), u"11"_s);
    EXPECT_EQ(label(AbletonVersion::v12), u"Live 12"_s);

    // The raw value is exact: no trimming, no prefixes.
    EXPECT_EQ(abletonVersionFromRawValue(u" 12"), std::nullopt);
    EXPECT_EQ(abletonVersionFromRawValue(u"live_12"), std::nullopt);
}

TEST(AbletonVersion, JsonIsTheRawValueString)
{
    EXPECT_EQ(cvl::json::encodeToBytes(AbletonVersion::v10), QByteArray("\"10\""));
    EXPECT_EQ(cvl::json::decode<AbletonVersion>(QByteArray("\"11\"")), AbletonVersion::v11);

    const auto unknown = cvl::test::decodingFailure<AbletonVersion>("\"13\"");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->kind(), cvl::json::DecodingError::Kind::dataCorrupted);
    const auto number = cvl::test::decodingFailure<AbletonVersion>("12");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->kind(), cvl::json::DecodingError::Kind::typeMismatch);
}

TEST(AbletonVersion, ReadsVersionTexts)
{
    const struct {
        QString text;
        std::optional<AbletonVersion> expected;
    } cases[] = {
        { u" LIVE_12\n"_s, AbletonVersion::v12 },
        { u"10"_s, AbletonVersion::v10 },
        { u"live_11"_s, AbletonVersion::v11 },
        { u"\u00A011\t"_s, AbletonVersion::v11 },
        { u"Live 10"_s, std::nullopt },
        { u"13"_s, std::nullopt },
        { u"live 12"_s, std::nullopt },
        { u"Live12"_s, std::nullopt },
        { u"12.0"_s, std::nullopt },
        { u"live_"_s, std::nullopt },
        { u""_s, std::nullopt },
        { u"   "_s, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(abletonVersionFromVersionText(c.text), c.expected) << c.text.toStdString();
    }
}

TEST(AbletonVersion, ClassifiesApplicationBundles)
{
    const struct {
        QUrl url;
        std::optional<AbletonVersion> expected;
    } cases[] = {
        { app(u"Ableton Live 12.app"_s), AbletonVersion::v12 },
        { app(u"Ableton Live 12 Suite.app"_s), AbletonVersion::v12 },
        { app(u"Ableton Live 12 Beta.app"_s), AbletonVersion::v12 },
        { app(u"Ableton Live 11 Lite.APP"_s), AbletonVersion::v11 },
        { app(u"Ableton Live 10 Standard.app"_s), AbletonVersion::v10 },
        // Bundles are folders; their URLs may end with a slash.
        { QUrl(u"file:///Applications/Ableton%20Live%2011%20Suite.app/"_s), AbletonVersion::v11 },
        { app(u"Ableton Live 120.app"_s), std::nullopt },
        { app(u"ableton live 12.app"_s), std::nullopt },
        { app(u"Ableton Live 9 Suite.app"_s), std::nullopt },
        { app(u"Ableton Live 12 Suite"_s), std::nullopt },
        { app(u"Ableton Live 12 Suite.zip"_s), std::nullopt },
        { app(u"Ableton Live12.app"_s), std::nullopt },
        { app(u".app"_s), std::nullopt },
        { QUrl(), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        const auto candidate = applicationCandidate(c.url);
        if (!c.expected) {
            EXPECT_FALSE(candidate);
            continue;
        }
        ASSERT_TRUE(candidate);
        EXPECT_EQ(candidate->version, *c.expected);
        EXPECT_EQ(candidate->url, c.url); // handed back unchanged
    }
}

TEST(AbletonVersion, PicksTheApplication)
{
    const QUrl live10 = app(u"Ableton Live 10 Suite.app"_s);
    const QUrl live11 = app(u"Ableton Live 11 Suite.app"_s);
    const QUrl live12 = app(u"Ableton Live 12 Suite.app"_s);
    const QUrl live12Beta = app(u"Ableton Live 12 Beta.app"_s);
    const QUrl other = app(u"Other.app"_s);

    const struct {
        const char* name;
        QList<QUrl> urls;
        std::optional<AbletonVersion> preferred;
        std::optional<QUrl> expected;
    } cases[] = {
        { "no preferred candidate, so all stay", { live11, live12 }, AbletonVersion::v10, live12 },
        { "preferred candidate exists", { live10, live12 }, AbletonVersion::v10, live10 },
        { "same version, first by name", { live12, live12Beta }, AbletonVersion::v12, live12Beta },
        { "no preference, highest wins", { live10, live12, live11 }, std::nullopt, live12 },
        { "unrecognised entries are ignored", { other, live10 }, AbletonVersion::v12, live10 },
        { "nothing fits", { other }, AbletonVersion::v12, std::nullopt },
        { "empty list", {}, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picked = pickApplication(c.urls, c.preferred);
        if (!c.expected) {
            EXPECT_FALSE(picked);
            continue;
        }
        ASSERT_TRUE(picked);
        EXPECT_EQ(picked->url, *c.expected);
    }
}

TEST(AbletonVersion, PickOrdersNamesNaturallyAndKeepsListOrderForTies)
{
    // Digit runs compare by value, and letter case does not decide before the digits do.
    const QUrl suite9 = app(u"Ableton Live 12 suite 9.app"_s);
    const QUrl suite10 = app(u"Ableton Live 12 Suite 10.app"_s);
    EXPECT_EQ(pickApplication({ suite10, suite9 }, std::nullopt)->url, suite9);

    // The same bundle name in two folders: the first listed is kept.
    const QUrl first = QUrl::fromLocalFile(u"/Applications/Ableton Live 12 Suite.app"_s);
    const QUrl second = QUrl::fromLocalFile(u"/opt/Ableton Live 12 Suite.app"_s);
    EXPECT_EQ(pickApplication({ first, second }, std::nullopt)->url, first);
    EXPECT_EQ(pickApplication({ second, first }, std::nullopt)->url, second);
}
