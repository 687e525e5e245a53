/*
 * Checks the JSON form of a setlist, its songs and their stem decisions, including which input is
 * refused and where the error is located. sampleSong supplies a complete song that tests copy and
 * change, and round trips compare the decoded result with the original. The decoding tests start
 * from JSON text instead, so they also pin the key names and the exact spelling of each kind.
 */
#include "model/ManualSetlist.h"

#include "ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using cvl::json::DecodingError;

namespace {

const QUuid songID = QUuid(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s);

// Each call gives an equal song with the same id, so a test that needs distinct songs must replace
// the id. The nullopt is the stem override.
ManualSong sampleSong()
{
    return ManualSong { songID, u"Way Maker"_s, u"E"_s, 68.5, u"6/8"_s, std::nullopt,
        SongStemDecision::matched(u"/stems/Way Maker"_s) };
}

} // namespace

TEST(ManualSetlist, EncodesSongsWithTheirKeys)
{
    const QJsonObject json = cvl::json::encode(ManualSetlist { u"Sunday"_s, { sampleSong() } }).toObject();
    EXPECT_EQ(json.value(u"name"_s).toString(), u"Sunday"_s);
    const QJsonObject song = json.value(u"songs"_s).toArray().at(0).toObject();
    // The whole object is compared, so an extra key fails too; the unset stemOverride must not
    // appear.
    EXPECT_EQ(song, cvl::test::jsonObject(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "title": "Way Maker", "key": "E", "bpm": 68.5, "timeSignature": "6/8",
        "stemDecision": {"kind": "matched", "folderPath": "/stems/Way Maker"}})"));
}

TEST(ManualSetlist, RoundTrips)
{
    // The override is independent of the decision: a skipped song may still carry a picked folder.
    ManualSong withOverride = sampleSong();
    withOverride.id = QUuid::createUuid();
    withOverride.stemOverride = u"/picked/folder"_s;
    withOverride.stemDecision = SongStemDecision::skipped();
    ManualSong emptyMatch = sampleSong();
    emptyMatch.id = QUuid::createUuid();
    // An empty key and an empty path are valid values and must not be taken for missing ones.
    emptyMatch.key.clear();
    emptyMatch.stemDecision = SongStemDecision::matched(QString());

    const ManualSetlist lists[] = {
        { u"Sunday"_s, { sampleSong(), withOverride, emptyMatch } },
        { QString(), {} },
    };
    for (const ManualSetlist& list : lists) {
        EXPECT_EQ(cvl::test::roundTrip(list), list);
    }
    // A matched decision with an empty path still writes the path.
    EXPECT_EQ(cvl::json::encode(SongStemDecision::matched(QString())).toObject(),
        cvl::test::jsonObject(R"({"kind": "matched", "folderPath": ""})"));
}

TEST(ManualSetlist, StemOverrideIsOptional)
{
    // arg() puts raw JSON text in place of %1, so a string value has to bring its own quotes.
    const char* base = R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "title": "t", "key": "",
        "bpm": 120, "timeSignature": "4/4", "stemDecision": {"kind": "needsReview"}, "stemOverride": %1})";
    EXPECT_EQ(
        cvl::json::decode<ManualSong>(QString::fromUtf8(base).arg(u"null"_s).toUtf8()).stemOverride, std::nullopt);
    EXPECT_EQ(cvl::json::decode<ManualSong>(QString::fromUtf8(base).arg(u"\"/x\""_s).toUtf8()).stemOverride, u"/x"_s);
    // An unset override is omitted on writing, though null is accepted on reading.
    EXPECT_FALSE(cvl::json::encode(sampleSong()).toObject().contains(u"stemOverride"_s));
}

// Only matched needs a folderPath; for skipped the path is ignored, and the result equals a plain
// skipped(). Kinds are matched exactly, so "Matched" is corrupt data.
TEST(ManualSetlist, DecodesStemDecisions)
{
    const struct {
        const char* json;
        std::optional<SongStemDecision> expected;
        // Not read when expected holds a value, which is why those rows can leave it as {}.
        DecodingError::Kind failure;
    } cases[] = {
        { R"({"kind": "matched", "folderPath": "/a"})", SongStemDecision::matched(u"/a"_s), {} },
        { R"({"kind": "needsReview"})", SongStemDecision::needsReview(), {} },
        { R"({"kind": "skipped", "folderPath": "/ignored"})", SongStemDecision::skipped(), {} },
        { R"({"kind": "matched"})", std::nullopt, DecodingError::Kind::keyNotFound },
        { R"({"kind": "matched", "folderPath": null})", std::nullopt, DecodingError::Kind::valueNotFound },
        { R"({"kind": "Matched", "folderPath": "/a"})", std::nullopt, DecodingError::Kind::dataCorrupted },
        { R"({"kind": "unknown"})", std::nullopt, DecodingError::Kind::dataCorrupted },
        { R"({"folderPath": "/a"})", std::nullopt, DecodingError::Kind::keyNotFound },
        { R"("matched")", std::nullopt, DecodingError::Kind::typeMismatch },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto failure = cvl::test::decodingFailure<SongStemDecision>(c.json);
        if (c.expected) {
            // The message is built only when the assertion fails, and failure then holds an error,
            // so the dereference is valid.
            ASSERT_FALSE(failure) << failure->message().toStdString();
            // decodingFailure hands back the error, not the value, so a second decode is needed.
            EXPECT_EQ(cvl::json::decode<SongStemDecision>(QByteArray(c.json)), *c.expected);
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->kind(), c.failure);
        }
    }
}

TEST(ManualSetlist, DecodingFailuresFailTheWholeList)
{
    const struct {
        const char* json;
        DecodingError::Kind kind;
        // A wrong value is located down to its field, as in songs[0].bpm. A missing key is
        // reported at the object that lacks it, so a song without "key" gives songs[0], and a list
        // without a name gives an empty path.
        const char* path;
    } cases[] = {
        { R"({"songs": []})", DecodingError::Kind::keyNotFound, "" },
        { R"({"name": "s"})", DecodingError::Kind::keyNotFound, "" },
        { R"({"name": "s", "songs": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "title": "t", "key": "",
            "bpm": "120", "timeSignature": "4/4", "stemDecision": {"kind": "skipped"}}]})",
            DecodingError::Kind::typeMismatch, "songs[0].bpm" },
        { R"({"name": "s", "songs": [{"id": "not-a-uuid", "title": "t", "key": "",
            "bpm": 120, "timeSignature": "4/4", "stemDecision": {"kind": "skipped"}}]})",
            DecodingError::Kind::dataCorrupted, "songs[0].id" },
        { R"({"name": "s", "songs": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "title": "t",
            "bpm": 120, "timeSignature": "4/4", "stemDecision": {"kind": "skipped"}}]})",
            DecodingError::Kind::keyNotFound, "songs[0]" },
        { R"({"name": "s", "songs": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "title": "t", "key": "",
            "bpm": 120, "timeSignature": "4/4", "stemDecision": {"kind": "Skipped"}}]})",
            DecodingError::Kind::dataCorrupted, "songs[0].stemDecision.kind" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto failure = cvl::test::decodingFailure<ManualSetlist>(c.json);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), c.kind);
        EXPECT_EQ(failure->pathString(), QString::fromUtf8(c.path));
    }
}

TEST(ManualSetlist, Equality)
{
    ManualSong other = sampleSong();
    other.id = QUuid::createUuid();
    EXPECT_NE(other, sampleSong()); // only the id differs

    EXPECT_NE(SongStemDecision::matched(u"/a"_s), SongStemDecision::matched(u"/b"_s));
    EXPECT_NE(SongStemDecision::matched(QString()), SongStemDecision::needsReview());
    EXPECT_EQ(SongStemDecision(), SongStemDecision::needsReview());
    EXPECT_EQ(SongStemDecision::skipped().folderPath(), std::nullopt);

    const ManualSetlist ordered { u"s"_s, { sampleSong(), other } };
    const ManualSetlist reordered { u"s"_s, { other, sampleSong() } };
    // Song order is part of equality: the same two songs swapped make a different list.
    EXPECT_NE(ordered, reordered);
}

TEST(ManualSetlist, NonFiniteTempoCannotBeWritten)
{
    ManualSong song = sampleSong();
    song.bpm = std::numeric_limits<double>::infinity();
    // JSON has no number for infinity, so encoding has to throw. The cast discards the unused
    // result.
    EXPECT_THROW((void)cvl::json::encode(song), cvl::json::EncodingError);
}
