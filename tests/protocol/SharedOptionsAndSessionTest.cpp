#include "protocol/GenerationMarkerMode.h"
#include "protocol/GuideLanguage.h"
#include "protocol/StoredAuthSession.h"

#include "ProtocolTestSupport.h"

#include <QDebug>

using namespace Qt::Literals::StringLiterals;

TEST(GuideLanguage, RawValuesAndLabels)
{
    EXPECT_EQ(guideLanguageFromRawValue(u"es"), GuideLanguage::spanish);
    for (QStringView text : { u"ES", u"Espa\u00F1ol", u"english", u"" }) {
        EXPECT_EQ(guideLanguageFromRawValue(text), std::nullopt) << text.toString().toStdString();
    }
    EXPECT_EQ(rawValue(GuideLanguage::portuguese), u"pt"_s);
    EXPECT_EQ(label(GuideLanguage::spanish), u"Espa\u00F1ol"_s);
    EXPECT_EQ(allGuideLanguages(),
        (std::vector { GuideLanguage::english, GuideLanguage::spanish, GuideLanguage::portuguese }));
}

TEST(GenerationMarkerMode, RawValuesLabelsAndLocatorModes)
{
    EXPECT_EQ(generationMarkerModeFromRawValue(u"sections"), GenerationMarkerMode::sections);
    for (QStringView text : { u"AbleSet Sections", u"Regular", u" off" }) {
        EXPECT_EQ(generationMarkerModeFromRawValue(text), std::nullopt) << text.toString().toStdString();
    }
    EXPECT_EQ(allGenerationMarkerModes(),
        (std::vector { GenerationMarkerMode::regular, GenerationMarkerMode::ableset, GenerationMarkerMode::sections,
            GenerationMarkerMode::off }));
    EXPECT_EQ(locatorMode(GenerationMarkerMode::regular), std::nullopt);
    EXPECT_EQ(locatorMode(GenerationMarkerMode::off), u"off"_s);
    EXPECT_EQ(label(GenerationMarkerMode::ableset), u"AbleSet Locators"_s);
    EXPECT_EQ(detail(GenerationMarkerMode::off), u"No markers, and the guide track is not listened to"_s);
}

TEST(StoredAuthSession, Coding)
{
    const auto full = cvl::test::decodeText<StoredAuthSession>(
        R"({"accessToken":"a","refreshToken":"r","userID":"u","email":"e@x.org","displayName":"Dana"})");
    EXPECT_EQ(full, (StoredAuthSession { u"a"_s, u"r"_s, u"u"_s, u"e@x.org"_s, u"Dana"_s }));
    EXPECT_EQ(cvl::test::roundTrip(full), full);

    const auto bare = cvl::test::decodeText<StoredAuthSession>(
        R"({"accessToken":"a","refreshToken":null,"userID":"u","email":"e","displayName":null})");
    EXPECT_FALSE(bare.refreshToken || bare.displayName);
    EXPECT_EQ(cvl::test::encodedKeys(bare), (QStringList { u"accessToken"_s, u"email"_s, u"userID"_s }));

    for (const char* json : { R"({"accessToken":"a","userID":"u"})", R"({"accessToken":"a","userID":1,"email":"e"})",
             R"({"accessToken":"a","user_id":"u","email":"e"})" }) {
        EXPECT_THROW((void)cvl::test::decodeText<StoredAuthSession>(json), cvl::json::DecodingError) << json;
    }

    auto emptyName = bare;
    emptyName.displayName = u""_s;
    EXPECT_NE(emptyName, bare);
}

TEST(StoredAuthSession, RedactedDescriptionHidesTokens)
{
    const StoredAuthSession session { u"ACCESS-SECRET"_s, u"REFRESH-SECRET"_s, u"user-42"_s, u"dana@example.org"_s,
        std::nullopt };
    QString debugText;
    QDebug(&debugText) << session;
    for (const QString& text : { session.redactedDescription(), debugText }) {
        EXPECT_FALSE(text.contains(u"SECRET"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(u"user-42"_s));
    }
}
