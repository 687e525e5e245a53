// Title normalisation and similarity of the stem candidate finder.

#include "discovery/MatchingText.h"
#include "discovery/StemCandidateFinder.h"
#include "discovery/TitleSimilarity.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace cvl {

namespace discovery {

// The union is left + right - common, so 2 and 3 words with 2 shared give 2 / 3. Two empty sets
// score 0, not 1, which also avoids a division by zero.
double jaccardOf(const SetOverlap& words)
{
    const qsizetype unionSize = words.left + words.right - words.common;
    return unionSize == 0 ? 0.0 : double(words.common) / double(unionSize);
}

// Twice the shared pairs over the sum of both set sizes: 4 and 6 pairs with 3 shared give 6 / 10 =
// 0.6.
double diceOf(const SetOverlap& bigrams)
{
    const qsizetype total = bigrams.left + bigrams.right;
    return total == 0 ? 0.0 : 2.0 * double(bigrams.common) / double(total);
}

// Takes the better of the two scores, then lifts it to a floor when the candidate holds every
// title word: 0.72 for a one-word title, 0.8 for a longer one. The floor looks at the left side
// only, so swapping title and candidate can change the score.
double similarityOf(const SetOverlap& words, const SetOverlap& bigrams)
{
    const double jaccard = jaccardOf(words);
    const double dice = diceOf(bigrams);
    const double best = dice >= jaccard ? dice : jaccard;
    // Without the test for zero, an empty title would count as fully contained (0 == 0) and get
    // the 0.8 floor.
    const bool titleWordsAllInCandidate = words.left > 0 && words.common == words.left;
    if (words.left == 1 && titleWordsAllInCandidate) {
        return std::max(best, 0.72);
    }
    if (titleWordsAllInCandidate) {
        return std::max(best, 0.8);
    }
    return best;
}

// The views point into the given text, which must outlive the result.
std::vector<QStringView> distinctWords(QStringView normalized)
{
    std::vector<QStringView> words;
    for (QStringView word : normalized.tokenize(u' ', Qt::SkipEmptyParts)) {
        if (std::find(words.begin(), words.end(), word) == words.end()) {
            words.push_back(word);
        }
    }
    return words;
}

} // namespace discovery

namespace {

// Cheap tests that are false only when a rewrite's pattern cannot match the current text. They
// look for what every match must contain (a character, a word at the start or at the end), so
// most names skip most expressions; a test that cannot tell says yes and the expression decides.

bool isAsciiWordChar(QChar c)
{
    // Letters and numbers of any script count, in line with how \b behaves in expressions compiled
    // with UseUnicodePropertiesOption.
    return c.isLetterOrNumber() || c == u'_';
}

QStringView withoutTrailingSpace(QStringView text)
{
    while (!text.isEmpty() && text.back().isSpace()) {
        text.chop(1);
    }
    return text;
}

QStringView withoutLeadingSpace(QStringView text)
{
    while (!text.isEmpty() && text.front().isSpace()) {
        text = text.mid(1);
    }
    return text;
}

// A digit outside the basic plane takes two QChars, and one half cannot be classified, so a
// surrogate answers yes and leaves the decision to the expression.
bool isDigitOrUnsure(QChar c)
{
    return c.isDigit() || c.isSurrogate();
}

bool startsWithDigit(QStringView text)
{
    const QStringView rest = withoutLeadingSpace(text);
    return !rest.isEmpty() && isDigitOrUnsure(rest.front());
}

bool endsWithDigit(QStringView text)
{
    const QStringView rest = withoutTrailingSpace(text);
    return !rest.isEmpty() && isDigitOrUnsure(rest.back());
}

// Ends with a key letter ("a" to "g"), possibly followed by "b" or "#".
bool endsWithKey(QStringView text)
{
    const QStringView rest = withoutTrailingSpace(text);
    if (rest.isEmpty()) {
        return false;
    }
    const auto isKeyLetter = [](QChar c) { return c >= u'a' && c <= u'g'; };
    // A flat needs no case of its own because "b" is itself a key letter: "eb" passes on its last
    // character, while "c#" needs the look at the letter before the sign.
    return isKeyLetter(rest.back()) || (rest.back() == u'#' && rest.size() >= 2 && isKeyLetter(rest[rest.size() - 2]));
}

bool endsWithAny(QStringView text, std::initializer_list<QStringView> words)
{
    const QStringView rest = withoutTrailingSpace(text);
    return std::any_of(words.begin(), words.end(), [rest](QStringView word) { return rest.endsWith(word); });
}

bool containsDash(QStringView text)
{
    return text.contains(u'-') || text.contains(u'\u2013');
}

// Whether `word` occurs where a word boundary can stand before it.
bool hasWordStart(QStringView text, QStringView word)
{
    // Goes on after an occurrence inside a word: in "swim im" the first "im" follows a "w" and is
    // passed over, the second follows a space and gives true.
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        if (at == 0 || !isAsciiWordChar(text[at - 1])) {
            return true;
        }
    }
    return false;
}

// One ordered rewrite: an expression, or a plain replacement of single characters where the
// expression is nothing more than a set of characters.
struct Rewrite {
    QString pattern;
    QString replacement;
    // Null means no test. Only the three entries that applyRewrite handles by itself have it.
    bool (*mayMatch)(QStringView text);
};

// Order matters, as each entry sees the text left by those before it. The endings that need a dash
// must go before dashes become spaces: "song - eb" becomes "song", but would keep "eb" if the dash
// were gone. "song cover stems" loses "stems" first, which brings "cover" to the end for the last
// entry.
const std::array<Rewrite, 18>& rewrites()
{
    static const std::array<Rewrite, 18> table { {
        { u"\\bi[\u2019']?m\\b|\\bim\\b"_s, u"i am"_s,
            [](QStringView t) { return hasWordStart(t, u"im") || hasWordStart(t, u"i'm") || hasWordStart(t, u"i\u2019m"); } },
        { u"&"_s, u" and "_s, nullptr },
        { u"[\u2019']"_s, QString(), nullptr },
        { u"\\([^)]*\\)"_s, QString(), [](QStringView t) { return t.contains(u'(') && t.contains(u')'); } },
        { u"\\[[^\\]]*\\]"_s, QString(), [](QStringView t) { return t.contains(u'[') && t.contains(u']'); } },
        { u"^\\s*\\d+\\s*[-_.]\\s*"_s, QString(), startsWithDigit },
        { u"^\\s*\\d{2,3}(?:[.,]\\d{1,2})?\\s*bpm\\s+"_s, QString(),
            [](QStringView t) { return startsWithDigit(t) && t.contains(u"bpm"); } },
        { u"^\\s*\\d+\\s*[-/]\\s*\\d+\\s+"_s, QString(), startsWithDigit },
        { u"^\\s*mt\\s+"_s, QString(), [](QStringView t) { return withoutLeadingSpace(t).startsWith(u"mt"); } },
        { u"\\b(?:feat|ft)\\.?\\s.*"_s, QString(), [](QStringView t) { return hasWordStart(t, u"ft") || hasWordStart(t, u"feat"); } },
        { u"\\s*[-\u2013]\\s*\\d+[-/]\\d+\\s*$"_s, QString(), [](QStringView t) { return endsWithDigit(t) && containsDash(t); } },
        { u"\\s*[-\u2013]?\\s*\\d+\\s*bpm\\s*$"_s, QString(), [](QStringView t) { return endsWithAny(t, { u"bpm" }); } },
        { u"\\s*[-\u2013]\\s*[a-g][b#]?\\s*[-\u2013]?\\s*\\d+\\s*$"_s, QString(),
            [](QStringView t) { return endsWithDigit(t) && containsDash(t); } },
        { u"\\s*[-\u2013]\\s*[a-g][b#]?\\s*$"_s, QString(), [](QStringView t) { return endsWithKey(t) && containsDash(t); } },
        { u"\\s+in\\s+[a-g][b#]?\\s*$"_s, QString(), [](QStringView t) { return endsWithKey(t) && t.contains(u"in"); } },
        { u"[-_]"_s, u" "_s, nullptr },
        { u"\\s+(?:phonicmind|for\\s+mt|mt|project|multitracks?|stems?|tracks?|audio\\s+files?|setlist\\s+ready)$"_s,
            QString(),
            [](QStringView t) {
                // These are the endings of the pattern's alternatives: "for mt" is found by "mt",
                // "multitracks" by "tracks", "setlist ready" by "ready". A new alternative needs
                // its ending here too, or the expression is skipped for it.
                return endsWithAny(t, { u"phonicmind", u"mt", u"project", u"track", u"tracks", u"stem", u"stems",
                                          u"file", u"files", u"ready" });
            } },
        { u"\\s+(?:cover|remix|remixxx)$"_s, QString(), [](QStringView t) { return endsWithAny(t, { u"cover", u"remix", u"remixxx" }); } },
    } };
    return table;
}

// Compiled once per thread: each thread matches with expressions of its own.
const std::array<QRegularExpression, 18>& compiledRewrites()
{
    thread_local const std::array<QRegularExpression, 18> compiled = [] {
        std::array<QRegularExpression, 18> made;
        for (size_t i = 0; i < made.size(); ++i) {
            // Unicode properties make \d, \s and \b follow Unicode classes, as the QChar calls in
            // the tests do. With ASCII classes the two would disagree on other scripts.
            made[i] = QRegularExpression(rewrites()[i].pattern, QRegularExpression::UseUnicodePropertiesOption);
            // Compiles the pattern now instead of during the first matches.
            made[i].optimize();
        }
        return made;
    }();
    return compiled;
}

// Rewrites 2, 3 and 16 match single characters only, so they are done without an expression.
void applyRewrite(size_t index, QString& text)
{
    // The cases are zero-based positions in the rewrites() table, so inserting or moving an entry
    // there means renumbering them.
    switch (index) {
    case 1:
        if (text.contains(u'&')) {
            text.replace(u'&', u" and "_s);
        }
        return;
    case 2:
        text.remove(u'\'');
        text.remove(u'\u2019');
        return;
    case 15:
        text.replace(u'-', u' ');
        text.replace(u'_', u' ');
        return;
    default:
        break;
    }
    const Rewrite& rewrite = rewrites()[index];
    if (!rewrite.mayMatch || rewrite.mayMatch(text)) {
        text.replace(compiledRewrites()[index], rewrite.replacement);
    }
}

} // namespace

// Folds the text, runs the rewrites once each in table order, then collapses the gaps they leave.
// Once folded, "01 - i'm here (live) - 120 bpm" gains "i am", loses "(live)", then "01 - ", then
// the tempo with its dash, and ends as "i am here".
QString StemCandidateFinder::normalize(QString text)
{
    QString current = discovery::foldForMatching(text);
    for (size_t i = 0; i < rewrites().size(); ++i) {
        applyRewrite(i, current);
    }
    return discovery::collapseWhiteSpace(current);
}

// Pairs neighbouring grapheme clusters, spaces included, and keeps each pair once: "banana" gives
// "ba", "an" and "na". Text of fewer than two clusters gives an empty set.
QSet<QString> StemCandidateFinder::bigrams(QString text)
{
    QSet<QString> pairs;
    const auto clusters = discovery::graphemeClusters(text);
    // Written as i + 1 < size() because size() - 1 would wrap around for an empty list.
    for (size_t i = 0; i + 1 < clusters.size(); ++i) {
        pairs.insert(clusters[i].toString() + clusters[i + 1].toString());
    }
    return pairs;
}

namespace {

discovery::SetOverlap bigramOverlap(const QString& a, const QString& b)
{
    const QSet<QString> left = StemCandidateFinder::bigrams(a);
    const QSet<QString> right = StemCandidateFinder::bigrams(b);
    qsizetype common = 0;
    for (const QString& pair : left) {
        common += right.contains(pair) ? 1 : 0;
    }
    return { left.size(), right.size(), common };
}

discovery::SetOverlap wordOverlap(const QString& a, const QString& b)
{
    const auto left = discovery::distinctWords(a);
    const auto right = discovery::distinctWords(b);
    // Both lists hold distinct words, so each shared word is counted once and the count cannot
    // exceed either size.
    qsizetype common = 0;
    for (QStringView word : left) {
        common += std::find(right.begin(), right.end(), word) != right.end() ? 1 : 0;
    }
    return { qsizetype(left.size()), qsizetype(right.size()), common };
}

} // namespace

double StemCandidateFinder::wordJaccard(QString a, QString b)
{
    return discovery::jaccardOf(wordOverlap(a, b));
}

double StemCandidateFinder::bigramDice(QString a, QString b)
{
    return discovery::diceOf(bigramOverlap(a, b));
}

// Compares the strings as given, without normalising them. For "song" against "song loop" the
// words give 1 / 2 and the pairs 2 * 3 / (3 + 8) = 0.545, which the one-word floor lifts to 0.72;
// the other way round it stays at 0.545.
double StemCandidateFinder::similarity(QString title, QString candidate)
{
    return discovery::similarityOf(wordOverlap(title, candidate), bigramOverlap(title, candidate));
}

} // namespace cvl
