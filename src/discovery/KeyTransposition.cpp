/*
 * Computes, per song title, how many semitones lead from a reference key to the key the song is
 * wanted in. The reference is read from the song's folder name by folderKey; plan songs can fall
 * back on their original key. Key text from songs and folders alike goes through keyNotation,
 * which reduces it to a spelling such as F# or Bb, and pitchClassByNote then decides whether that
 * is a key at all. Text that is not a key yields no shift rather than an error.
 */
#include "discovery/KeyTransposition.h"

#include "discovery/MatchingText.h"

#include "sources/SourcePath.h"

#include "support/text/Trim.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace cvl::KeyTransposition {

namespace {

QRegularExpression unicodeExpression(const QString& pattern,
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption)
{
    // With Unicode properties on, \b, \s and \d go by Unicode classes, so an accented letter
    // counts as part of a word.
    QRegularExpression expression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
    expression.optimize();
    return expression;
}

// Expressions are compiled once per thread, so no two threads ever match with the same object.
struct Expressions {
    QRegularExpression qualitySuffix = unicodeExpression(u"\\s*(major|minor|maj|min)\\s*$"_s,
        QRegularExpression::CaseInsensitiveOption);
    // Case-sensitive on purpose of the mark: "Am" loses its m, while "AM" is left as it is and
    // later fails the table lookup.
    QRegularExpression minorMark = unicodeExpression(u"^([A-Ga-g][#b\u266F\u266D]?)m$"_s);
    QRegularExpression bracketTag = unicodeExpression(u"\\[([A-Ga-g][#b\u266F\u266D]?m?)\\]"_s);
    QRegularExpression tempo = unicodeExpression(u"\\b\\d{2,3}(?:[.,]\\d{1,2})?\\s*BPM?\\b"_s,
        QRegularExpression::CaseInsensitiveOption);
    // A leading key letter must stand alone. A word boundary cannot be tested after "#" (both
    // sides are non-word characters), which would read "F# Live" as F; so the letter, with its
    // accidental and minor mark, must be followed by anything but a letter, digit or underscore.
    QRegularExpression leadingKey = unicodeExpression(u"^\\s*([A-Ga-g][#b\u266F\u266D]?m?)(?![\\p{L}\\p{Nd}_])"_s);
};

const Expressions& expressions()
{
    thread_local const Expressions compiled;
    return compiled;
}

// Steps shared by the pitch class and the canonical name: the key text in the table's notation,
// or none when it is a "no key" word or nothing is left.
std::optional<QString> keyNotation(QStringView key)
{
    QString s = cvl::text::trimmed(key);
    if (noKeyWords().contains(s.toLower())) {
        return std::nullopt;
    }
    // A slash chord is read by its chord, not its bass note.
    if (const qsizetype slash = s.indexOf(u'/'); slash >= 0) {
        s = cvl::text::trimmed(QStringView(s).left(slash));
    }
    // Major and minor are both dropped, since only the tonic matters for a shift: "A minor" and "A
    // major" both become A, pitch class 9.
    if (const auto quality = expressions().qualitySuffix.match(s); quality.hasMatch()) {
        s = cvl::text::trimmed(QStringView(s).left(quality.capturedStart()));
    }
    if (const auto minor = expressions().minorMark.match(s); minor.hasMatch()) {
        s = minor.captured(1);
    }
    s.replace(u'\u266F', u'#');
    s.replace(u'\u266D', u'b');
    // Text such as "/G" or a lone "minor" is used up by the steps above; front() below needs at
    // least one cluster.
    if (s.isEmpty()) {
        return std::nullopt;
    }
    const auto clusters = discovery::graphemeClusters(s);
    const qsizetype firstLength = clusters.front().size();
    // The table lookup is case-sensitive, so "bb" and "BB" must both come out as "Bb".
    return s.left(firstLength).toUpper() + QStringView(s).mid(firstLength).toString().toLower();
}

bool isFolderKeyTrimmed(QChar c)
{
    return cvl::text::isTrimSpace(c.unicode()) || c == u'[' || c == u']' || c == u'(' || c == u')' || c == u'{'
        || c == u'}';
}

// Lets a part such as "(Bb)" or "[Bb major]" be read as a key; brackets inside the text stay.
QString trimmedForFolderKey(QStringView part)
{
    qsizetype start = 0;
    qsizetype end = part.size();
    while (start < end && isFolderKeyTrimmed(part[start])) {
        ++start;
    }
    while (end > start && isFolderKeyTrimmed(part[end - 1])) {
        --end;
    }
    return part.mid(start, end - start).toString();
}

} // namespace

const QHash<QString, int>& pitchClassByNote()
{
    // Keys must be spelled the way keyNotation writes them: capital letter, then a plain # or b.
    // Enharmonic spellings share a number, so moving from C# to Db is no shift.
    static const QHash<QString, int> table {
        { u"C"_s, 0 }, { u"C#"_s, 1 }, { u"Db"_s, 1 }, { u"D"_s, 2 }, { u"D#"_s, 3 }, { u"Eb"_s, 3 },
        { u"E"_s, 4 }, { u"Fb"_s, 4 }, { u"F"_s, 5 }, { u"E#"_s, 5 }, { u"F#"_s, 6 }, { u"Gb"_s, 6 },
        { u"G"_s, 7 }, { u"G#"_s, 8 }, { u"Ab"_s, 8 }, { u"A"_s, 9 }, { u"A#"_s, 10 }, { u"Bb"_s, 10 },
        { u"B"_s, 11 }, { u"Cb"_s, 11 },
    };
    return table;
}

const QSet<QString>& noKeyWords()
{
    // Looked up with lower-cased text, so entries must be lower case.
    static const QSet<QString> words { u"original"_s, u"default"_s, u"none"_s, QString(), u"\u2014"_s, u"-"_s };
    return words;
}

std::optional<int> pitchClass(QStringView key)
{
    const auto notation = keyNotation(key);
    if (!notation) {
        return std::nullopt;
    }
    const auto found = pitchClassByNote().constFind(*notation);
    if (found == pitchClassByNote().constEnd()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<QString> canonicalKeyName(QStringView key)
{
    const auto notation = keyNotation(key);
    if (!notation || !pitchClassByNote().contains(*notation)) {
        return std::nullopt;
    }
    // The spelling is kept, not unified: Db stays Db although it has the pitch class of C#.
    return notation;
}

std::optional<QString> bracketedKey(QStringView text)
{
    QStringList tags;
    for (auto it = expressions().bracketTag.globalMatch(text); it.hasNext();) {
        tags.append(it.next().captured(1));
    }
    // The last tag that is a key wins: "Song [A] [Bb]" gives Bb.
    for (auto tag = tags.crbegin(); tag != tags.crend(); ++tag) {
        if (auto name = canonicalKeyName(*tag)) {
            return name;
        }
    }
    return std::nullopt;
}

std::optional<QString> folderKey(const std::optional<QString>& path)
{
    if (!path || cvl::text::isBlank(*path)) {
        return std::nullopt;
    }
    const QString name = cvl::text::trimmed(discovery::lastPathComponent(*path));
    if (name.isEmpty()) {
        return std::nullopt;
    }
    if (auto tagged = bracketedKey(name)) {
        return tagged;
    }
    QStringList parts;
    qsizetype start = 0;
    // Runs one step past the end so that the text after the last separator becomes a part too.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == u'-' || name[i] == u'_') {
            parts.append(name.mid(start, i - start));
            start = i + 1;
        }
    }
    // Parts are tried from the end. In "Song - Bb - 72 BPM" the last part is empty once the tempo
    // is removed, so the next one gives Bb.
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        QString candidate = *part;
        candidate.remove(expressions().tempo);
        candidate = trimmedForFolderKey(candidate);
        if (auto name = canonicalKeyName(candidate)) {
            return name;
        }
        // Reached when the part as a whole is not a key, as in "F# Live", which gives F#.
        if (const auto leading = expressions().leadingKey.match(candidate); leading.hasMatch()) {
            if (auto name = canonicalKeyName(leading.captured(1))) {
                return name;
            }
        }
    }
    return std::nullopt;
}

int semitoneDelta(int reference, int song)
{
    // Takes the shorter way round the octave; the result lies in -6 to 6. From A (9) to C (0) the
    // difference -9 becomes 3, and from C (0) to B (11) it becomes -1. A tritone keeps its sign: C
    // to F# is 6, F# to C is -6.
    int delta = (song - reference) % 12;
    if (delta >= 7) {
        delta -= 12;
    } else if (delta < -6) {
        delta += 12;
    }
    return delta;
}

namespace {

// Adds the shift from `referenceKey` to `songKey` under `title` when both are keys and differ.
void addShift(TransposeMap& map, const QString& title, QStringView referenceKey, QStringView songKey)
{
    const auto reference = pitchClass(referenceKey);
    const auto song = pitchClass(songKey);
    if (!reference || !song || *reference == *song) {
        return;
    }
    if (const int delta = semitoneDelta(*reference, *song); delta != 0) {
        // A later song with the same title replaces the shift stored before.
        map[title] = delta;
    }
}

std::optional<TransposeMap> unlessEmpty(TransposeMap map)
{
    return map.empty() ? std::nullopt : std::optional<TransposeMap>(std::move(map));
}

} // namespace

std::optional<TransposeMap> manualTransposeSemitones(const std::vector<ManualSong>& songs)
{
    TransposeMap map;
    for (const ManualSong& song : songs) {
        const QString title = cvl::text::trimmed(song.title);
        if (title.isEmpty()) {
            continue;
        }
        // A matched decision takes its own folder; any other kind uses the override. Without a
        // folder, folderKey returns none and the song is left out.
        const std::optional<QString> folder = song.stemDecision.kind() == SongStemDecision::Kind::matched
            ? song.stemDecision.folderPath()
            : song.stemOverride;
        if (const auto key = folderKey(folder)) {
            addShift(map, title, *key, song.key);
        }
    }
    return unlessEmpty(std::move(map));
}

std::optional<TransposeMap> planTransposeSemitones(const std::vector<PCOSongOverride>& overrides)
{
    TransposeMap map;
    for (const PCOSongOverride& song : overrides) {
        const QString title = cvl::text::trimmed(song.title);
        const QString original = cvl::text::trimmed(song.originalKey);
        const QString override = cvl::text::trimmed(song.keyOverride.value_or(QString()));
        // A blank override counts as no override.
        const QString songKey = override.isEmpty() ? original : override;
        if (title.isEmpty() || songKey.isEmpty()) {
            continue;
        }
        if (const auto key = folderKey(song.stemOverride)) {
            // Without a folder key the original key is the reference, which only makes sense with
            // an override, as the two keys would otherwise be the same. Original G (7) with
            // override A (9) gives 2; a folder tagged [E] (4) would give 5 instead.
            addShift(map, title, *key, songKey);
        } else if (!override.isEmpty()) {
            addShift(map, title, original, songKey);
        }
    }
    return unlessEmpty(std::move(map));
}

} // namespace cvl::KeyTransposition
