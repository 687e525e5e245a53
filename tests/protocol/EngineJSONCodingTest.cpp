/*
 * Checks the JSON rules shared by the engine messages. Timestamps are read with or without a
 * fraction and with any UTC offset, and are written back in UTC with whole seconds.
 * EngineLooseJSONValue holds any JSON value by its type, without turning one type into another on
 * decoding. Its intValue is where numbers and numeric strings are turned into integers, giving no
 * value when that fails.
 */
#include "protocol/EngineJSONCoding.h"
#include "protocol/EngineLooseJSONValue.h"

#include "ProtocolTestSupport.h"

#include <limits>

using namespace Qt::Literals::StringLiterals;
using cvl::json::DecodingError;
using Loose = EngineLooseJSONValue;

namespace {

// Puts a timestamp under a key, so that the decoder has a type to build and errors carry a path,
// here "at".
struct Dated {
    QDateTime at;
    static Dated fromJson(const cvl::json::Value& v) { return { decodeEngineTimestamp(v.toObject().at(u"at"_s)) }; }
};

} // namespace

TEST(EngineTimestamp, AcceptsInternetDateTimeWithOrWithoutFraction)
{
    const QDateTime expected(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    struct Case {
        const char* json;
        QDateTime expected;
    };
    // The offset is applied before comparing: 12:00 at +02:00 is 10:00 UTC. A fraction may have
    // one digit or three, so .5 means 500 ms and .250 means 250 ms.
    const Case cases[] = {
        { R"({"at":"2024-05-01T10:00:00Z"})", expected },
        { R"({"at":"2024-05-01T10:00:00.250Z"})", expected.addMSecs(250) },
        { R"({"at":"2024-05-01T12:00:00+02:00"})", expected },
        { R"({"at":"2024-05-01T12:00:00.5+02:00"})", expected.addMSecs(500) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engineJSONDecoder.decode<Dated>(c.json).at, c.expected) << c.json;
    }
}

TEST(EngineTimestamp, RefusesOtherTextsWithTheTextInTheError)
{
    // A date alone, a time without a zone, an empty text and a blank in place of the T are all
    // refused, and the message repeats the text as it was given.
    for (const char* text : { "2024-05-01", "2024-05-01T10:00:00", "", "2024-05-01 10:00" }) {
        const QByteArray json = R"({"at":")" + QByteArray(text) + R"("})";
        const DecodingError error = cvl::test::decodeFailure<Dated>(json);
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << text;
        EXPECT_EQ(error.debugDescription(), u"Unsupported engine timestamp: "_s + QString::fromUtf8(text));
        EXPECT_EQ(error.pathString(), u"at"_s);
    }
    // A number fails on its type before any parsing, hence a different kind of error than for
    // unreadable text.
    EXPECT_EQ(cvl::test::decodeFailure<Dated>(R"({"at":1714557600})").kind(), DecodingError::Kind::typeMismatch);
}

TEST(EngineJSONEncoder, WritesDatesInUtcWholeSeconds)
{
    // 12:00:00.750 at two hours ahead becomes 10:00:00Z: the fraction is cut off, not rounded up
    // to the next second.
    const QDateTime withFraction(QDate(2024, 5, 1), QTime(12, 0, 0, 750), Qt::OffsetFromUTC, 2 * 3600);
    EXPECT_EQ(engineJSONEncoder.encode(withFraction), QByteArray(R"("2024-05-01T10:00:00Z")"));
}

TEST(EngineLooseJSONValue, DecodesByJsonTypeAlone)
{
    // The boolean, the number 1 and the string "1" must stay three different values.
    EXPECT_EQ(cvl::test::decodeText<Loose>("true"), Loose::boolean(true));
    EXPECT_EQ(cvl::test::decodeText<Loose>("1"), Loose::number(1.0));
    EXPECT_EQ(cvl::test::decodeText<Loose>(R"("1")"), Loose::string(u"1"_s));
    EXPECT_EQ(cvl::test::decodeText<Loose>("null"), Loose::null());
    EXPECT_EQ(cvl::test::decodeText<Loose>(R"([1,"a",null])"),
        Loose::array({ Loose::number(1), Loose::string(u"a"_s), Loose::null() }));
    EXPECT_EQ(cvl::test::decodeText<Loose>("{}"), Loose::object({}));
}

TEST(EngineLooseJSONValue, RoundTripsStructureAndComparesMembersWithoutOrder)
{
    const QByteArray json = R"({"a":[1,2.5,null,{"b":"x"}],"c":null,"d":false})";
    const Loose value = engineJSONDecoder.decode<Loose>(json);
    // Compares bytes, so it also shows that 1 is written without a decimal point and that null
    // members are kept.
    EXPECT_EQ(engineJSONEncoder.encode(value), json);
    EXPECT_EQ(value, engineJSONDecoder.decode<Loose>(R"({"d":false,"c":null,"a":[1,2.5,null,{"b":"x"}]})"));
    EXPECT_NE(Loose::number(1), Loose::string(u"1"_s));
    EXPECT_NE(Loose::number(1), Loose::boolean(true));
    // Members of an object compare without order, but the elements of an array do not.
    EXPECT_NE(
        Loose::array({ Loose::number(1), Loose::number(2) }), Loose::array({ Loose::number(2), Loose::number(1) }));
}

TEST(EngineLooseJSONValue, IntValue)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Loose value;
        std::optional<qint64> expected;
    };
    // A string has to be an integer from end to end, with an optional sign: a blank, a decimal
    // point or an exponent gives no value. A number is cut towards zero, so 41.99 gives 41 and
    // -2.9 gives -2. The range is that of qint64: -9223372036854775808 just fits, while
    // 9223372036854775808 is one too many and 1e19 is beyond it too. Booleans, null, objects and
    // arrays have no integer value, even an array holding a single number.
    const Case cases[] = {
        { Loose::string(u"42"_s), 42 },
        { Loose::string(u"+7"_s), 7 },
        { Loose::string(u"-0"_s), 0 },
        { Loose::string(u"-9223372036854775808"_s), std::numeric_limits<qint64>::min() },
        { Loose::string(u"9223372036854775808"_s), std::nullopt },
        { Loose::string(u" 42"_s), std::nullopt },
        { Loose::string(u"4.2"_s), std::nullopt },
        { Loose::string(u"1e3"_s), std::nullopt },
        { Loose::string(u""_s), std::nullopt },
        { Loose::string(u"-"_s), std::nullopt },
        { Loose::number(41.99), 41 },
        { Loose::number(-2.9), -2 },
        { Loose::number(std::numeric_limits<double>::quiet_NaN()), std::nullopt },
        { Loose::number(inf), std::nullopt },
        { Loose::number(-inf), std::nullopt },
        { Loose::number(1e19), std::nullopt },
        { Loose::number(-9223372036854775808.0), std::numeric_limits<qint64>::min() },
        { Loose::boolean(true), std::nullopt },
        { Loose::null(), std::nullopt },
        { Loose::object({}), std::nullopt },
        { Loose::array({ Loose::number(1) }), std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.intValue(), c.expected);
    }
}
