#include "ui/generate/GenerateSongState.h"

PCOSongKey PCOSongKey::make(const EnginePlanSong& song, qint64 index)
{
    return { song.title, song.key, index, song.pcoItemID, song.serviceItemID, song.pcoSongID, song.pcoArrangementID };
}

namespace {

size_t hashOptional(const std::optional<QString>& value, size_t seed)
{
    // An absent text must differ from an empty one.
    return value ? qHash(*value, seed) ^ 0x9e3779b9U : seed * 31U;
}

} // namespace

size_t qHash(const PCOSongKey& key, size_t seed) noexcept
{
    size_t h = qHash(key.title, seed);
    h = h * 31U + qHash(key.key, seed);
    h = h * 31U + qHash(key.index, seed);
    h = h * 31U + hashOptional(key.pcoItemID, seed);
    h = h * 31U + hashOptional(key.serviceItemID, seed);
    h = h * 31U + hashOptional(key.pcoSongID, seed);
    h = h * 31U + hashOptional(key.pcoArrangementID, seed);
    return h;
}
