#pragma once

// The generate screen's per-song records: the identity of a plan song on the screen, its stems
// decision and the user's field values, and what one song row is built from.

#include "discovery/StemCandidate.h"
#include "model/ManualSong.h"
#include "protocol/EnginePlanSong.h"
#include "protocol/PCOSongOverride.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

// A plan song as the screen knows it: its position, title and key are part of the identity, so
// the same Planning Center item elsewhere in the plan, or retitled, is another song.
struct PCOSongKey {
    QString title;
    QString key;
    qint64 index = 0;
    std::optional<QString> pcoItemID;
    std::optional<QString> serviceItemID;
    std::optional<QString> pcoSongID;
    std::optional<QString> pcoArrangementID;

    bool operator==(const PCOSongKey&) const = default;

    // The key of `song` at zero-based `index` of the plan's songs.
    [[nodiscard]] static PCOSongKey make(const EnginePlanSong& song, qint64 index);
};

size_t qHash(const PCOSongKey& key, size_t seed = 0) noexcept;

// What has been decided about one plan song's stems folder.
struct PCOStemState {
    // Names the song's folder bookmark; kept across searches and selections.
    QUuid stableID = QUuid::createUuid();
    std::vector<cvl::StemCandidate> candidates;
    std::optional<QString> selectedPath;
    std::optional<QUrl> sourceFolderURL;
    bool isAutoPopulated = false;
    bool isSearching = false;

    bool operator==(const PCOStemState&) const = default;
};

// The user's values over a plan song's own; none means the plan's value applies.
struct PCOSongFieldOverrides {
    std::optional<QString> key;
    std::optional<double> bpm;
    std::optional<QString> timeSignature;

    bool operator==(const PCOSongFieldOverrides&) const = default;
};

// Why a song row asks for a stems decision: no search has answered yet (or there was nowhere to
// search), the folder the user chose for the song held no match, or the stems folders were
// searched and held nothing for it.
// A song's folder can also be gone: moved or deleted after the song was matched to it, found when
// the build starts.
enum class StemReviewReason { automaticMiss, selectedFolderMiss, libraryMiss, folderGone };

// The stems state a song row shows.
struct StemRowState {
    enum class Kind { searching, matched, needsReview, skipped };
    Kind kind = Kind::needsReview;
    QString path; // matched
    bool isAuto = false; // matched
    StemReviewReason reason = StemReviewReason::automaticMiss; // needsReview

    bool operator==(const StemRowState&) const = default;

    static StemRowState searching() { return { Kind::searching, {}, false, StemReviewReason::automaticMiss }; }
    static StemRowState matched(QString path, bool isAuto) { return { Kind::matched, std::move(path), isAuto }; }
    static StemRowState needsReview(StemReviewReason reason)
    {
        return { Kind::needsReview, {}, false, reason };
    }
    static StemRowState skipped() { return { Kind::skipped, {}, false, StemReviewReason::automaticMiss }; }
};

// One plan song's row, as the plan song card shows it. The values are taken when the row is
// built; the row's edits and stems actions go back to the screen by `key`.
struct PlanSongRow {
    qint64 index = 0; // one-based, as shown
    PCOSongKey key;
    QString title;
    QString songKey;
    double bpm = 120;
    QString timeSignature;
    bool isKeyOverridden = false;
    bool isBpmOverridden = false;
    bool isTimeSigOverridden = false;
    std::optional<qint64> sectionCount;
    bool includeStems = true;
    StemRowState stemState;
    std::vector<cvl::StemCandidate> stemCandidates;
    bool isShowingCandidates = false;

    bool operator==(const PlanSongRow&) const = default;
};

// One hand-entered song's row in the set list card.
struct ManualSongSlot {
    qint64 index = 0; // one-based, as shown
    QUuid songID;
    QString title;
    QString key;
    double bpm = 120;
    QString timeSignature;
    bool includeStems = true;
    std::vector<cvl::StemCandidate> stemCandidates;
    bool isSearchingStems = false;
    bool isShowingCandidates = false;
    StemRowState stemState;

    bool operator==(const ManualSongSlot&) const = default;
};

// A tempo a row may take: a finite number above zero.
[[nodiscard]] bool isUsableSongTempo(double bpm);

// `state` told apart by why it asks for a decision, once the song's last search has answered with
// nothing: the folder the user chose held no match, or the stems library (when there is one) held
// nothing.
[[nodiscard]] StemRowState explainedStemMiss(
    StemRowState state, bool searchFoundNothing, bool ownFolderMissed, bool hasStemsLibrary);

// What the build will do to a song's stems, in the row's words: "Stems in A, shifted to G: -2";
// "" when the stems are used as they are. The shift is the one the generation request sends for
// the song (the same rule reads the same record), so the row never says other than the engine does.
[[nodiscard]] QString planSongKeyShiftText(const PCOSongOverride& song);
[[nodiscard]] QString manualSongKeyShiftText(const ManualSong& song);

// The automatic choice of a found stems folder needs this score or more.
inline constexpr double automaticStemSelectionThreshold = 0.85;

// What a song row's controls ask of its song, by the names the look sends: a value by its field
// ("key", "bpm", "timeSignature") and a stems action ("select" with one of the song's found
// folders by identifier, "browse", "clear", "skip", "review"). Each song list fills in its own
// operations; a name not listed, or a folder the song was not offered, does nothing.
struct SongRowActions {
    std::function<void(const QString&)> setKey;
    std::function<void(double)> setBpm;
    std::function<void(const QString&)> setTimeSignature;
    std::function<void(const cvl::StemCandidate&)> select;
    std::function<void()> browse;
    std::function<void()> clear;
    std::function<void()> skip;
    std::function<void()> review;
    // Searches the stems folders again for the plan's songs (none for a hand-entered set).
    std::function<void()> searchAgain;

    void setValue(const QString& field, const QVariant& value) const;
    // `candidates`: the song's found folders, none when no search has answered for it.
    void stemAction(
        const QString& action, const QString& candidateID, const std::vector<cvl::StemCandidate>* candidates) const;
};

// The song whose found folders are listed after a row asked to show or hide its own (`row`: none
// when the row's song is gone): showing lists the row's song, hiding closes the list only when it
// is that song's. Either song list lists one song's folders at a time.
template <typename SongKey>
[[nodiscard]] std::optional<SongKey> listedSongAfter(
    const std::optional<SongKey>& listed, const std::optional<SongKey>& row, bool shown)
{
    if (shown) {
        return row ? row : listed;
    }
    return listed == row ? std::nullopt : listed;
}

// A folder's address as its bookmark is kept: a local file URL ending in "/".
[[nodiscard]] QUrl songFolderURL(const QString& path);
