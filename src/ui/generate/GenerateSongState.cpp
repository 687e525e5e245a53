#include "ui/generate/GenerateSongState.h"

#include <cmath>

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

bool isUsableSongTempo(double bpm)
{
    // No engine can lay out a song at no tempo or a negative one; the row keeps what it had, as
    // for text that is no number. Values outside the stepper's range are the user's to type.
    return std::isfinite(bpm) && bpm > 0;
}

StemRowState explainedStemMiss(StemRowState state, bool searchFoundNothing, bool ownFolderMissed, bool hasStemsLibrary)
{
    if (state.kind != StemRowState::Kind::needsReview || !searchFoundNothing) {
        return state;
    }
    if (ownFolderMissed) {
        return StemRowState::needsReview(StemReviewReason::selectedFolderMiss);
    }
    // With a library chosen, "choose a folder" would not be true: it was searched.
    if (hasStemsLibrary) {
        return StemRowState::needsReview(StemReviewReason::libraryMiss);
    }
    return state;
}
