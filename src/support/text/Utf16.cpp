#include "support/text/Utf16.h"

namespace cvl::text {

namespace {

// The index of the first lone surrogate at or after `from`, or the size of the text.
qsizetype firstLoneSurrogate(QStringView text, qsizetype from) noexcept
{
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate()) {
            continue;
        }
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return i;
    }
    return text.size();
}

} // namespace

bool isWellFormedUtf16(QStringView text) noexcept
{
    return firstLoneSurrogate(text, 0) == text.size();
}

QString replacingInvalidUtf16(QString text)
{
    qsizetype i = firstLoneSurrogate(text, 0);
    while (i < text.size()) {
        text[i] = QChar::ReplacementCharacter;
        i = firstLoneSurrogate(text, i + 1);
    }
    return text;
}

} // namespace cvl::text
