/*
 * Checks the request sent for a manual generation: which JSON keys it writes, what its copying
 * methods change, what its decoder refuses and what its printable form conceals. Most tests start
 * from one small request and set the optional fields they need, so a key that shows up unasked is
 * noticed. The copying methods return a new request, and the checks follow the source field
 * through them because it can be reset on the way.
 */
#include "protocol/EngineManualGenerationRequest.h"

#include "ProtocolTestSupport.h"

#include <QDebug>

using namespace Qt::Literals::StringLiterals;

namespace {

// Leaves source, token and songs at their defaults, which the first test then finds written as
// "manual", an empty string and an empty array.
EngineManualGenerationRequest minimalRequest()
{
    EngineManualGenerationRequest request;
    request.projectName = u"Sunday"_s;
    request.outputDir = u"/home/dana/Music/Corvalune"_s;
    return request;
}

// Positional initialisation ties this to the field order of ManualSongPayload. The three trailing
// optionals stay empty, which is why an encoded song has just six keys.
ManualSongPayload song(const QString& title)
{
    return ManualSongPayload { title, u"G"_s, 72.0, u"4/4"_s, 0, {}, std::nullopt, std::nullopt, std::nullopt };
}

} // namespace

TEST(EngineManualGenerationRequest, MinimalRequestWritesExactlyTheRequiredKeys)
{
    const QJsonObject json = minimalRequest().toJson();
    EXPECT_EQ(cvl::test::sortedKeys(json),
        (QStringList { u"output_dir"_s, u"project_name"_s, u"songs"_s, u"source"_s, u"token"_s }));
    EXPECT_EQ(json.value(u"source"_s), QJsonValue(u"manual"_s));
    EXPECT_EQ(json.value(u"token"_s), QJsonValue(u""_s));
    EXPECT_EQ(json.value(u"songs"_s), QJsonValue(QJsonArray {}));

    EngineManualGenerationRequest request = minimalRequest();
    // False is a set value, not an absent one: it must be written, while the untouched
    // allow_partial_stems stays out.
    request.includeDynamicSections = false;
    EXPECT_EQ(request.toJson().value(u"include_dynamic_sections"_s), QJsonValue(false));
    EXPECT_FALSE(request.toJson().contains(u"allow_partial_stems"_s));
}

TEST(EngineManualGenerationRequest, CopiesRestoreTheManualSourceExceptAKeptKey)
{
    // The source differs from the default so that a reset is visible, and the key has spaces
    // around it but is not blank, so it counts as kept.
    auto decoded = cvl::test::decodeText<EngineManualGenerationRequest>(
        R"({"token":"","source":"imported","songs":[],"project_name":"p","output_dir":"/o","idempotency_key":" K "})");
    EXPECT_EQ(decoded.source, u"imported"_s);
    EXPECT_EQ(decoded.toJson().value(u"source"_s), QJsonValue(u"imported"_s));
    EXPECT_EQ(decoded.withIdempotencyKey(u"new"_s), decoded) << "a kept key returns the request unchanged";
    EXPECT_EQ(decoded.withAllowPartialStems(true).source, u"manual"_s);
    EXPECT_EQ(decoded.withConfirmedStemMatches({}).source, u"manual"_s);
    EXPECT_EQ(decoded.withSongStructureAnswers({ u"fp"_s, {} }).source, u"manual"_s);

    // A key of nothing but whitespace counts as missing, so the new key is taken and a real copy
    // is made, which also resets the source.
    decoded.idempotencyKey = u" \n "_s;
    const auto keyed = decoded.withIdempotencyKey(u"new"_s);
    EXPECT_EQ(keyed.idempotencyKey, u"new"_s);
    EXPECT_EQ(keyed.source, u"manual"_s);

    const auto partial = minimalRequest().withIdempotencyKey(u"K"_s).withAllowPartialStems(true);
    EXPECT_EQ(partial.toJson().value(u"allow_partial_stems"_s), QJsonValue(true));
    EXPECT_EQ(partial.idempotencyKey, u"K"_s);
    // An empty list of confirmed matches is still an answer and is written as [], unlike an unset
    // one.
    EXPECT_EQ(
        partial.withConfirmedStemMatches({}).toJson().value(u"confirmed_stem_matches"_s), QJsonValue(QJsonArray {}));
}

TEST(EngineManualGenerationRequest, DecodingRules)
{
    // A missing songs key is refused even though a freshly built request defaults to an empty
    // list.
    EXPECT_EQ(cvl::test::decodeFailure<EngineManualGenerationRequest>(
                  R"({"token":"","source":"manual","project_name":"p","output_dir":"/o"})")
                  .kind(),
        cvl::json::DecodingError::Kind::keyNotFound);
    const auto decoded = cvl::test::decodeText<EngineManualGenerationRequest>(
        R"({"token":"","source":"manual","songs":[{"title":"t","key":"G","bpm":120,"length":0,"sections":[],
            "time_signature":"4/4"}],"project_name":"p","output_dir":"/o","allow_partial_stems":null})");
    EXPECT_FALSE(decoded.allowPartialStems.has_value());
    EXPECT_EQ(decoded.songs.at(0).bpm, 120.0);
    // bpm accepts whole or fractional numbers, but length must be whole: 1.5 fails, and the path
    // gives the index of the song as well as the field.
    EXPECT_EQ(cvl::test::decodeFailure<EngineManualGenerationRequest>(
                  R"({"token":"","source":"manual","songs":[{"title":"t","key":"G","bpm":120,"length":1.5,
                      "sections":[],"time_signature":"4/4"}],"project_name":"p","output_dir":"/o"})")
                  .pathString(),
        u"songs[0].length"_s);
}

TEST(EngineManualGenerationRequest, SongsAndEquality)
{
    EXPECT_EQ(cvl::test::encodedKeys(song(u"Way Maker"_s)),
        (QStringList { u"bpm"_s, u"key"_s, u"length"_s, u"sections"_s, u"time_signature"_s, u"title"_s }));

    EngineManualGenerationRequest a = minimalRequest();
    a.songs = { song(u"A"_s), song(u"B"_s) };
    a.stemsRootsSandboxTokens = std::map<QString, QString> { { u"/a"_s, u"1"_s }, { u"/b"_s, u"2"_s } };
    EngineManualGenerationRequest b = a;
    // Swapping two songs must break equality, since their order is part of the request.
    std::swap(b.songs[0], b.songs[1]);
    EXPECT_NE(a, b);
    EXPECT_EQ(cvl::test::roundTrip(a), a);
}

TEST(EngineManualGenerationRequest, RedactedDescriptionHidesEverySecret)
{
    EngineManualGenerationRequest request = minimalRequest();
    // All five hidden values contain the word SECRET, so one search covers them. A new token field
    // needs a value of the same kind here to be covered.
    request.token = u"ACCESS-SECRET"_s;
    request.outputDirSandboxToken = u"SECRET-1"_s;
    request.stemsDirSandboxToken = u"SECRET-2"_s;
    request.stemsRootsSandboxTokens = std::map<QString, QString> { { u"/stems"_s, u"SECRET-3"_s } };
    ManualSongPayload withToken = song(u"A"_s);
    withToken.stemOverrideSandboxToken = u"SECRET-4"_s;
    request.songs = { withToken };
    QString debugText;
    // The temporary QDebug is destroyed at the end of this statement, so debugText is complete
    // before the loop reads it. Both outputs must still show the project name, which an empty text
    // would fail.
    QDebug(&debugText) << request;
    for (const QString& text : { request.redactedDescription(), debugText }) {
        EXPECT_FALSE(text.contains(u"SECRET"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(u"Sunday"_s));
    }
}
