#include "support/text/PortableFileName.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::text {

namespace {

bool isAsciiDigit(char32_t c) noexcept
{
    return c >= u'0' && c <= u'9';
}

bool isSpaceLike(char32_t c) noexcept
{
    const auto category = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
    return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR
        || category == U_CONTROL_CHAR;
}

// Spaces and full stops off both ends (at the end, full stops only for a whole name); inner ones
// stay.
QString trimSpacesAndDots(const QString& text, NameEnd nameEnd)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'.')) {
        ++start;
    }
    while (end > start && (text[end - 1] == u' ' || (nameEnd == NameEnd::whole && text[end - 1] == u'.'))) {
        --end;
    }
    return text.mid(start, end - start);
}

// The stem Windows reads a device name from is the name up to its first full stop, without the
// spaces before that stop.
qsizetype reservedStemLength(const QString& name)
{
    static const QStringList reserved = [] {
        QStringList words { u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s };
        for (const QString& prefix : { u"COM"_s, u"LPT"_s }) {
            for (const QString& digit :
                { u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"\u00B9"_s,
                    u"\u00B2"_s, u"\u00B3"_s }) {
                words.append(prefix + digit);
            }
        }
        return words;
    }();
    qsizetype stemEnd = name.indexOf(u'.');
    if (stemEnd < 0) {
        stemEnd = name.size();
    }
    qsizetype wordEnd = stemEnd;
    while (wordEnd > 0 && name[wordEnd - 1] == u' ') {
        --wordEnd;
    }
    const QStringView word = QStringView(name).left(wordEnd);
    for (const QString& candidate : reserved) {
        if (word.compare(candidate, Qt::CaseInsensitive) == 0) {
            return wordEnd;
        }
    }
    return -1;
}

} // namespace

QString portableFileName(QStringView name, qsizetype maxCharacters, NameEnd nameEnd)
{
    const QList<uint> scalars = name.toString().normalized(QString::NormalizationForm_C).toUcs4();
    QString cleaned;
    cleaned.reserve(name.size());
    bool pendingSpace = false;
    for (qsizetype i = 0; i < scalars.size(); ++i) {
        const char32_t c = scalars[i];
        const bool betweenDigits
            = i > 0 && i + 1 < scalars.size() && isAsciiDigit(scalars[i - 1]) && isAsciiDigit(scalars[i + 1]);
        char32_t out = c;
        switch (c) {
        case u':':
            // RATIO reads as the colon of a time and every system and drive takes it.
            out = betweenDigits ? U'\u2236' : 0;
            break;
        case u'/':
        case u'\\':
            out = betweenDigits ? U'-' : 0;
            break;
        case u'<':
        case u'>':
        case u'"':
        case u'|':
        case u'?':
        case u'*':
            out = 0;
            break;
        default:
            if (isSpaceLike(c)) {
                pendingSpace = true;
                continue;
            }
            if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
                out = 0;
            }
            break;
        }
        if (out == 0) {
            continue;
        }
        if (pendingSpace && !cleaned.isEmpty()) {
            cleaned.append(u' ');
        }
        pendingSpace = false;
        cleaned.append(QString::fromUcs4(&out, 1));
    }
    cleaned = trimSpacesAndDots(cleaned, nameEnd);

    if (maxCharacters > 0) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, cleaned);
        qsizetype count = 0;
        while (finder.toNextBoundary() != -1) {
            if (++count == maxCharacters) {
                if (finder.position() < cleaned.size()) {
                    cleaned = trimSpacesAndDots(cleaned.left(finder.position()), nameEnd);
                }
                break;
            }
        }
    }

    if (const qsizetype stem = reservedStemLength(cleaned); stem >= 0) {
        cleaned.insert(stem, u'_');
    }
    return cleaned;
}

QString projectNameForFiles(const QString& name, qsizetype maxCharacters, qsizetype maxUtf8Bytes)
{
    QString timed = name;
    for (qsizetype i = 1; i + 1 < timed.size(); ++i) {
        if (timed[i] == u':' && timed[i - 1].isDigit() && timed[i + 1].isDigit()) {
            timed[i] = u'.';
        }
    }
    QString cleaned = portableFileName(timed, 0, NameEnd::whole);
    // A time's "a. m." or "p. m." as Spanish writes it keeps its last full stop ("9.00 a. m." would
    // read as a word cut short without it): a name is always followed by " Project", ".als" or " 2".
    // Only a one-letter abbreviation's: a run of full stops, or one after a word, still goes.
    const QString ending = portableFileName(timed, 0, NameEnd::followedBySuffix);
    const qsizetype size = ending.size();
    if (size == cleaned.size() + 1 && ending.startsWith(cleaned) && ending.endsWith(u'.') && size >= 2
        && ending[size - 2].isLetter() && (size == 2 || ending[size - 3] == u' ' || ending[size - 3] == u'.')) {
        cleaned = ending;
    }
    // The end of the last whole character within both limits.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, cleaned);
    qsizetype count = 0;
    qsizetype bytes = 0;
    qsizetype limit = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        bytes += QStringView(cleaned).mid(limit, at - limit).toUtf8().size();
        if (++count > maxCharacters || (maxUtf8Bytes > 0 && bytes > maxUtf8Bytes)) {
            break;
        }
        limit = at;
    }
    if (limit >= cleaned.size()) {
        return cleaned;
    }
    // The cut falls inside the name: back to the last space within it, unless the cut already
    // ends a word.
    qsizetype cut = limit;
    if (cleaned[limit] != u' ') {
        const qsizetype space = cleaned.lastIndexOf(u' ', limit - 1);
        if (space > 0) {
            cut = space;
        }
    }
    return portableFileName(cleaned.left(cut), 0, NameEnd::whole);
}

QString liveSetFileName(const QString& projectName)
{
    return (projectName.endsWith(u'.') ? projectName.chopped(1) : projectName) + u".als"_s;
}

} // namespace cvl::text
