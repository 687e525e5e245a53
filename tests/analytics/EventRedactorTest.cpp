#include "analytics/EventRedactor.h"

#include "support/log/LogCapture.h"
#include "support/log/Logger.h"
#include "support/text/Utf16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace Qt::StringLiterals;

namespace {

struct ScrubCase {
    const char* name;
    QString input;
    QString expected;
};

const QString k32Hex = u"0123456789abcdef0123456789abcdef"_s;

class ScrubTest : public ::testing::TestWithParam<ScrubCase> { };

TEST_P(ScrubTest, ReplacesWhatCouldIdentifySomeone)
{
    EXPECT_EQ(EventRedactor::scrub(GetParam().input), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(EventRedactor, ScrubTest,
    ::testing::Values(ScrubCase { "bearer header keeps its prefix", u"Authorization: Bearer ab.C_d-9"_s,
                          u"Authorization: Bearer <redacted-token>"_s },
        ScrubCase { "bearer in any case, kept as written", u"auth: bearer abc123"_s, u"auth: bearer <redacted-token>"_s },
        ScrubCase { "long lower-case token", u"bearer abcdefghijklmnopq"_s, u"bearer <redacted-token>"_s },
        ScrubCase { "lower-case bearer in prose", u"Missing bearer token."_s, u"Missing bearer token."_s },
        ScrubCase {
            "bearer token with base64 characters", u"BEARER abc+/d~e== next"_s, u"BEARER <redacted-token> next"_s },
        // Written as "orBearer", the word would turn the first "or" into a credential.
        ScrubCase { "word ending in bearer after prose bearer", u"bearer\torbearer\torA"_s,
            u"bearer\torbearer <redacted-token>"_s },
        ScrubCase { "other authorization schemes", u"Authorization: Basic dXNlcjpwYXNz\nok"_s,
            u"Authorization: <redacted-token>\nok"_s },
        ScrubCase { "a Basic credential in a Python dict",
            u"headers={'Authorization': 'Basic dXNl/cjpw+YXNz==', 'Accept': '*'}"_s,
            u"headers={'Authorization': '<redacted-token>', 'Accept': '*'}"_s },
        ScrubCase { "a Basic credential as a JSON member", u"{\"auth\": \"Basic dXNlcjpwYXNz\", \"user\": 1}"_s,
            u"{\"auth\": \"<redacted-token>\", \"user\": 1}"_s },
        ScrubCase { "a JSON member inside a JSON string", u"\"{\\\"AUTH\\\":\\\"basic dXNlcjpwYXNz\\\"}\""_s,
            u"\"{\\\"AUTH\\\":\\\"<redacted-token>\\\"}\""_s },
        ScrubCase { "a quoted Digest credential with quotes of its own",
            u"auth='Digest username=\"a\", response=\"9f86d0\"' done"_s, u"auth='<redacted-token>' done"_s },
        ScrubCase { "fields with no credential stay", u"{\"auth\": \"none\", \"author\": \"Basic Jane\"}"_s,
            u"{\"auth\": \"none\", \"author\": \"Basic Jane\"}"_s },
        ScrubCase { "proxy authorization", u"proxy-authorization:Digest username=\"a\", nonce=\"b\""_s,
            u"proxy-authorization:<redacted-token>"_s },
        ScrubCase { "credentials in a query string",
            u"GET https://auth.example?client_secret=s3cr%2Bt&access_token=abc&x=1&REFRESH_TOKEN=def#f"_s,
            u"GET https://auth.example?client_secret=<redacted-token>&access_token=<redacted-token>&x=1&"
            u"REFRESH_TOKEN=<redacted-token>#f"_s },
        // A credential's value runs to the next blank: it must not end inside a path glued to it and
        // leave the path's tail where no path rule sees it.
        ScrubCase { "a home path glued to a query credential", u"cb?client_secret=s)/home/zorvath/Worship Sets/a.als"_s,
            u"cb?client_secret=<redacted-token>"_s },
        ScrubCase { "a home-relative path glued to a form credential", u"refresh_token=r,~/Stems Folder/x.wav\nok"_s,
            u"refresh_token=<redacted-token>\nok"_s },
        ScrubCase { "a path under another root glued to a credential", u"access_token=t0k(/opt/Some Folder/file done"_s,
            u"access_token=<redacted-token> done"_s },
        ScrubCase { "a bearer credential holding an equals sign goes whole", u"Bearer access_token=tKn4Q7x9 ok"_s,
            u"Bearer <redacted-token> ok"_s },
        ScrubCase { "a path after bearer is left to the path rules", u"Bearer /home/zorvath/Worship Sets/a.als"_s,
            u"Bearer <redacted-path>"_s },
        ScrubCase { "a token no path rule takes stays the bearer's", u"Bearer ~/\nBearer /home/"_s,
            u"Bearer <redacted-token>\nBearer <redacted-token>"_s },
        ScrubCase { "a header after a bare scheme word", u"WWW-Authenticate: Bearer\nAuthorization: Basic dXNlcg=="_s,
            u"WWW-Authenticate: Bearer\nAuthorization: <redacted-token>"_s },
        ScrubCase { "the scheme word written twice", u"sent Bearer Bearer tKn4Q7x9 twice"_s,
            u"sent Bearer Bearer <redacted-token> twice"_s },
        ScrubCase { "bearer wins over the web token rule", u"Bearer eyJhb.eyJzd.sig"_s, u"Bearer <redacted-token>"_s },
        ScrubCase {
            "signed web token", u"token eyJhbGciOi.eyJzdWIi.Sf-l_x rejected"_s, u"token <redacted-token> rejected"_s },
        ScrubCase { "32 hex digits", u"key "_s + k32Hex + u" end"_s, u"key <redacted-token> end"_s },
        ScrubCase { "more than 32 hex digits", u"sha "_s + k32Hex + u"01234567"_s, u"sha <redacted-token>"_s },
        ScrubCase { "31 hex digits stay", u"id "_s + k32Hex.left(31), u"id "_s + k32Hex.left(31) },
        ScrubCase { "upper-case hex", u"id="_s + k32Hex.toUpper(), u"id=<redacted-token>"_s },
        ScrubCase { "mixed-case hex stays", k32Hex.left(16) + k32Hex.right(16).toUpper(),
            k32Hex.left(16) + k32Hex.right(16).toUpper() },
        ScrubCase { "hashed identifier stays", u"service 9f86d081884c7d65"_s, u"service 9f86d081884c7d65"_s },
        ScrubCase { "hex inside a word stays", u"g"_s + k32Hex, u"g"_s + k32Hex },
        ScrubCase {
            "e-mail address", u"sent to Anna.B+set@Mail.example.co.uk today"_s, u"sent to <redacted-email> today"_s },
        ScrubCase { "home-relative path to the end of its line", u"~/Music/My Set/a.als\nnext line"_s,
            u"<redacted-path>\nnext line"_s },
        ScrubCase { "macOS root to the end of the line", u"open /Users/anna/My Set.als failed\r\nok"_s,
            u"open <redacted-path>\r\nok"_s },
        ScrubCase { "temporary folder", u"at /tmp/x"_s, u"at <redacted-path>"_s },
        ScrubCase { "other root up to the next blank", u"copied /opt/corvalune/engine to backup"_s,
            u"copied <redacted-path> to backup"_s },
        ScrubCase {
            "a single path component stays", u"wrote /opt today, ratio 3/4"_s, u"wrote /opt today, ratio 3/4"_s },
        ScrubCase { "other root with blanks in its folders", u"at /opt/My Big Folder/set.als now\nnext /x"_s,
            u"at <redacted-path> now\nnext /x"_s },
        ScrubCase { "other root with a blank", u"/opt/Some Folder/file"_s, u"<redacted-path>"_s },
        ScrubCase { "address inside a path goes first", u"/srv/anna@example.com/x y"_s, u"<redacted-path> y"_s },
        ScrubCase { "Linux home with a blank, whole", u"cannot read /home/anna/My Music/set.als now"_s,
            u"cannot read <redacted-path>"_s },
        ScrubCase { "removable media", u"/media/anna/USB Drive/Stems\nnext"_s, u"<redacted-path>\nnext"_s },
        ScrubCase { "removable media under /run", u"at /run/media/anna/Disk 2/x"_s, u"at <redacted-path>"_s },
        ScrubCase { "mount point", u"/mnt/nas/Song A/click.wav"_s, u"<redacted-path>"_s },
        ScrubCase { "nothing to redact", u"engine exited with code 9"_s, u"engine exited with code 9"_s },
        // A lone surrogate makes the expression engine match nothing in the whole text.
        ScrubCase { "text with a lone surrogate", u"to anna@example.com with Bearer abc "_s + QChar(0xD800),
            u"to <redacted-email> with Bearer <redacted-token> "_s + QChar(QChar::ReplacementCharacter) }),
    [](const ::testing::TestParamInfo<ScrubCase>& info) { return std::to_string(info.index); });

TEST(EventRedactor, DropsEventsOutsideTheVocabularyWhole)
{
    const std::map<QString, AnalyticsValue> properties { { u"app_version"_s, AnalyticsValue(u"1.0"_s) } };
    EXPECT_FALSE(EventRedactor::redact(u"app_closed"_s, properties));
    EXPECT_FALSE(EventRedactor::redact(u"App_Opened"_s, properties));
}

TEST(EventRedactor, KeepsOnlyKnownPropertiesAndScrubsTheirTexts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::map<QString, AnalyticsValue> properties {
        { u"error_code"_s, AnalyticsValue(u"failed at /home/anna/Set A/x.als"_s) },
        { u"app_version"_s, AnalyticsValue(u"1.2.0 (45)"_s) },
        { u"duration_ms"_s, AnalyticsValue(1234) },
        { u"include_stems"_s, AnalyticsValue(true) },
        { u"failure_phase"_s, AnalyticsValue(nan) },
        { u"user_email"_s, AnalyticsValue(u"anna@example.com"_s) },
        { u"durationMs"_s, AnalyticsValue(5) },
    };

    const auto redacted = EventRedactor::redact(u"generation_failed"_s, properties);

    ASSERT_TRUE(redacted);
    EXPECT_EQ(redacted->event, u"generation_failed"_s);
    QStringList keys;
    for (const auto& entry : redacted->properties) {
        keys.append(entry.first);
    }
    EXPECT_EQ(keys,
        (QStringList { u"app_version"_s, u"duration_ms"_s, u"error_code"_s, u"failure_phase"_s, u"include_stems"_s }));
    EXPECT_EQ(redacted->properties.at(u"error_code"_s), AnalyticsValue(u"failed at <redacted-path>"_s));
    EXPECT_EQ(redacted->properties.at(u"app_version"_s), AnalyticsValue(u"1.2.0 (45)"_s));
    EXPECT_EQ(redacted->properties.at(u"duration_ms"_s), AnalyticsValue(1234));
    EXPECT_EQ(redacted->properties.at(u"include_stems"_s), AnalyticsValue(true));
    EXPECT_TRUE(std::isnan(*redacted->properties.at(u"failure_phase"_s).real()));
}

TEST(EventRedactor, InstalledAsLogScrubberRedactsPrivateValues)
{
    cvl::LogCapture capture;
    EventRedactor::installLogScrubber();
    cvl::Logger(u"Test"_s).error(u"[test] failed"_s).privateField(u"error"_s, u"no access to /home/anna/A B"_s);
    cvl::Logger::setPrivateScrubber({});

    ASSERT_EQ(capture.messages().size(), 1);
    EXPECT_EQ(capture.messages().first(), u"[test] failed error=\"no access to <redacted-path>\""_s);
}

} // namespace

TEST(EventRedactor, SkipsARuleOnlyWhenItCouldNotHaveMatched)
{
    // Every rule applied in turn, with no shortcut: what scrubbing must always equal.
    auto everyRule = [](const QString& input) {
        QString text = cvl::text::replacingInvalidUtf16(input);
        for (const EventRedactor::Scrubber& scrubber : EventRedactor::scrubbers()) {
            text.replace(scrubber.regex, scrubber.replacement);
        }
        return text;
    };
    // Pieces of what each rule looks for, in other casings and with letters that fold to ASCII
    // (the Kelvin sign, the long s), glued at random.
    const QStringList pieces { u"Bearer"_s, u"bearer"_s, u"BEARER"_s, u"be\u212Arer"_s, u" "_s, u"\t"_s,
        u"abc.DEF-123"_s, u"eyJhbGciOi"_s, u"."_s, u"x"_s, u"0123456789abcdef"_s, u"0123456789ABCDEF"_s,
        u"Authorization"_s, u"proxy-"_s, u":"_s, u"="_s, u"access_token"_s, u"REFRESH_TO\u212AEN"_s,
        u"client_\u017Fecret"_s, u"&"_s, u"#"_s, u"user"_s, u"@"_s, u"example.com"_s, u"~/"_s, u"/home/"_s, u"/tmp/"_s,
        u"/Users/"_s, u"/var"_s, u"/run/media/"_s, u"mnt/"_s, u"/Applications"_s, u"private/"_s, u"/opt"_s, u"/"_s,
        u"Music"_s, u"\u00E9"_s, u"\n"_s, QString(QChar(0xD800)) };
    std::mt19937 random(41);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 14);
    for (int i = 0; i < 20000; ++i) {
        QString text;
        for (int n = length(random); n > 0; --n) {
            text += pieces[pick(random)];
        }
        ASSERT_EQ(EventRedactor::scrub(text), everyRule(text)) << text.toStdString();
    }
}
