#include "protocol/SectionWords.h"

#include "support/text/Normalization.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

using K = SectionKind;

// English words a band anywhere uses as they stand.
std::vector<SectionWord> withLoanWords(std::vector<SectionWord> words)
{
    for (const SectionWord& loan : { SectionWord { K::tag, u"Tag"_s, false, false, true },
             SectionWord { K::vamp, u"Vamp"_s, false, false, true },
             SectionWord { K::outro, u"Outro"_s, false, false, true } }) {
        words.push_back(loan);
    }
    return words;
}

const std::vector<SectionWord> english {
    { K::intro, u"Intro"_s },
    { K::verse, u"Verse"_s, true },
    { K::preChorus, u"Pre-Chorus"_s },
    { K::preChorus, u"Pre"_s, false, true },
    { K::chorus, u"Chorus"_s },
    { K::bridge, u"Bridge"_s },
    { K::interlude, u"Interlude"_s },
    { K::instrumental, u"Instrumental"_s },
    { K::refrain, u"Refrain"_s },
    { K::ending, u"Ending"_s },
    { K::tag, u"Tag"_s },
    { K::vamp, u"Vamp"_s },
    { K::turnaround, u"Turnaround"_s },
    { K::breakdown, u"Breakdown"_s },
    { K::outro, u"Outro"_s },
};

const std::vector<SectionWord> spanish = withLoanWords({
    { K::intro, u"Intro"_s },
    { K::verse, u"Verso"_s, true },
    { K::preChorus, u"Precoro"_s },
    { K::preChorus, u"Pre"_s, false, true },
    { K::chorus, u"Coro"_s },
    { K::chorus, u"Estribillo"_s },
    { K::bridge, u"Puente"_s },
    { K::interlude, u"Interludio"_s },
    { K::instrumental, u"Instrumental"_s },
    { K::ending, u"Final"_s },
});

const std::vector<SectionWord> portuguese = withLoanWords({
    { K::intro, u"Intro"_s },
    { K::verse, u"Verso"_s, true },
    { K::preChorus, u"Pré-refrão"_s },
    { K::preChorus, u"Pré"_s, false, true },
    { K::chorus, u"Refrão"_s },
    { K::chorus, u"Coro"_s },
    { K::bridge, u"Ponte"_s },
    { K::interlude, u"Interlúdio"_s },
    { K::instrumental, u"Instrumental"_s },
    { K::ending, u"Final"_s },
});

// A name's words, case and accents aside, a number run onto a word taken off ("verse2").
QStringList foldedWords(QStringView text)
{
    static const QRegularExpression separators(u"[^\\p{L}\\p{N}]+"_s);
    static const QRegularExpression trailingNumber(u"\\p{N}+$"_s);
    QStringList words = cvl::text::foldCaseAndDiacritics(text).split(separators, Qt::SkipEmptyParts);
    for (QString& word : words) {
        word.remove(trailingNumber);
    }
    return words;
}

} // namespace

QString sectionKindName(SectionKind kind)
{
    switch (kind) {
    case K::intro:
        return u"Intro"_s;
    case K::verse:
        return u"Verse"_s;
    case K::preChorus:
        return u"Pre-Chorus"_s;
    case K::chorus:
        return u"Chorus"_s;
    case K::bridge:
        return u"Bridge"_s;
    case K::interlude:
        return u"Interlude"_s;
    case K::instrumental:
        return u"Instrumental"_s;
    case K::refrain:
        return u"Refrain"_s;
    case K::ending:
        return u"Ending"_s;
    case K::tag:
        return u"Tag"_s;
    case K::vamp:
        return u"Vamp"_s;
    case K::turnaround:
        return u"Turnaround"_s;
    case K::breakdown:
        return u"Breakdown"_s;
    case K::outro:
        return u"Outro"_s;
    }
    return {};
}

const std::vector<SectionWord>& sectionWords(GuideLanguage language)
{
    switch (language) {
    case GuideLanguage::spanish:
        return spanish;
    case GuideLanguage::portuguese:
        return portuguese;
    case GuideLanguage::english:
        break;
    }
    return english;
}

QString sectionName(SectionKind kind, GuideLanguage language, int number)
{
    const std::vector<SectionWord>& words = sectionWords(language);
    const auto found = std::find_if(
        words.begin(), words.end(), [&](const SectionWord& word) { return word.kind == kind && !word.writtenOnly; });
    const QString name = found == words.end() ? sectionKindName(kind) : found->written;
    return number > 0 ? u"%1 %2"_s.arg(name).arg(number) : name;
}

std::optional<SectionKind> sectionKindOfName(QStringView name)
{
    // Each word of the table as its folded letters ("pre-chorus" as "prechorus"), with its kind; the
    // longest first, so that "Pre Chorus" is read whole.
    static const std::vector<std::pair<QString, SectionKind>> known = [] {
        std::vector<std::pair<QString, SectionKind>> all;
        for (const GuideLanguage language : allGuideLanguages()) {
            for (const SectionWord& word : sectionWords(language)) {
                all.emplace_back(foldedWords(word.written).join(QString()), word.kind);
            }
        }
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        return all;
    }();
    const QStringList words = foldedWords(name);
    if (words.isEmpty() || words.front().isEmpty()) {
        return std::nullopt;
    }
    for (const auto& [folded, kind] : known) {
        QString joined;
        for (const QString& word : words) {
            if (word.isEmpty() || joined.size() >= folded.size()) {
                break;
            }
            joined += word;
        }
        if (joined == folded) {
            return kind;
        }
    }
    return std::nullopt;
}
