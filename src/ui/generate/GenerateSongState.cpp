#include "ui/generate/GenerateSongState.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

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

void SongRowActions::setValue(const QString& field, const QVariant& value) const
{
    if (field == u"key"_s) {
        setKey(value.toString());
    } else if (field == u"bpm"_s) {
        setBpm(value.toDouble());
    } else if (field == u"timeSignature"_s) {
        setTimeSignature(value.toString());
    }
}

void SongRowActions::stemAction(
    const QString& action, const QString& candidateID, const std::vector<cvl::StemCandidate>* candidates) const
{
    if (action == u"select"_s) {
        if (candidates == nullptr) {
            return;
        }
        for (const cvl::StemCandidate& candidate : *candidates) {
            if (candidate.id.toString(QUuid::WithoutBraces) == candidateID) {
                // A copy: choosing it replaces the list it came from.
                const cvl::StemCandidate chosen = candidate;
                select(chosen);
                return;
            }
        }
    } else if (action == u"browse"_s) {
        browse();
    } else if (action == u"clear"_s) {
        clear();
    } else if (action == u"skip"_s) {
        skip();
    } else if (action == u"review"_s) {
        review();
    }
}

QUrl songFolderURL(const QString& path)
{
    QUrl url = QUrl::fromLocalFile(path);
    if (!url.path().endsWith(u'/')) {
        url.setPath(url.path() + u'/');
    }
    return url;
}
