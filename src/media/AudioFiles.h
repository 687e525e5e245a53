#pragma once

#include <QStringView>

#include <array>
#include <string_view>

namespace cvl::media {

// The extensions, in lower case, of the audio files the engine reads (its inspector tells them by
// their content: WAV, AIFF and AIFC, FLAC, MP3, M4A, Ogg Vorbis and Opus). The app offers no other
// file as a stem: a Core Audio file (.caf) names nothing the engine's readers open, and a stem the
// engine refuses would only fail the build.
inline constexpr std::array<std::string_view, 11> audioExtensions {
    "wav", "wave", "aif", "aiff", "aifc", "flac", "mp3", "m4a", "ogg", "oga", "opus"
};
// The longest of them, so that a name's extension is looked at only when it may be one.
inline constexpr qsizetype longestAudioExtension = 4;

// Whether `extension` (without its dot) is an audio one, ASCII letters compared case-insensitively.
// No other character lower-cases to an ASCII letter or digit that one holds, so this decides as
// lower-casing the whole extension would.
[[nodiscard]] bool isAudioExtension(QStringView extension);
[[nodiscard]] bool isAudioExtension(std::string_view extension);

// An entry name without its extension when that is an audio one, else a null view. A name with a
// leading dot and no other (".wav") is a hidden name, not an extension. The bytes form reads a name
// as the file system holds it: an extension is ASCII, and a name's bytes are ASCII exactly where its
// text is, so both forms decide alike.
[[nodiscard]] QStringView audioBaseName(QStringView entryName);
[[nodiscard]] std::string_view audioBaseName(std::string_view entryName);

} // namespace cvl::media
