/*
 * Builds a synthetic tree of empty stem files, and makes titles and bare names in the same style
 * without touching the disk. Each public function seeds its own generator and passes it by
 * reference through the naming helpers, so its output depends on its arguments and on the order of
 * the draws. Adding, removing or moving one draw changes every name that follows it. The titles
 * recorded while the tree is written are what the plan titles are later varied from.
 */
#include "LibraryGenerator.h"

#include <QDir>
#include <QFile>

#include <random>

using namespace Qt::Literals::StringLiterals;

namespace cvl::bench {

namespace {

const QStringList kFirst { u"River"_s, u"Light"_s, u"Grace"_s, u"Mercy"_s, u"Glory"_s, u"Morning"_s, u"Evening"_s,
    u"Holy"_s, u"Living"_s, u"Mighty"_s, u"Faithful"_s, u"Endless"_s, u"Shining"_s, u"Quiet"_s, u"Open"_s,
    u"Rising"_s, u"Broken"_s, u"Golden"_s, u"Ancient"_s, u"Wonder"_s, u"Heaven"_s, u"Fire"_s, u"Ocean"_s,
    u"Mountain"_s, u"Shelter"_s, u"Harbor"_s, u"Promise"_s, u"Anthem"_s, u"Refuge"_s, u"Kingdom"_s, u"Crown"_s,
    u"Fountain"_s, u"Lantern"_s, u"Canvas"_s, u"Garden"_s, u"Valley"_s, u"Storm"_s, u"Dawn"_s, u"Café"_s,
    u"Zion"_s };
const QStringList kSecond { u"of Light"_s, u"of Grace"_s, u"Ground"_s, u"Song"_s, u"Again"_s, u"Forever"_s,
    u"Above All"_s, u"in the Dark"_s, u"Is Here"_s, u"& Fire"_s, u"Revival"_s, u"Road"_s, u"Home"_s,
    u"Avenue"_s, u"Hallelujah"_s, u"Way"_s, u"Alive"_s, u"Arise"_s, u"Overflow"_s, u"Belong"_s };
// The plain two-part pattern stands three times, so it comes up in three picks of ten.
const QStringList kPatterns { u"%1 %2"_s, u"%1 %2"_s, u"%1 %2"_s, u"The %1 %2"_s, u"I'm %1"_s, u"%1 (%2)"_s,
    u"You Are %1"_s, u"%1 & %2"_s, u"Don't %1 %2"_s, u"%1"_s };
const QStringList kArtistFirst { u"Northgate"_s, u"Hillside"_s, u"Bright City"_s, u"Cedar"_s, u"Lakeshore"_s,
    u"New Harbor"_s, u"Redeemer"_s, u"Summit"_s, u"Open Door"_s, u"Riverbend"_s, u"Crossroads"_s, u"Évangile"_s,
    u"Highland"_s, u"Stonebridge"_s, u"Westview"_s };
const QStringList kArtistSecond { u"Worship"_s, u"Music"_s, u"Collective"_s, u"Band"_s, u"Live"_s, u"Choir"_s,
    u"Sessions"_s, u"Youth"_s, u"Creative"_s, u"United"_s, u"Church"_s, u"Voices"_s, u"Project"_s };
const QStringList kKeys { u"C"_s, u"D"_s, u"E"_s, u"F"_s, u"G"_s, u"A"_s, u"B"_s, u"Bb"_s, u"Eb"_s, u"Ab"_s,
    u"F#"_s, u"C#m"_s, u"Em"_s, u"Dm"_s };
const QStringList kRoles { u"Click"_s, u"Guide"_s, u"Cues"_s, u"Drums"_s, u"Kick"_s, u"Snare"_s, u"Perc"_s,
    u"Bass"_s, u"Synth Bass"_s, u"Keys"_s, u"Piano"_s, u"Organ"_s, u"EG 1"_s, u"EG 2"_s, u"AG"_s, u"Pad"_s,
    u"Strings"_s, u"Synth"_s, u"FX"_s, u"Lead Vox"_s, u"BGV"_s, u"Choir"_s, u"Loops"_s, u"Full Mix"_s };
// Repeated entries are weights: four picks in seven give wav.
const QStringList kAudioExtensions { u"wav"_s, u"wav"_s, u"wav"_s, u"wav"_s, u"m4a"_s, u"aif"_s, u"mp3"_s };

// The engine is reduced with a plain modulo rather than a standard distribution, whose results may
// differ between library implementations.
class Random {
public:
    explicit Random(std::uint32_t seed)
        : m_engine(seed)
    {
    }
    // Gives 0 to n - 1; n must be above zero, as it is the divisor.
    int below(int n) { return int(m_engine() % std::uint32_t(n)); }
    // chance(25) holds for the draws 0 to 24 out of 0 to 99.
    bool chance(int percent) { return below(100) < percent; }
    const QString& pick(const QStringList& list) { return list[below(int(list.size()))]; }

private:
    std::mt19937 m_engine;
};

QString songTitle(Random& random)
{
    const QString& pattern = random.pick(kPatterns);
    const QString& first = random.pick(kFirst);
    // Drawn even when the pattern has no second place, so a title takes three draws whatever its
    // pattern.
    const QString& second = random.pick(kSecond);
    // Patterns such as "You Are %1" get one argument only, because QString::arg warns about an
    // argument that has no place to go.
    return pattern.contains(u"%2") ? pattern.arg(first, second) : pattern.arg(first);
}

// The name a song's folder gets, after the title: as typed, or with a track number, a key, a
// tempo, a variant or a vendor's suffix.
QString songFolderName(Random& random, const QString& title, int track)
{
    // Seven of the ten draws change the title; 7, 8 and 9 leave it as typed.
    switch (random.below(10)) {
    case 0:
        // Track 3 of "Holy Ground" in G at 128 becomes "03 - Holy Ground - G - 128 BPM"; tempos
        // run from 60 to 149.
        return u"%1 - %2 - %3 - %4 BPM"_s.arg(track, 2, 10, QLatin1Char('0')).arg(title, random.pick(kKeys)).arg(60 + random.below(90));
    case 1:
        return u"%1 (Live)"_s.arg(title);
    case 2:
        return u"%1 - Acoustic"_s.arg(title);
    case 3:
        return u"%1 [%2]"_s.arg(title, random.pick(kKeys));
    case 4:
        return u"%1 MultiTracks"_s.arg(title);
    case 5:
        // Works on a copy, since the caller still needs the title with its spaces: "Holy Ground"
        // becomes "Holy_Ground_D_96BPM".
        return QString(title).replace(u' ', u'_') + u"_"_s + random.pick(kKeys) + u"_%1BPM"_s.arg(60 + random.below(90));
    case 6:
        // Only the key's first letter is kept, so "C#m" reads "in C".
        return u"%1 in %2"_s.arg(title, random.pick(kKeys).left(1));
    default:
        return title;
    }
}

QString stemsFolderName(Random& random, const QString& title)
{
    // Draws 3 to 5 fall through to the plain name, half of all songs.
    switch (random.below(6)) {
    case 0:
        return u"Multitracks"_s;
    case 1:
        return u"%1 Stems"_s.arg(title);
    case 2:
        return u"Audio Files"_s;
    default:
        return u"Stems"_s;
    }
}

QString audioFileName(Random& random, const QString& title, const QString& role, int index)
{
    const QString extension = random.pick(kAudioExtensions);
    // Half the files are named by role alone; index matters only in the numbered form, where 3 and
    // "Bass" give "03 Bass.wav".
    switch (random.below(4)) {
    case 0:
        return u"%1 - %2.%3"_s.arg(title, role, extension);
    case 1:
        return u"%1 %2.%3"_s.arg(index, 2, 10, QLatin1Char('0')).arg(role, extension);
    default:
        return u"%1.%2"_s.arg(role, extension);
    }
}

// Creates folders and empty files and counts them in the caller's counter, which it holds by
// reference and which must outlive it.
class Writer {
public:
    explicit Writer(qint64& entries)
        : m_entries(entries)
    {
    }
    QString folder(const QString& parent, const QString& name)
    {
        // A name already taken gets a number, as a file manager would do.
        QString path = parent + u'/' + name;
        // mkdir makes one level and fails on an existing path, so a second "Grace" becomes "Grace
        // 2", then "Grace 3".
        for (int copy = 2; !QDir().mkdir(path) && copy < 1000; ++copy) {
            path = parent + u'/' + name + u" %1"_s.arg(copy);
        }
        ++m_entries;
        return path;
    }
    void file(const QString& parent, const QString& name)
    {
        QFile file(parent + u'/' + name);
        // Opening creates a file of zero length. A name already present is neither rewritten nor
        // counted, so a song can end up with fewer files than its stem count.
        if (!file.exists() && file.open(QIODevice::WriteOnly)) {
            ++m_entries;
        }
    }

private:
    qint64& m_entries;
};

} // namespace

GeneratedLibrary generateLibrary(const QString& root, int songCount, std::uint32_t seed)
{
    Random random(seed);
    GeneratedLibrary library;
    Writer write(library.entries);
    int songsLeft = songCount;
    int artistIndex = 0;
    while (songsLeft > 0) {
        // The running number keeps artist folders apart when the same two words are drawn again.
        const QString artist = u"%1 %2 %3"_s.arg(random.pick(kArtistFirst), random.pick(kArtistSecond)).arg(++artistIndex);
        const QString artistPath = write.folder(root, artist);
        // An artist gets 5 to 25 songs, the last one no more than are left; a songCount of zero
        // writes nothing.
        const int songs = std::min(songsLeft, 5 + random.below(21));
        for (int track = 1; track <= songs; ++track, --songsLeft) {
            QString title = songTitle(random);
            // The bare title is recorded, not the decorated folder name, and repeated titles stay
            // in the list.
            library.songTitles.append(title);
            QString songPath = write.folder(artistPath, songFolderName(random, title, track));
            const QString stemsPath = write.folder(songPath, stemsFolderName(random, title));
            const int stems = 11 + random.below(10);
            for (int i = 0; i < stems; ++i) {
                // The role drifts up to two places ahead of i, so neighbouring stems can draw the
                // same role. With at most 20 stems the index reaches 19 + 2 = 21, within the 24
                // roles.
                write.file(stemsPath, audioFileName(random, title, kRoles[(i + random.below(3)) % kRoles.size()], i + 1));
            }
            write.file(songPath, u"Chart.pdf"_s);
            if (random.chance(50)) {
                write.file(songPath, u"Cover.jpg"_s);
            }
            if (random.chance(25)) {
                write.file(songPath, title + u".als"_s);
                const QString backup = write.folder(songPath, u"Backup"_s);
                // The day digit is put into the suffix before it is joined to the title, giving
                // dates from 2024-03-01 to 2024-03-09.
                write.file(backup, title + u" [2024-03-0%1 101010].als"_s.arg(1 + random.below(9)));
            }
            if (random.chance(10)) {
                write.file(songPath, u".DS_Store"_s);
            }
        }
    }
    return library;
}

QStringList planTitles(const GeneratedLibrary& library, int count, std::uint32_t seed)
{
    Random random(seed);
    QStringList titles;
    for (int i = 0; i < count; ++i) {
        // The draw comes first and the empty test second, so an empty library yields only absent
        // titles and below() is not reached with zero.
        if (random.chance(10) || library.songTitles.isEmpty()) {
            titles.append(u"Not In The Library %1"_s.arg(i));
            continue;
        }
        QString title = library.songTitles[random.below(int(library.songTitles.size()))];
        // A quarter each: live suffix, capitals, key suffix, unchanged.
        switch (random.below(4)) {
        case 0:
            title += u" (Live)"_s;
            break;
        case 1:
            title = title.toUpper();
            break;
        case 2:
            title += u" - "_s + random.pick(kKeys);
            break;
        default:
            break;
        }
        titles.append(title);
    }
    return titles;
}

QStringList sampleNames(int count, std::uint32_t seed)
{
    Random random(seed);
    QStringList names;
    // Each round adds 2 folder names and 12 file names, so the list can overshoot by up to 13
    // before it is cut to count.
    while (names.size() < count) {
        const QString title = songTitle(random);
        names.append(songFolderName(random, title, 1 + random.below(20)));
        names.append(stemsFolderName(random, title));
        for (int i = 0; i < 12; ++i) {
            QString file = audioFileName(random, title, random.pick(kRoles), i + 1);
            // Cuts at the last dot, so "02 Bass.wav" gives "02 Bass".
            names.append(file.left(file.lastIndexOf(u'.')));
        }
    }
    names.resize(count);
    return names;
}

} // namespace cvl::bench
