/*
 * Flattens text to a single line, trims it and cuts it, in that order, so blanks that replace
 * control characters at the ends are trimmed too and do not count against the limit.
 */
#include "support/text/PlainNotice.h"

#include "support/text/Trim.h"

namespace cvl::text {

QString plainNotice(const QString& text, qsizetype maxLength)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        const auto category = c.category();
        const bool control = category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
        cleaned.append(control ? u' ' : c);
    }
    cleaned = trimmed(cleaned);
    if (cleaned.size() > maxLength) {
        // One place is kept for the ellipsis: a limit of 300 leaves at most 299 units of text.
        qsizetype cut = maxLength - 1;
        if (cleaned.at(cut - 1).isHighSurrogate()) {
            --cut;
        }
        cleaned = trimmed(QStringView(cleaned).left(cut)) + u'…';
    }
    return cleaned;
}

} // namespace cvl::text
