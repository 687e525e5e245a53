/*
 * Exercises the JSON decoder and encoder through two small record types and a series of raw JSON
 * texts. Bytes go through decode into a Value, and a record's fromJson then pulls typed fields out
 * of its Object. A failure surfaces as a DecodingError with a kind, a path into the document and a
 * description. Much of the work concerns numbers: text whose exact value is not a 64-bit integer
 * must not be read as one, even when its nearest double is whole. The remaining tests cover
 * unpaired surrogates, round trips, scalars and containers.
 */
#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using cvl::json::Array;
using cvl::json::DecodingError;
using cvl::json::Object;
using cvl::json::Value;

namespace {

// A record with one field for each way of reading a key: title is required, bpm may be absent or
// null, and tags falls back to an empty list. The defaulted comparison lets the round-trip test
// compare whole records.
struct Song {
    QString title;
    std::optional<qint64> bpm;
    std::vector<QString> tags;
    bool operator==(const Song&) const = default;

    static Song fromJson(const Value& v)
    {
        const Object o = v.toObject();
        // The choice of accessor decides what a missing key does. get throws keyNotFound,
        // getOptional yields nullopt and getOr yields the given default. A present value of the
        // wrong type still throws for bpm and tags, as the error table shows.
        return Song{o.get<QString>(QStringLiteral("title")), o.getOptional<qint64>(QStringLiteral("bpm")),
                    o.getOr<std::vector<QString>>(QStringLiteral("tags"), {})};
    }
    QJsonObject toJson() const
    {
        // setOptional leaves the key out when bpm is empty instead of writing null, which the
        // round-trip test checks byte for byte.
        return cvl::json::ObjectWriter()
            .set(QStringLiteral("title"), title)
            .setOptional(QStringLiteral("bpm"), bpm)
            .set(QStringLiteral("tags"), tags);
    }
};

// Wraps the songs in a list under a key, so that errors arise several levels deep and their paths
// must combine keys and indexes, as in songs[0].tags[0].
struct Plan {
    std::vector<Song> songs;
    static Plan fromJson(const Value& v) { return Plan{v.toObject().get<std::vector<Song>>(QStringLiteral("songs"))}; }
};

// Returns the error so that the caller can inspect its kind, path and text, which EXPECT_THROW
// would not allow. If decoding succeeds, the runtime_error escapes into the test body and
// GoogleTest reports a failure.
DecodingError decodeError(const QByteArray& json)
{
    try {
        (void)cvl::json::decode<Plan>(json);
    } catch (const DecodingError& error) {
        return error;
    }
    throw std::runtime_error("decode unexpectedly succeeded");
}

} // namespace

TEST(JsonDecoder, ErrorsCarryKindAndCodingPath)
{
    struct Case {
        const char* json;
        DecodingError::Kind kind;
        // Keys are joined by dots and array positions stand in brackets, counted from zero. An
        // empty path means the error concerns the document as a whole.
        const char* path;
        // Null skips the comparison of the description, as for the truncated document, where just
        // the kind and the empty path are checked.
        const char* description;
    };
    // A missing key is reported at the object that lacks it, so the second song without a title
    // gives songs[1]. A null or wrongly typed value is reported at the value itself, giving
    // songs[0].title. A number that is no integer, such as 2.5 for bpm, counts as dataCorrupted
    // and not as typeMismatch, because the JSON type was right.
    const Case cases[] = {
        {R"({"songs":[{"title":"A"},{}]})", DecodingError::Kind::keyNotFound, "songs[1]",
         "No value associated with key \"title\"."},
        {R"({"songs":[{"title":null}]})", DecodingError::Kind::valueNotFound, "songs[0].title",
         "Expected String value but found null instead."},
        {R"({"songs":[{"title":7}]})", DecodingError::Kind::typeMismatch, "songs[0].title",
         "Expected to decode String but found a number instead."},
        {R"({"songs":[{"title":"A","bpm":"120"}]})", DecodingError::Kind::typeMismatch, "songs[0].bpm",
         "Expected to decode Int but found a string instead."},
        {R"({"songs":[{"title":"A","bpm":2.5}]})", DecodingError::Kind::dataCorrupted, "songs[0].bpm",
         "Parsed JSON number <2.5> does not fit in Int."},
        {R"({"songs":[{"title":"A","bpm":1e300}]})", DecodingError::Kind::dataCorrupted, "songs[0].bpm",
         "Parsed JSON number <1.0000000000000001e+300> does not fit in Int."},
        {R"({"songs":{}})", DecodingError::Kind::typeMismatch, "songs",
         "Expected to decode Array but found a dictionary instead."},
        {R"({"songs":[{"title":"A","tags":[true]}]})", DecodingError::Kind::typeMismatch, "songs[0].tags[0]",
         "Expected to decode String but found a boolean instead."},
        {R"({"songs": [)", DecodingError::Kind::dataCorrupted, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const DecodingError error = decodeError(c.json);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.pathString(), QString::fromUtf8(c.path));
        if (c.description) {
            EXPECT_EQ(error.debugDescription(), QString::fromUtf8(c.description));
        }
    }
}

TEST(JsonDecoder, MissingNullAndPresentAreDistinct)
{
    // Three states are compared: a is present but null, b holds a number and c is not there at
    // all. contains tells a from c, while hasValue, getOptional and getOr treat null like a
    // missing key.
    const Object o = Value::parse(R"({"a":null,"b":1})").toObject();
    EXPECT_TRUE(o.contains(QStringLiteral("a")));
    EXPECT_FALSE(o.hasValue(QStringLiteral("a")));
    EXPECT_FALSE(o.contains(QStringLiteral("c")));
    EXPECT_FALSE(o.getOptional<qint64>(QStringLiteral("a")).has_value());
    EXPECT_FALSE(o.getOptional<qint64>(QStringLiteral("c")).has_value());
    EXPECT_EQ(o.getOptional<qint64>(QStringLiteral("b")), 1);
    EXPECT_EQ(o.getOr<qint64>(QStringLiteral("a"), 9), 9);
    // An optional key of the wrong type still fails the record.
    EXPECT_THROW((void)o.getOptional<QString>(QStringLiteral("b")), DecodingError);
}

TEST(JsonDecoder, IntegersAreExact)
{
    // This is 2^53 + 1, the first positive integer a double cannot hold. Had it passed through a
    // double it would come back as 9007199254740992.
    EXPECT_EQ(cvl::json::decode<qint64>(QByteArray("9007199254740993")), 9007199254740993LL);
    EXPECT_EQ(cvl::json::decode<qint64>(QByteArray("-9223372036854775808")), std::numeric_limits<qint64>::min());
    // A fraction of zero leaves the value whole, so 3.0 is accepted as 3 while 2.5 in the next
    // check is refused and not rounded.
    EXPECT_EQ(cvl::json::decode<qint64>(QByteArray("3.0")), 3);
    EXPECT_THROW(cvl::json::decode<qint64>(QByteArray("2.5")), DecodingError);
    // 1e19 is whole but above the 64-bit maximum of 9223372036854775807.
    EXPECT_THROW(cvl::json::decode<qint64>(QByteArray("1e19")), DecodingError);
    // 4294967296 is 2^32, so cutting it down to 32 bits would silently give 0. The narrower target
    // type needs its own range check.
    EXPECT_THROW(cvl::json::decode<int>(QByteArray("4294967296")), DecodingError);
    // Types are not converted into each other: 1 is no boolean, and the string "1" in the next
    // check is no number.
    EXPECT_THROW(cvl::json::decode<bool>(QByteArray("1")), DecodingError);
    EXPECT_THROW(cvl::json::decode<double>(QByteArray("\"1\"")), DecodingError);
}

// The document reader stores every whole double that fits 64 bits as an integer, so these
// numbers reach the decoder looking like integers although the text wrote no integer value.
TEST(JsonDecoder, NumbersWrittenAsFractionsOrOutOfRangeHaveNoIntegerValue)
{
    struct Case {
        const char* json;
        // The integer the text stands for, or nullopt where toInt64 must throw.
        std::optional<qint64> integer;
    };
    // The refused texts look whole once rounded to a double. For instance, 4503599627370496.5 is
    // 2^52 plus a half, where doubles lie 1 apart, so it becomes 4503599627370496. Likewise
    // -9223372036854775900 rounds to -2^63, which would pass as the smallest qint64. Near
    // 1234567890123456789 doubles lie 256 apart, so the form with .0 is refused, while
    // 1152921504606846976.0e0 is 2^60 and survives exactly.
    const Case cases[] = {
        {"-9223372036854775900", std::nullopt},
        {"-9223372036854775808.5", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"4503599627370496.5", std::nullopt},
        {"1.00000000000000000001", std::nullopt},
        {"0.99999999999999999999", std::nullopt},
        {"-9223372036854775808.0", std::numeric_limits<qint64>::min()},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"1e3", 1000},
        {"100e-2", 1},
        {"-0.0", 0},
        // Whole, but written in a form read through a double, which cannot hold all the digits.
        {"12345678901234567890e-1", std::nullopt},
        {"1234567890123456789.0", std::nullopt},
        {"1152921504606846976.0e0", 1152921504606846976LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The number sits in an array below a key here, whereas the last check of the loop decodes
        // the same text as a top-level scalar. Both positions must give the same double.
        const QByteArray json = QByteArray("{\"n\":[") + c.json + "]}";
        const Value n = Value::parse(json).toObject().at(QStringLiteral("n")).toArray().at(0);
        if (c.integer) {
            EXPECT_EQ(n.toInt64(), *c.integer);
        } else {
            EXPECT_THROW((void)n.toInt64(), DecodingError);
        }
        // Read as a double, the number is what the text says.
        EXPECT_EQ(n.toDouble(), QByteArray(c.json).toDouble());
        EXPECT_EQ(cvl::json::decode<double>(QByteArray(c.json)), QByteArray(c.json).toDouble());
    }
}

TEST(JsonDecoder, InexactNumbersAreFoundWhereverTheyStand)
{
    // A number already in the text equal to an internal stand-in, a duplicate key whose last value
    // wins, maps and top-level scalars.
    const Value doc = Value::parse(R"({"a": [-1000000000000000.5, 4503599627370496.5, 7],
                                       "d": -9223372036854775900, "d": 5,
                                       "m": {"x": 1, "y": -9223372036854775808.5}})");
    // The three elements must be told apart by position. Near 10^15 doubles lie 0.125 apart, so
    // -1000000000000000.5 is held exactly; the second element loses its half to rounding; the
    // plain 7 beside them must remain an integer.
    const Array a = doc.toObject().at(QStringLiteral("a")).toArray();
    EXPECT_EQ(a.at(0).toDouble(), -1000000000000000.5);
    EXPECT_THROW((void)a.at(1).toInt64(), DecodingError);
    EXPECT_EQ(a.at(1).toDouble(), 4503599627370496.0);
    EXPECT_EQ(a.at(2).toInt64(), 7);
    // The first d is out of range, but the later 5 replaces it. The refusal of the first number
    // must not stick to the key.
    EXPECT_EQ(doc.toObject().get<qint64>(QStringLiteral("d")), 5);
    using IntMap = std::map<QString, qint64>;
    // The inexact y alone makes the integer map fail, although x is fine. The alias is needed
    // because a comma between template arguments would split the macro's arguments; the next check
    // uses an extra pair of parentheses for the same reason.
    EXPECT_THROW((void)doc.toObject().get<IntMap>(QStringLiteral("m")), DecodingError);
    EXPECT_EQ((doc.toObject().get<std::map<QString, double>>(QStringLiteral("m")).at(QStringLiteral("y"))),
              -9223372036854775808.0);
    // Spaces around a top-level number must not hide that it is inexact.
    EXPECT_THROW(cvl::json::decode<qint64>(QByteArray(" -9223372036854775808.5 ")), DecodingError);
}

// The numbers the reader sets aside as inexact must be ones the document reader takes: a run it
// refuses (a leading zero) stays refused, and its loose forms stay taken.
TEST(JsonDecoder, InexactNumberRepairNeverChangesWhatIsAccepted)
{
    // Each run has a superfluous leading zero and enough digits to be inexact. Replacing such a
    // run with a well-formed number before parsing would make invalid JSON acceptable.
    for (const char* refused : {"[05.0000000000000001]", "[-05.0000000000000001]", "{\"n\": 00.10000000000000000001e1}"}) {
        SCOPED_TRACE(refused);
        EXPECT_THROW((void)Value::parse(refused), DecodingError);
    }
    // Neither form is strict JSON: one has no digit before the point, the other none after it. The
    // first is -5.0000000000000000001, so it reads as the double -5.0 but has no integer value,
    // while 1.e0 is exactly 1.
    const Array loose = Value::parse("[-.50000000000000000001e1, 1.e0]").toArray();
    EXPECT_EQ(loose.at(0).toDouble(), -5.0);
    EXPECT_THROW((void)loose.at(0).toInt64(), DecodingError);
    EXPECT_EQ(loose.at(1).toInt64(), 1);
}

TEST(JsonDecoder, LoneSurrogatesReadAsReplacementCharacters)
{
    const QString fffd(QChar::ReplacementCharacter);
    const Value doc = Value::parse(R"({"s": ["\ud800x", "a\udc00", "\ud83d\ude00", "\udbff\ud800\udc00", "\\ud800"],
                                       "\udc00k": 1})");
    const auto strings = doc.toObject().get<QStringList>(QStringLiteral("s"));
    EXPECT_EQ(strings, (QStringList{fffd + u'x', u'a' + fffd, QStringLiteral(u"\U0001F600"),
                                    fffd + QStringLiteral(u"\U00010000"), QStringLiteral("\\ud800")}));
    // Object keys are repaired just like values, so a lookup has to use the repaired key.
    EXPECT_TRUE(doc.toObject().contains(fffd + u'k'));
    EXPECT_EQ(cvl::json::decode<QString>(QByteArray(R"("\udfff")")), fffd);
    // Values made from documents read elsewhere are repaired when read.
    EXPECT_EQ(Value(QJsonValue(QString(QChar(0xD800)) + u'!')).toString(), fffd + u'!');
}

TEST(JsonDecoder, RoundTripsRecordsAndOmitsAbsentOptionals)
{
    const Song song{QStringLiteral("Amazing Grace"), std::nullopt, {QStringLiteral("hymn")}};
    const QByteArray bytes = cvl::json::encodeToBytes(song);
    // QJsonObject keeps its keys sorted, so tags comes before title whatever order toJson sets
    // them in. The absent bpm leaves no trace in the bytes.
    EXPECT_EQ(bytes, QByteArray(R"({"tags":["hymn"],"title":"Amazing Grace"})"));
    EXPECT_EQ(cvl::json::decode<Song>(bytes), song);
    const Song withBpm{QStringLiteral("B"), 72, {}};
    // An empty list is still written as [], unlike an empty optional, which is dropped.
    EXPECT_EQ(cvl::json::encodeToBytes(withBpm), QByteArray(R"({"bpm":72,"tags":[],"title":"B"})"));
}

TEST(JsonEncoder, RejectsNonFiniteNumbersAndWritesScalars)
{
    // JSON has no notation for NaN or infinity, so encoding throws instead of writing something
    // else in their place.
    EXPECT_THROW(cvl::json::encode(std::numeric_limits<double>::quiet_NaN()), cvl::json::EncodingError);
    EXPECT_THROW(cvl::json::encode(std::numeric_limits<double>::infinity()), cvl::json::EncodingError);
    // A bare scalar is written without an enclosing array or object, and the quote inside the
    // string is escaped.
    EXPECT_EQ(cvl::json::toBytes(QJsonValue(QStringLiteral("a\"b"))), QByteArray(R"("a\"b")"));
    EXPECT_EQ(cvl::json::toBytes(QJsonValue(QJsonValue::Null)), QByteArray("null"));
    EXPECT_EQ(cvl::json::decode<QString>(QByteArray(R"("x")")), QStringLiteral("x"));
}

TEST(JsonDecoder, DecodesStringListsAndMaps)
{
    EXPECT_EQ(cvl::json::decode<QStringList>(QByteArray(R"(["a","b"])")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // One element of the wrong type fails the whole list; it is neither skipped nor converted to
    // text.
    EXPECT_THROW(cvl::json::decode<QStringList>(QByteArray(R"(["a",1])")), DecodingError);
    const auto map = cvl::json::decode<QMap<QString, qint64>>(QByteArray(R"({"x":1,"y":2})"));
    EXPECT_EQ(map.value(QStringLiteral("y")), 2);
    EXPECT_EQ(cvl::json::toBytes(cvl::json::encode(QStringList{QStringLiteral("a")})), QByteArray(R"(["a"])"));
}
