#include "ui/generate/GenerateSongState.h"

#include "discovery/KeyTransposition.h"
#include "services/L10n.h"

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
    } else if (action == u"searchAgain"_s && searchAgain) {
        searchAgain();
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

namespace {

// `map`'s shift for `title` worded from `from` to `to`; "" without one.
QString keyShiftText(const std::optional<cvl::KeyTransposition::TransposeMap>& map, const QString& title,
    const std::optional<QString>& from, const std::optional<QString>& to)
{
    if (!map || !from || !to) {
        return QString();
    }
    const auto found = map->find(title.trimmed());
    if (found == map->end()) {
        return QString();
    }
    const QString semitones = found->second > 0 ? u"+"_s + QString::number(found->second) : QString::number(found->second);
    return L10n::format(u"generate.song_row.key_shift"_s, *from, *to, semitones);
}

QString trimmedOrEmpty(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

} // namespace

QString planSongKeyShiftText(const PCOSongOverride& song)
{
    using namespace cvl::KeyTransposition;
    const QString override = trimmedOrEmpty(song.keyOverride);
    const QString songKey = override.isEmpty() ? song.originalKey : override;
    // Stems without a key in their folder's name are taken to be in the plan's key.
    std::optional<QString> from = folderKey(song.stemOverride);
    if (!from) {
        from = canonicalKeyName(song.originalKey);
    }
    return keyShiftText(planTransposeSemitones({ song }), song.title, from, canonicalKeyName(songKey));
}

QString manualSongKeyShiftText(const ManualSong& song)
{
    using namespace cvl::KeyTransposition;
    const std::optional<QString> folder = song.stemDecision.kind() == SongStemDecision::Kind::matched
        ? song.stemDecision.folderPath()
        : song.stemOverride;
    return keyShiftText(manualTransposeSemitones({ song }), song.title, folderKey(folder), canonicalKeyName(song.key));
}
