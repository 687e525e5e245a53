/*
 * Checks the value type that holds arbitrary JSON: which kind each text decodes to, when two
 * values are equal, which values count as having content, and what can be encoded. Values are
 * either parsed from text or built with the type's own factories, and the two routes are compared
 * with each other.
 */
#include "protocol/templates/CTJSONValue.h"

#include "support/json/JsonEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

CTJSONValue parse(const char* json)
{
    return cvl::json::decode<CTJSONValue>(QByteArray(json));
}

} // namespace

// Whole numbers stay integers as long as they fit in 64 bits; 9223372036854775808 is one past the
// largest and becomes a floating point value. Quoted digits stay text.
TEST(CTJSONValue, DecodesEachCaseInOrder)
{
    struct Case {
        const char* json;
        CTJSONValue::Kind kind;
    };
    const Case cases[] = {
        { "null", CTJSONValue::Kind::null },
        { "true", CTJSONValue::Kind::boolean },
        { "0", CTJSONValue::Kind::integer },
        { "-9223372036854775808", CTJSONValue::Kind::integer },
        { "9223372036854775807", CTJSONValue::Kind::integer },
        { "9223372036854775808", CTJSONValue::Kind::floatingPoint },
        { "1.5", CTJSONValue::Kind::floatingPoint },
        { "\"1\"", CTJSONValue::Kind::string },
        { "[]", CTJSONValue::Kind::array },
        { "{}", CTJSONValue::Kind::object },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.json).kind(), c.kind) << c.json;
    }
    // The kind alone would not show rounding: a double cannot hold the upper limit exactly, so the
    // values are compared as well.
    EXPECT_EQ(parse("-9223372036854775808").intValue(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(parse("9223372036854775807").intValue(), std::numeric_limits<qint64>::max());
}

TEST(CTJSONValue, NestedValuesRoundTrip)
{
    // Written without spaces and with sorted keys, because the encoded bytes are compared with
    // this text directly.
    const QByteArray json = R"({"a":[1,2.5,"x",null,{"b":false}],"c":{}})";
    const CTJSONValue value = cvl::json::decode<CTJSONValue>(json);
    const CTJSONValue expected = CTJSONValue::object({
        { u"a"_s,
            CTJSONValue::array({ CTJSONValue::integer(1), CTJSONValue::floatingPoint(2.5), u"x"_s, CTJSONValue::null(),
                CTJSONValue::object({ { u"b"_s, CTJSONValue::boolean(false) } }) }) },
        { u"c"_s, CTJSONValue::object({}) },
    });
    EXPECT_EQ(value, expected);
    EXPECT_EQ(cvl::json::encodeToBytes(value), json);
    EXPECT_EQ(cvl::json::decode<CTJSONValue>(cvl::json::encodeToBytes(value)), value);
}

TEST(CTJSONValue, EqualityIsExactPerCase)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Kinds are compared before values, so 1 and 1.0 differ even though they are numerically
    // equal.
    EXPECT_NE(CTJSONValue::integer(1), CTJSONValue::floatingPoint(1.0));
    EXPECT_NE(CTJSONValue(u"1"_s), CTJSONValue::integer(1));
    // Floating point values follow the usual double comparison: NaN differs even from itself, and
    // 0.0 equals -0.0.
    EXPECT_NE(CTJSONValue::floatingPoint(nan), CTJSONValue::floatingPoint(nan));
    EXPECT_EQ(CTJSONValue::floatingPoint(0.0), CTJSONValue::floatingPoint(-0.0));
    EXPECT_EQ(CTJSONValue::null(), CTJSONValue::null());
    EXPECT_NE(CTJSONValue::array({ CTJSONValue::integer(1), CTJSONValue::integer(2) }),
        CTJSONValue::array({ CTJSONValue::integer(2), CTJSONValue::integer(1) }));
    // Member order of the text never matters.
    EXPECT_EQ(parse(R"({"a":1,"b":2})"), parse(R"({"b":2,"a":1})"));
    // A member holding null is still a member, so it is not the same as a missing one.
    EXPECT_NE(parse(R"({"a":1})"), parse(R"({"a":1,"b":null})"));
}

TEST(CTJSONValue, HasContent)
{
    struct Case {
        CTJSONValue value;
        bool expected;
    };
    // Null, an empty object and text made only of blanks, Unicode ones included, have no content.
    // The rest do: an empty array, 0 and false count, and so does an object whose only member is
    // null.
    const Case cases[] = {
        { CTJSONValue::null(), false },
        { CTJSONValue(u" \t\n\u2028\u00A0"_s), false },
        { CTJSONValue(u""_s), false },
        { CTJSONValue(u" x "_s), true },
        { CTJSONValue::object({}), false },
        { CTJSONValue::object({ { u"k"_s, CTJSONValue::null() } }), true },
        { CTJSONValue::array({}), true },
        { CTJSONValue::integer(0), true },
        { CTJSONValue::boolean(false), true },
        { CTJSONValue::floatingPoint(0.0), true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.hasContent(), c.expected) << cvl::json::toBytes(c.value.toJson()).constData();
    }
}

TEST(CTJSONValue, NonFiniteDoubleRefusesToEncode)
{
    // JSON cannot express infinity. Building the value is allowed, and the error comes only from
    // toJson.
    EXPECT_THROW(
        (void)CTJSONValue::floatingPoint(std::numeric_limits<double>::infinity()).toJson(), cvl::json::EncodingError);
}
