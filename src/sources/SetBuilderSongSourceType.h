#pragma once

// The way a song of the Set Builder is built from its source.

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

enum class SetBuilderSongSourceType { stems, songSession, both, structureOnly };

[[nodiscard]] const std::array<SetBuilderSongSourceType, 4>& allSetBuilderSongSourceTypes();

// "stems", "song_session", "both", "structure_only".
[[nodiscard]] QString rawValue(SetBuilderSongSourceType type);
// Only the four current texts; the older texts are understood by JSON decoding alone.
[[nodiscard]] std::optional<SetBuilderSongSourceType> setBuilderSongSourceTypeFromRawValue(QStringView raw);

// True for the types that use a Live song session: song session and both.
[[nodiscard]] bool includesSongSession(SetBuilderSongSourceType type);

// Written as its current text. Read from the current texts and from the ones earlier versions
// wrote ("generate_from_stems", "use_song_session", "use_both"); any other string fails with
// "Unknown Song Source type: " followed by the string.
template <> struct cvl::json::Decode<SetBuilderSongSourceType> {
    static SetBuilderSongSourceType decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<SetBuilderSongSourceType> {
    static QJsonValue encode(SetBuilderSongSourceType v) { return rawValue(v); }
};
