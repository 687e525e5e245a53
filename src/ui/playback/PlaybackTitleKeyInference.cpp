/*
 * Guesses a song's title and key from the last component of a folder path. It first strips a
 * "stems" ending and trailing parentheses, then looks for a key after "key of", then after the
 * first hyphen. A candidate counts only if `isKey` accepts it; otherwise the whole remaining name
 * becomes the title. "My Song - Am stems" gives "My Song" and "Am".
 */
#include "ui/playback/PlaybackTitleKeyInference.h"

#include "ui/playback/PlaybackFormatting.h"

#include "support/text/Trim.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

bool isKey(const QString& candidate)
{
    // Case matters: "Am", "Bb" and "F#m" match, while "am" and "Amaj" do not.
    static const QRegularExpression pattern(u"^[A-G](?:b|#)?m?$"_s);
    return pattern.match(candidate).hasMatch();
}

QString trimChars(const QString& text, QStringView characters)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && characters.contains(text.at(begin))) {
        ++begin;
    }
    while (end > begin && characters.contains(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// The text up to the first white space or line break.
QString firstWord(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (cvl::text::isTrimSpace(text.at(i).unicode())) {
            return text.left(i);
        }
    }
    return text;
}

// Brackets off both ends, flat and sharp signs spelled the ASCII way.
QString cleanKeyCandidate(const QString& word)
{
    QString candidate = trimChars(word, u"()[]{}");
    candidate.replace(u'\u266D', u'b');
    candidate.replace(u'\u266F', u'#');
    return cvl::text::trimmed(candidate);
}

} // namespace

InferredTitleAndKey inferTitleAndKey(const QString& folderPath)
{
    const QString name = cvl::text::trimmed(PlaybackFormatting::lastPathComponent(cvl::text::trimmed(folderPath)));
    if (name.isEmpty()) {
        return {};
    }

    QString base = name;
    if (name.endsWith(u" stems"_s, Qt::CaseInsensitive)) {
        // Six characters cover the space and the word; the branch below takes five for a joined
        // name such as "SongStems".
        base = cvl::text::trimmed(name.left(name.size() - 6));
    } else if (name.toLower().endsWith(u"stems"_s)) {
        base = cvl::text::trimmed(name.left(name.size() - 5));
    }

    // A key in trailing parentheses goes before the key search.
    if (base.endsWith(u')') && base.contains(u'(')) {
        // Cuts at the last opening parenthesis only, so "Song (Live) (Am)" becomes "Song (Live)".
        base = cvl::text::trimmed(base.left(base.lastIndexOf(u'(')));
    }

    // In "Blue Sky - Key of Bbm" the phrase starts at 11; the text from 17 on gives "Bbm", and the
    // part before it loses its hyphen and spaces. If no key follows, the hyphen search below still
    // runs.
    const qsizetype keyOf = base.indexOf(u"key of"_s, 0, Qt::CaseInsensitive);
    if (keyOf >= 0) {
        const QString candidate = cleanKeyCandidate(firstWord(cvl::text::trimmed(base.mid(keyOf + 6))));
        if (isKey(candidate)) {
            const QString title = trimChars(base.left(keyOf), u" -_");
            return { title.isEmpty() ? std::nullopt : std::optional<QString>(title), candidate };
        }
    }

    const QStringList parts = base.split(u'-');
    if (parts.size() < 2) {
        return { base, std::nullopt };
    }
    // Only the part after the first hyphen is tried: "A-Ha - Song - Am" tests "Ha", finds no key
    // and keeps the whole name as title.
    const QString candidate = cleanKeyCandidate(firstWord(cvl::text::trimmed(parts.at(1))));
    if (isKey(candidate)) {
        const QString title = cvl::text::trimmed(parts.at(0));
        return { title.isEmpty() ? std::nullopt : std::optional<QString>(title), candidate };
    }
    return { base, std::nullopt };
}
