#pragma once

// Musical keys read from song data and stems folder names, and the semitone shifts that bring a
// song's stems from the key they were recorded in to the key the set asks for. Only the tonic
// counts: major and minor are not told apart. Everything here is pure and may run on any thread.

#include "protocol/PCOSongOverride.h"
#include "model/ManualSong.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>

#include <map>
#include <optional>
#include <vector>

namespace cvl::KeyTransposition {

// Song title (trimmed) to a shift from -6 to +6, never 0.
using TransposeMap = std::map<QString, qint64>;

// "C" 0 ... "B" 11 in the notation of the table, sharps and flats both ("Db" and "C#" are 1;
// "Fb", "E#" and "Cb" are there, "B#" is not).
[[nodiscard]] const QHash<QString, int>& pitchClassByNote();
// Key texts that mean "no key": "original", "default", "none", "", "—", "-" (compared trimmed and
// lower-cased).
[[nodiscard]] const QSet<QString>& noKeyWords();

// "A minor" 9, "F♯m" 6, "Eb/G" 3, "C#maj" 1; none for "original", "H", "B#" or "Am7".
[[nodiscard]] std::optional<int> pitchClass(QStringView key);
// The tonic in the table's notation: "a minor" gives "A", "f♯m" "F#", "DB" "Db".
[[nodiscard]] std::optional<QString> canonicalKeyName(QStringView key);
// The last key tag such as "[Eb]" in `text`.
[[nodiscard]] std::optional<QString> bracketedKey(QStringView text);
// The key a stems folder's name carries: "River of Light - Bb - 72bpm" gives "Bb", "River of
// Light [Eb]" "Eb", "G River of Light" "G"; none for a name without one or an absent path.
[[nodiscard]] std::optional<QString> folderKey(const std::optional<QString>& path);

// The shortest shift from pitch class `reference` to `song`, from -6 to +6 (C to F# is +6, F# to
// C is -6).
[[nodiscard]] int semitoneDelta(int reference, int song);

// For the songs of a hand-typed set list: from the key of the chosen stems folder (the matched
// decision's folder, else the song's own override) to the song's key. None when no song moves.
[[nodiscard]] std::optional<TransposeMap> manualTransposeSemitones(const std::vector<ManualSong>& songs);
// For the songs of a plan: from the stems folder's key to the song's key (the user's override,
// else the plan's); a folder without a key moves the song only when the user overrode its key,
// from the plan's key. None when no song moves.
[[nodiscard]] std::optional<TransposeMap> planTransposeSemitones(const std::vector<PCOSongOverride>& overrides);

} // namespace cvl::KeyTransposition
