/*
 * Fills printf-style placeholders from a list of variants in one pass over the format. A
 * placeholder that is unknown, cut off or without an argument is copied to the output as written,
 * so a faulty text stays visible instead of failing.
 */
#include "services/LocalizedFormat.h"

using namespace Qt::Literals::StringLiterals;

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads a run of digits at `pos`; -1 when there is none.
int readNumber(const QString& text, qsizetype& pos)
{
    if (pos >= text.size() || !isDigit(text[pos])) {
        return -1;
    }
    int value = 0;
    // The limit keeps the value below 1000000, so the int cannot overflow. Of "1234567" it reads
    // 123456 and leaves the "7" unread.
    while (pos < text.size() && isDigit(text[pos]) && value < 100000) {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
    }
    return value;
}

} // namespace

QString formatLocalized(const QString& format, const QLocale& locale, const QVariantList& arguments)
{
    QString out;
    out.reserve(format.size());
    qsizetype nextArgument = 0;
    qsizetype pos = 0;
    while (pos < format.size()) {
        const QChar c = format[pos];
        if (c != u'%') {
            out += c;
            ++pos;
            continue;
        }
        const qsizetype start = pos;
        ++pos;
        if (pos < format.size() && format[pos] == u'%') {
            out += u'%';
            ++pos;
            continue;
        }
        // Optional position: digits followed by "$".
        qsizetype argumentIndex = -1;
        {
            // Probes on a copy of the position, because digits without a "$" are no argument
            // position. "%5d" therefore stops at the unknown conversion "5" and comes out
            // unchanged.
            qsizetype probe = pos;
            const int position = readNumber(format, probe);
            if (position > 0 && probe < format.size() && format[probe] == u'$') {
                argumentIndex = position - 1;
                pos = probe + 1;
            }
        }
        // Optional precision (for %f).
        int precision = -1;
        if (pos < format.size() && format[pos] == u'.') {
            ++pos;
            precision = std::max(0, readNumber(format, pos));
        }
        // Length modifiers.
        while (pos < format.size() && (format[pos] == u'l' || format[pos] == u'q')) {
            ++pos;
        }
        if (pos >= format.size()) {
            out += QStringView(format).mid(start);
            break;
        }
        const QChar conversion = format[pos];
        ++pos;
        const bool known = conversion == u'@' || conversion == u'd' || conversion == u'i' || conversion == u'u'
            || conversion == u'f';
        // Only known placeholders without a position advance the counter: in "%2$@ %@" the second
        // one still takes the first argument.
        if (argumentIndex < 0 && known) {
            argumentIndex = nextArgument++;
        }
        if (!known || argumentIndex >= arguments.size()) {
            out += QStringView(format).mid(start, pos - start);
            continue;
        }
        const QVariant& argument = arguments.at(argumentIndex);
        if (conversion == u'@') {
            out += argument.toString();
        } else if (conversion == u'f') {
            // The locale chooses the decimal sign, but grouping is turned off: 1234.5 with "%.1f"
            // gives "1234,5" in Spanish. Without a precision six decimals are written, as in
            // printf.
            QLocale numbers = locale;
            numbers.setNumberOptions(QLocale::OmitGroupSeparator);
            out += numbers.toString(argument.toDouble(), 'f', precision < 0 ? 6 : precision);
        } else if (conversion == u'u') {
            out += QString::number(argument.toULongLong());
        } else {
            out += QString::number(argument.toLongLong());
        }
    }
    return out;
}
