/*
 * Pins down the text side of matching song titles to folder names: how a raw title is reduced to a
 * comparable form, and how two reduced texts are then scored by shared words and shared character
 * pairs. Tables of literal inputs fix the expected forms and scores, while a randomized test
 * compares normalize with a slower reference that runs its whole rule list on each text. The
 * scoring tests pass text that is already in reduced form, so they do not depend on normalization.
 * The tests share no fixture, but the default locale is process-wide, so the test that changes it
 * has to put it back.
 */
#include "discovery/MatchingText.h"
#include "discovery/StemCandidateFinder.h"

#include "discovery/DiscoveryTestSupport.h"

#include <QLocale>
#include <QRegularExpression>

#include <random>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::StemCandidateFinder;

namespace {

struct NormalizeCase {
    QString input;
    // A null QString compares equal to an empty one, so rows that expect QString() accept either
    // as the result.
    QString expected;
};

TEST(TitleNormalization, ReducesTitlesAndNamesToTheirCanonicalForm)
{
    // By the rules listed in normalizeByEveryRule, the first row loses "(Live)" and
    // "[Multitracks]", then the leading "01 - ", then " - 68 bpm" and last " - bb". The key can go
    // only once the tempo behind it is gone, because the key rule is anchored to the end of the
    // text.
    const NormalizeCase cases[] = {
        { u"01 - River of Light (Live) [Multitracks] - Bb - 68 BPM"_s, u"river of light"_s },
        { u"I'm Standing (Acoustic) ft. A Friend"_s, u"i am standing"_s },
        { u"I\u2019m Standing"_s, u"i am standing"_s },
        { u"Im Here"_s, u"i am here"_s },
        { u"Don\u2019t Stop"_s, u"dont stop"_s },
        { u"Morning & Evening - Stems"_s, u"morning and evening"_s },
        { u"03_River of Light in G"_s, u"river of light"_s },
        { u"MT River of Light"_s, u"river of light"_s },
        { u"River of Light - 6/8"_s, u"river of light"_s },
        { u"River Of Light - E - 72"_s, u"river of light"_s },
        { u"128 BPM River of Light"_s, u"river of light"_s },
        { u"4/4 River of Light"_s, u"river of light"_s },
        { u"River of Light For MT"_s, u"river of light"_s },
        { u"River of Light Setlist Ready"_s, u"river of light"_s },
        { u"River of Light 120bpm"_s, u"river of light"_s },
        { u"River of Light \u2013 Bb"_s, u"river of light"_s },
        { u"River of Light feat. Someone Else"_s, u"river of light"_s },
        { u"River of Light Audio Files"_s, u"river of light"_s },
        // Each suffix rule runs once: only the last of several suffixes goes.
        { u"River of Light (Remix) Cover"_s, u"river of light"_s },
        { u"River of Light Remix Cover"_s, u"river of light remix"_s },
        { u"River of Light Tracks Stems"_s, u"river of light tracks"_s },
        { u"Café Dawn"_s, u"cafe dawn"_s },
        { u"  Wide \t Open\u00a0Spaces \n"_s, u"wide open spaces"_s },
        { u"(Live)"_s, QString() },
        { QString(), QString() },
        // Words that merely contain a rule's letters stay.
        { u"Timeless Mtn Stream"_s, u"timeless mtn stream"_s },
        { u"Left Behind"_s, u"left behind"_s },
        { u"Crafted"_s, u"crafted"_s },
        // A hyphen inside a name becomes a space only after the key and tempo rules looked at it.
        { u"Well-Known - Ab"_s, u"well known"_s },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StemCandidateFinder::normalize(c.input), c.expected) << c.input.toStdString();
    }
}

TEST(TitleNormalization, FoldsCaseInTheCurrentLocale)
{
    EXPECT_EQ(StemCandidateFinder::normalize(u"ISTANBUL NIGHTS"_s), u"istanbul nights"_s);
    // A default-constructed QLocale copies the current default, which is restored below so that
    // later tests in this process fold case as before. The checks in between are EXPECT, not
    // ASSERT, so a mismatch does not skip the restore.
    const QLocale pinned;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_EQ(StemCandidateFinder::normalize(u"ISTANBUL NIGHTS"_s), u"\u0131stanbul n\u0131ghts"_s);
    EXPECT_EQ(StemCandidateFinder::normalize(u"\u0130zmir"_s), u"izmir"_s);
    QLocale::setDefault(pinned);
}

// Normalisation as the rules read, every expression applied to every text; `normalize` skips
// expressions that cannot match, and must give the same result.
QString normalizeByEveryRule(const QString& text)
{
    // Each rule works on what the previous ones left, so the order is part of the result. In
    // "morning and evening - stems" the hyphen first becomes a space, and only then does the
    // suffix rule find white space directly before "stems" and remove both. The patterns are
    // written in lower case and rely on the text being folded beforehand.
    static const std::pair<QString, QString> rules[] = {
        { u"\\bi[\u2019']?m\\b|\\bim\\b"_s, u"i am"_s },
        { u"&"_s, u" and "_s },
        { u"[\u2019']"_s, QString() },
        { u"\\([^)]*\\)"_s, QString() },
        { u"\\[[^\\]]*\\]"_s, QString() },
        { u"^\\s*\\d+\\s*[-_.]\\s*"_s, QString() },
        { u"^\\s*\\d{2,3}(?:[.,]\\d{1,2})?\\s*bpm\\s+"_s, QString() },
        { u"^\\s*\\d+\\s*[-/]\\s*\\d+\\s+"_s, QString() },
        { u"^\\s*mt\\s+"_s, QString() },
        { u"\\b(?:feat|ft)\\.?\\s.*"_s, QString() },
        { u"\\s*[-\u2013]\\s*\\d+[-/]\\d+\\s*$"_s, QString() },
        { u"\\s*[-\u2013]?\\s*\\d+\\s*bpm\\s*$"_s, QString() },
        { u"\\s*[-\u2013]\\s*[a-g][b#]?\\s*[-\u2013]?\\s*\\d+\\s*$"_s, QString() },
        { u"\\s*[-\u2013]\\s*[a-g][b#]?\\s*$"_s, QString() },
        { u"\\s+in\\s+[a-g][b#]?\\s*$"_s, QString() },
        { u"[-_]"_s, u" "_s },
        { u"\\s+(?:phonicmind|for\\s+mt|mt|project|multitracks?|stems?|tracks?|audio\\s+files?|setlist\\s+ready)$"_s,
            QString() },
        { u"\\s+(?:cover|remix|remixxx)$"_s, QString() },
    };
    // Compiled once, since the random test calls this function thousands of times. The vector
    // keeps the order of the rules because the loop below looks up each replacement by the same
    // index.
    static const std::vector<QRegularExpression> compiled = [] {
        std::vector<QRegularExpression> made;
        for (const auto& rule : rules) {
            // The option lets \d match digits outside ASCII and \s match the no-break space; the
            // random texts contain both.
            made.emplace_back(rule.first, QRegularExpression::UseUnicodePropertiesOption);
        }
        return made;
    }();
    // Folding here and white-space collapsing at the end use the library's own helpers, so this
    // reference is independent only for the rules between them.
    QString current = cvl::discovery::foldForMatching(text);
    for (size_t i = 0; i < compiled.size(); ++i) {
        current.replace(compiled[i], rules[i].second);
    }
    return cvl::discovery::collapseWhiteSpace(current);
}

TEST(TitleNormalization, SkipsOnlyExpressionsThatCannotMatch)
{
    // Random texts built from the pieces the rules look for, in every order and at both ends.
    const QStringList pieces { u"i"_s, u"m"_s, u"im"_s, u"I'm"_s, u"i\u2019m"_s, u"&"_s, u"'"_s, u"("_s, u")"_s,
        u"["_s, u"]"_s, u"1"_s, u"12"_s, u"120"_s, u"72.5"_s, u"bpm"_s, u"BPM"_s, u"-"_s, u"\u2013"_s, u"_"_s, u"."_s,
        u"/"_s, u"4/4"_s, u"mt"_s, u"MT"_s, u"feat"_s, u"ft."_s, u"ft"_s, u"left"_s, u" "_s, u"\t"_s, u"\n"_s,
        u"\u00a0"_s, u"a"_s, u"b"_s, u"c#"_s, u"e"_s, u"g"_s, u"in"_s, u" in "_s, u"stems"_s, u"tracks"_s,
        u"multitrack"_s, u"audio files"_s, u"setlist ready"_s, u"for mt"_s, u"project"_s, u"phonicmind"_s,
        u"cover"_s, u"remix"_s, u"remixxx"_s, u"River"_s, u"Café"_s, u"\u0663"_s, u"\U0001D7CE"_s, u"x"_s };
    // The fixed seed and the plain modulo, instead of a standard distribution whose output may
    // differ between libraries, give the same texts on each run.
    std::mt19937 random(17);
    int differing = 0;
    for (int n = 0; n < 20000; ++n) {
        QString text;
        // The length is drawn once, in the loop's initializer, and gives one to nine pieces.
        for (int length = 1 + int(random() % 9); length > 0; --length) {
            text += pieces[qsizetype(random() % std::uint32_t(pieces.size()))];
        }
        const QString expected = normalizeByEveryRule(text);
        // The increment runs for each mismatch, but only the first five are printed; the check
        // after the loop still sees the full count.
        if (StemCandidateFinder::normalize(text) != expected && ++differing <= 5) {
            ADD_FAILURE() << text.toStdString() << " gives " << StemCandidateFinder::normalize(text).toStdString()
                          << ", every rule gives " << expected.toStdString();
        }
    }
    EXPECT_EQ(differing, 0);
}

struct SimilarityCase {
    QString title;
    QString candidate;
    double jaccard;
    double dice;
    double similarity;
};

TEST(TitleSimilarity, ScoresWithJaccardDiceAndTheFloors)
{
    // Similarity is the larger of Jaccard and Dice, raised to a floor when the candidate contains
    // every title word: 0.72 for one distinct word, 0.8 in the three-word row. For "river of light
    // acoustic" as candidate, 3 of 4 words are shared (0.75), and 13 shared bigrams out of 13 and
    // 22 give 26/35, so the floor of 0.8 wins. Spaces take part in bigrams. Texts without bigrams
    // or words score 0 rather than dividing by zero.
    const SimilarityCase cases[] = {
        { u"river of light"_s, u"river of light"_s, 1.0, 1.0, 1.0 },
        { u"light"_s, u"river of light"_s, 1.0 / 3, 8.0 / 17, 0.72 },
        { u"river of light"_s, u"river of light acoustic"_s, 0.75, 26.0 / 35, 0.8 },
        { u"river of light"_s, u"river light"_s, 2.0 / 3, 20.0 / 23, 20.0 / 23 },
        { u"light"_s, u"lights"_s, 0.0, 8.0 / 9, 8.0 / 9 },
        { u"river of light"_s, u"ocean"_s, 0.0, 0.0, 0.0 },
        { u"a"_s, u"a"_s, 1.0, 0.0, 1.0 },
        // Repeated words count once: a one-word title takes the lower floor.
        { u"holy holy"_s, u"holy is the lamb"_s, 0.25, 0.4, 0.72 },
        { QString(), QString(), 0.0, 0.0, 0.0 },
        // The floors look at the title's words only.
        { u"river of light acoustic"_s, u"river of light"_s, 0.75, 26.0 / 35, 0.75 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " | " + c.candidate.toStdString());
        EXPECT_NEAR(StemCandidateFinder::wordJaccard(c.title, c.candidate), c.jaccard, 1e-12);
        EXPECT_NEAR(StemCandidateFinder::bigramDice(c.title, c.candidate), c.dice, 1e-12);
        EXPECT_NEAR(StemCandidateFinder::similarity(c.title, c.candidate), c.similarity, 1e-12);
    }
}

TEST(TitleSimilarity, BigramsArePairsOfUserPerceivedCharacters)
{
    // "abab" has three adjacent pairs, but the set keeps the repeated "ab" once.
    EXPECT_EQ(StemCandidateFinder::bigrams(u"abab"_s), (QSet<QString> { u"ab"_s, u"ba"_s }));
    EXPECT_TRUE(StemCandidateFinder::bigrams(u"a"_s).isEmpty());
    // A base letter with its combining mark, and a flag of two regional indicators, are one
    // character each.
    EXPECT_EQ(StemCandidateFinder::bigrams(u"e\u0301x"_s), (QSet<QString> { u"e\u0301x"_s }));
    EXPECT_EQ(StemCandidateFinder::bigrams(u"\U0001F1EB\U0001F1F7!"_s), (QSet<QString> { u"\U0001F1EB\U0001F1F7!"_s }));
}

TEST(MatchingText, OrdersByCodePointAndCountsCharacters)
{
    // U+FF21 sorts before U+1F600 by code point, after it by UTF-16 code unit.
    EXPECT_TRUE(cvl::discovery::codePointLess(u"\uFF21"_s, u"\U0001F600"_s));
    EXPECT_FALSE(cvl::discovery::codePointLess(u"b"_s, u"a"_s));
    EXPECT_EQ(cvl::discovery::graphemeCount(u"Cafe\u0301"_s), 4);
    // CR followed by LF forms a single grapheme cluster, so the four code units count as three
    // characters.
    EXPECT_EQ(cvl::discovery::graphemeCount(u"a\r\nb"_s), 3);
}

} // namespace
