#include "support/text/Trim.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::text {
namespace {

struct TrimCase {
    QString input;
    QString expected;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> { };

TEST_P(TrimTest, RemovesExactlyTheTrimSpacesAtBothEnds)
{
    const TrimCase& c = GetParam();
    EXPECT_EQ(trimmed(c.input), c.expected);
    EXPECT_EQ(isBlank(c.input), c.expected.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimTest,
    ::testing::Values(TrimCase { QString(), QString() }, TrimCase { u"x"_s, u"x"_s },
        TrimCase { u"\u00A0x\u2029"_s, u"x"_s }, TrimCase { u" \t\n\v\f\r\u0085\u2028\u2029x"_s, u"x"_s },
        // Every kind of space separator, from the plain space to IDEOGRAPHIC SPACE.
        TrimCase { u"\u1680\u2000\u2005\u200A\u202F\u205F\u3000a b\u3000 "_s, u"a b"_s },
        TrimCase { u"  a \u00A0 b  "_s, u"a \u00A0 b"_s }, TrimCase { u" \u00A0\t\u2028 "_s, QString() },
        // Format characters and other controls are not white space for this purpose, although
        // some look blank: ZERO WIDTH SPACE, ZERO WIDTH NO-BREAK SPACE, NUL, INFORMATION SEPARATORS.
        TrimCase { u"\u200Bx\uFEFF"_s, u"\u200Bx\uFEFF"_s },
        TrimCase { QString(QChar(u'\0')) + u" x"_s, QString(QChar(u'\0')) + u" x"_s },
        TrimCase { u"\u001Cx\u001F"_s, u"\u001Cx\u001F"_s },
        // A letter outside the BMP next to the spaces survives whole, as do lone surrogates.
        TrimCase { u" \U0001F600 "_s, u"\U0001F600"_s },
        TrimCase { QString(QChar(0xD800)) + u" "_s, QString(QChar(0xD800)) },
        TrimCase { u" "_s + QString(QChar(0xDC00)), QString(QChar(0xDC00)) }));

TEST(TrimSpace, ClassifiesCodePoints)
{
    for (const char32_t c : { U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
             U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000' }) {
        EXPECT_TRUE(isTrimSpace(c)) << std::hex << uint32_t(c);
    }
    for (const char32_t c : { U'x', U'\0', U'\u001C', U'\u00AD', U'\u180E', U'\u200B', U'\uFEFF', U'\U0001F600',
             char32_t(0xD800), char32_t(0x110000), char32_t(0xFFFFFFFF) }) {
        EXPECT_FALSE(isTrimSpace(c)) << std::hex << uint32_t(c);
    }
}

} // namespace
} // namespace cvl::text
