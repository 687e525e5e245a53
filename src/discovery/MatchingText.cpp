#include "discovery/MatchingText.h"

#include "support/text/Trim.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <memory>

namespace cvl::discovery {

namespace {

bool isAscii(QStringView text) noexcept
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

// The Turkic languages dot their capital I differently; ICU has one switch for both of them.
bool usesTurkicCasing(const QLocale& locale)
{
    const QLocale::Language language = locale.language();
    return language == QLocale::Turkish || language == QLocale::Azerbaijani;
}

QString foldAscii(QStringView text, bool turkic)
{
    QString folded(text.size(), Qt::Uninitialized);
    QChar* out = folded.data();
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= u'A' && unit <= u'Z') {
            *out++ = (turkic && unit == u'I') ? QChar(0x0131) : QChar(char16_t(unit + 32));
        } else {
            *out++ = c;
        }
    }
    return folded;
}

} // namespace

QString foldForMatching(QStringView text, const QLocale& locale)
{
    const bool turkic = usesTurkicCasing(locale);
    if (isAscii(text)) {
        return foldAscii(text, turkic);
    }
    // Folded as written (a Turkic fold maps U+0130 as one letter), then decomposed so that the
    // accents stand apart from their letters.
    icu::UnicodeString icu(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    icu.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    const QString folded = QString(reinterpret_cast<const QChar*>(icu.getBuffer()), icu.length())
                               .normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(folded.size());
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const QChar unit = folded[i];
        char32_t c = unit.unicode();
        qsizetype width = 1;
        if (unit.isHighSurrogate() && i + 1 < folded.size() && folded[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, folded[i + 1]);
            width = 2;
        }
        if (u_charType(UChar32(c)) != U_NON_SPACING_MARK) {
            stripped.append(folded.constData() + i, width);
        }
        i += width - 1;
    }
    stripped = stripped.normalized(QString::NormalizationForm_C);
    return turkic ? locale.toLower(stripped) : stripped.toLower();
}

QString foldForMatching(QStringView text)
{
    return foldForMatching(text, QLocale());
}

int compareCodePoints(QStringView a, QStringView b) noexcept
{
    return u_strCompare(reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
        reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()), true);
}

std::vector<QStringView> graphemeClusters(QStringView text)
{
    std::vector<QStringView> clusters;
    clusters.reserve(size_t(text.size()));
    if (isAscii(text)) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            // CR LF is the one ASCII pair that forms a single character.
            const qsizetype width = (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
            clusters.push_back(text.mid(i, width));
            i += width - 1;
        }
        return clusters;
    }
    // Creating a break iterator loads its rules; one per thread is kept for reuse.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!iterator) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            clusters.push_back(text.mid(i, 1));
        }
        return clusters;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status);
    iterator->setText(utext, status);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        clusters.push_back(text.mid(start, end - start));
    }
    // The iterator keeps its own clone of the text, so the source text can go.
    utext_close(utext);
    return clusters;
}

qsizetype graphemeCount(QStringView text)
{
    return qsizetype(graphemeClusters(text).size());
}

bool isWordSeparator(char32_t c) noexcept
{
    return cvl::text::isTrimSpace(c);
}

QString collapseWhiteSpace(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        char32_t c = unit.unicode();
        qsizetype width = 1;
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text[i + 1]);
            width = 2;
        }
        if (isWordSeparator(c)) {
            pendingSpace = !out.isEmpty();
        } else {
            if (pendingSpace) {
                out.append(u' ');
                pendingSpace = false;
            }
            out.append(text.mid(i, width));
        }
        i += width - 1;
    }
    return out;
}

} // namespace cvl::discovery
