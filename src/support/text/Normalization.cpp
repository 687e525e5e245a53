#include "support/text/Normalization.h"

#include "support/text/UnicodeDetail.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace cvl::text {

namespace {

// ICU and Qt both hold UTF-16, so the texts pass across without conversion of their content.
icu::UnicodeString toIcu(QStringView text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

namespace detail {

QString caseFoldedNfd(QStringView text)
{
    // Folding a decomposed text and decomposing again gives the canonical caseless form: folding
    // can turn one precomposed letter into a letter plus a combining mark (U+0130 → i + U+0307).
    if (text.isEmpty())
        return QString();
    icu::UnicodeString folded = toIcu(text.toString().normalized(QString::NormalizationForm_D));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    return fromIcu(folded).normalized(QString::NormalizationForm_D);
}

bool isAscii(QStringView text) noexcept
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace detail

using detail::caseFoldedNfd;
using detail::isAscii;

QString nfc(QStringView text)
{
    return text.toString().normalized(QString::NormalizationForm_C);
}

bool equalNFC(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    // Text that is ASCII on both sides is already in NFC, so it differs for real.
    if (isAscii(a) && isAscii(b))
        return false;
    return nfc(a) == nfc(b);
}

QString foldCase(QStringView text)
{
    return caseFoldedNfd(text).normalized(QString::NormalizationForm_C);
}

QString foldCaseAndDiacritics(QStringView text)
{
    const QString decomposed = caseFoldedNfd(text);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar unit = decomposed[i];
        if (unit.isHighSurrogate() && i + 1 < decomposed.size() && decomposed[i + 1].isLowSurrogate()) {
            const char32_t c = QChar::surrogateToUcs4(unit, decomposed[i + 1]);
            if (u_charType(static_cast<UChar32>(c)) != U_NON_SPACING_MARK) {
                stripped.append(unit);
                stripped.append(decomposed[i + 1]);
            }
            ++i;
        } else if (u_charType(unit.unicode()) != U_NON_SPACING_MARK) {
            stripped.append(unit);
        }
    }
    return stripped.normalized(QString::NormalizationForm_C);
}

} // namespace cvl::text
