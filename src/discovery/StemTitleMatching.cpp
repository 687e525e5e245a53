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

double jaccardOf(const SetOverlap& words)
{
    const qsizetype unionSize = words.left + words.right - words.common;
    return unionSize == 0 ? 0.0 : double(words.common) / double(unionSize);
}

double diceOf(const SetOverlap& bigrams)
{
    const qsizetype total = bigrams.left + bigrams.right;
    return total == 0 ? 0.0 : 2.0 * double(bigrams.common) / double(total);
}

double similarityOf(const SetOverlap& words, const SetOverlap& bigrams)
{
    const double jaccard = jaccardOf(words);
    const double dice = diceOf(bigrams);
    const double best = dice >= jaccard ? dice : jaccard;
    const bool titleWordsAllInCandidate = words.left > 0 && words.common == words.left;
    if (words.left == 1 && titleWordsAllInCandidate) {
        return std::max(best, 0.72);
    }
    if (titleWordsAllInCandidate) {
        return std::max(best, 0.8);
    }
    return best;
}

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

bool containsDigit(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80 ? (c >= u'0' && c <= u'9') : c.isDigit()) {
            return true;
        }
    }
    // A digit outside the BMP is a surrogate pair; let the expressions decide those.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
}

bool containsAny(QStringView text, std::initializer_list<QStringView> needles)
{
    return std::any_of(needles.begin(), needles.end(), [text](QStringView needle) { return text.contains(needle); });
}

bool containsDash(QStringView text)
{
    return text.contains(u'-') || text.contains(u'\u2013');
}

// One ordered rewrite. `mayMatch` is a cheap test that is false only when the pattern cannot
// match the current text (it looks for characters every match must contain); it lets most names
// skip most expressions without changing any result.
struct Rewrite {
    QString pattern;
    QString replacement;
    bool needsDigit;
    bool (*mayMatch)(QStringView text);
};

const std::array<Rewrite, 18>& rewrites()
{
    static const std::array<Rewrite, 18> table { {
        { u"\\bi[\u2019']?m\\b|\\bim\\b"_s, u"i am"_s, false,
            [](QStringView t) { return containsAny(t, { u"im", u"i'm", u"i\u2019m" }); } },
        { u"&"_s, u" and "_s, false, [](QStringView t) { return t.contains(u'&'); } },
        { u"[\u2019']"_s, QString(), false, [](QStringView t) { return t.contains(u'\'') || t.contains(u'\u2019'); } },
        { u"\\([^)]*\\)"_s, QString(), false, [](QStringView t) { return t.contains(u'(') && t.contains(u')'); } },
        { u"\\[[^\\]]*\\]"_s, QString(), false, [](QStringView t) { return t.contains(u'[') && t.contains(u']'); } },
        { u"^\\s*\\d+\\s*[-_.]\\s*"_s, QString(), true, nullptr },
        { u"^\\s*\\d{2,3}(?:[.,]\\d{1,2})?\\s*bpm\\s+"_s, QString(), true, [](QStringView t) { return t.contains(u"bpm"); } },
        { u"^\\s*\\d+\\s*[-/]\\s*\\d+\\s+"_s, QString(), true, nullptr },
        { u"^\\s*mt\\s+"_s, QString(), false, [](QStringView t) { return t.contains(u"mt"); } },
        { u"\\b(?:feat|ft)\\.?\\s.*"_s, QString(), false, [](QStringView t) { return t.contains(u"ft") || t.contains(u"feat"); } },
        { u"\\s*[-\u2013]\\s*\\d+[-/]\\d+\\s*$"_s, QString(), true, containsDash },
        { u"\\s*[-\u2013]?\\s*\\d+\\s*bpm\\s*$"_s, QString(), true, [](QStringView t) { return t.contains(u"bpm"); } },
        { u"\\s*[-\u2013]\\s*[a-g][b#]?\\s*[-\u2013]?\\s*\\d+\\s*$"_s, QString(), true, containsDash },
        { u"\\s*[-\u2013]\\s*[a-g][b#]?\\s*$"_s, QString(), false, containsDash },
        { u"\\s+in\\s+[a-g][b#]?\\s*$"_s, QString(), false, [](QStringView t) { return t.contains(u"in"); } },
        { u"[-_]"_s, u" "_s, false, [](QStringView t) { return t.contains(u'-') || t.contains(u'_'); } },
        { u"\\s+(?:phonicmind|for\\s+mt|mt|project|multitracks?|stems?|tracks?|audio\\s+files?|setlist\\s+ready)$"_s,
            QString(), false,
            [](QStringView t) {
                return containsAny(t, { u"phonicmind", u"mt", u"project", u"stem", u"track", u"audio", u"setlist" });
            } },
        { u"\\s+(?:cover|remix|remixxx)$"_s, QString(), false,
            [](QStringView t) { return t.contains(u"cover") || t.contains(u"remix"); } },
    } };
    return table;
}

// Compiled once per thread: each thread matches with expressions of its own.
const std::array<QRegularExpression, 18>& compiledRewrites()
{
    thread_local const std::array<QRegularExpression, 18> compiled = [] {
        std::array<QRegularExpression, 18> made;
        for (size_t i = 0; i < made.size(); ++i) {
            made[i] = QRegularExpression(rewrites()[i].pattern, QRegularExpression::UseUnicodePropertiesOption);
            made[i].optimize();
        }
        return made;
    }();
    return compiled;
}

} // namespace

QString StemCandidateFinder::normalize(QString text)
{
    QString current = discovery::foldForMatching(text);
    const auto& table = rewrites();
    const auto& compiled = compiledRewrites();
    // Rewrites only ever take digits away, so one look before them is enough.
    const bool hasDigit = containsDigit(current);
    for (size_t i = 0; i < table.size(); ++i) {
        const Rewrite& rewrite = table[i];
        if ((rewrite.needsDigit && !hasDigit) || (rewrite.mayMatch && !rewrite.mayMatch(current))) {
            continue;
        }
        current.replace(compiled[i], rewrite.replacement);
    }
    return discovery::collapseWhiteSpace(current);
}

QSet<QString> StemCandidateFinder::bigrams(QString text)
{
    QSet<QString> pairs;
    const auto clusters = discovery::graphemeClusters(text);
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

double StemCandidateFinder::similarity(QString title, QString candidate)
{
    return discovery::similarityOf(wordOverlap(title, candidate), bigramOverlap(title, candidate));
}

} // namespace cvl
