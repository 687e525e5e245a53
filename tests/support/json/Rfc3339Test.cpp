/*
 * Checks the strict reading and writing of timestamps and UUIDs. Both parsers return an optional,
 * so malformed text yields an empty result and not an exception. Accepted timestamps are
 * normalised to UTC and must survive being written and parsed again. Through the JSON decoder, a
 * malformed UUID becomes a DecodingError instead.
 */
#include "support/json/JsonDecoder.h"
#include "support/json/Rfc3339.h"
#include "support/json/Uuid.h"

#include <gtest/gtest.h>

using cvl::json::FractionRule;
using cvl::json::parseRfc3339;

TEST(Rfc3339, AcceptsInternetDateTimes)
{
    struct Case {
        const char* text;
        qint64 msecsSinceEpoch;
    };
    // The offset is subtracted to reach UTC: 11:30 at +02:00 and 04:00 at -05:30 both mean 09:30.
    // Digits after the third do not count, so .123456789 gives 123 ms. The last two rows move one
    // minute inwards from the ends of years 9999 and 1, so their UTC years still have four digits.
    const Case cases[] = {
        {"2024-05-01T09:30:00Z", 1714555800000},
        {"2024-05-01T09:30:00.250Z", 1714555800250},
        {"2024-05-01T09:30:00.123456789Z", 1714555800123},
        {"2024-05-01T11:30:00+02:00", 1714555800000},
        {"2024-05-01T04:00:00.5-05:30", 1714555800500},
        {"2024-02-29T00:00:00Z", 1709164800000},
        {"9999-12-31T23:59:59+00:01", 253402300739000},
        {"0001-01-01T00:00:00-00:01", -62135596740000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = parseRfc3339(QString::fromUtf8(c.text));
        // ASSERT ends the test here, since the following lines dereference the optional.
        ASSERT_TRUE(date.has_value());
        EXPECT_EQ(date->toMSecsSinceEpoch(), c.msecsSinceEpoch);
        EXPECT_EQ(date->timeSpec(), Qt::UTC);
        // What is read can be written and read back.
        EXPECT_EQ(parseRfc3339(cvl::json::formatRfc3339UtcMilliseconds(*date)), date);
    }
}

TEST(Rfc3339, RejectsOtherForms)
{
    // Each string departs from the accepted form in one respect or names a moment that does not
    // exist. A missing offset, a lower-case t, an offset without its colon or a stray space is
    // enough. 2023 was no leap year, so February 29 fails, and hour 24 is not read as the next
    // midnight.
    const char* rejected[] = {
        "",
        "2024-05-01",
        "2024-05-01T09:30:00",
        "2024-05-01 09:30:00Z",
        "2024-05-01t09:30:00Z",
        "2024-05-01T09:30Z",
        "2024-05-01T09:30:00+0200",
        "2024-05-01T09:30:00.Z",
        "2024-13-01T09:30:00Z",
        "2023-02-29T09:30:00Z",
        "2024-05-01T24:00:00Z",
        "2024-05-01T09:30:00Z ",
        " 2024-05-01T09:30:00Z",
        "20240501T093000Z",
        // Valid forms whose instant lies in UTC year 10000 or 0, which no writer prints back.
        "9999-12-31T23:59:59-00:01",
        "0001-01-01T00:00:00+00:01",
    };
    for (const char* text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseRfc3339(QString::fromUtf8(text)).has_value());
    }
}

TEST(Rfc3339, FractionRuleSeparatesTheTwoForms)
{
    const QString with = QStringLiteral("2024-05-01T09:30:00.1Z");
    const QString without = QStringLiteral("2024-05-01T09:30:00Z");
    // The fraction rule narrows what is taken. The table of accepted forms passes no rule and
    // reads texts both with and without a fraction.
    EXPECT_TRUE(parseRfc3339(with, FractionRule::required));
    EXPECT_FALSE(parseRfc3339(without, FractionRule::required));
    EXPECT_TRUE(parseRfc3339(without, FractionRule::forbidden));
    EXPECT_FALSE(parseRfc3339(with, FractionRule::forbidden));
}

TEST(Rfc3339, WritesUtcWholeSeconds)
{
    const QDateTime date = *parseRfc3339(u"2024-05-01T11:30:59.987+02:00");
    // The fraction is cut off, not rounded: 59.987 seconds stays 59 and does not carry into
    // 09:31:00.
    EXPECT_EQ(cvl::json::formatRfc3339Utc(date), QStringLiteral("2024-05-01T09:30:59Z"));
    EXPECT_EQ(cvl::json::formatRfc3339UtcMilliseconds(date), QStringLiteral("2024-05-01T09:30:59.987Z"));
}

TEST(Uuid, WritesUpperCaseAndParsesStrictly)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    // Writing gives upper case whatever the input had, while parsing takes either case and yields
    // the same QUuid.
    EXPECT_EQ(cvl::json::uuidString(uuid), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(cvl::json::parseUuid(u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), uuid);
    EXPECT_EQ(cvl::json::parseUuid(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), uuid);
    // Braces, missing hyphens, a digit too few, a letter outside a to f and a wrong separator are
    // each refused. The braced form is the one QUuid::toString writes by default, so its output
    // cannot be passed to this parser unchanged.
    const char* rejected[] = {"{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}", "e621e1f8c36c495a93fc0c247a3e6e5f",
                              "e621e1f8-c36c-495a-93fc-0c247a3e6e5", "g621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                              "e621e1f8-c36c-495a-93fc_0c247a3e6e5f", ""};
    for (const char* text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(cvl::json::parseUuid(QString::fromUtf8(text)).has_value());
    }
    EXPECT_THROW(cvl::json::decode<QUuid>(QByteArray(R"("not-a-uuid")")), cvl::json::DecodingError);
}
