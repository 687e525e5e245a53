// The hand-entered set list: adding, editing, deleting and reordering songs, their rows and sheets,
// their stems decisions, the stem discovery of each song with its diagnostic log lines, and the
// set's start.

#include "ui/generate/GenerateManualSet.h"

#include "platform/linux/BookmarkBackend.h"
#include "services/AdditionalStemsLibrariesManager.h"
#include "services/DialogService.h"
#include "services/FileAccessAuthorizing.h"
#include "services/L10n.h"
#include "services/PathLogLabel.h"
#include "services/StemOverrideAccessManager.h"
#include "services/StemsPathManager.h"
#include "analytics/EventRedactor.h"
#include "discovery/KeyTransposition.h"

#include "support/async/PostTask.h"
#include "support/log/Logger.h"

#include <QDir>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// The static is built on the first call and then shared, so each log line of the stem search goes
// out through one logger.
const cvl::Logger& stemDiscoveryLogger()
{
    static const cvl::Logger log(u"StemDiscovery"_s, u"com.corvalune.app"_s);
    return log;
}

// Two fixed decimals, whatever the size of the score: 0.876 gives "0.88" and 1 gives "1.00".
QString formatScore(double score)
{
    return QString::number(score, 'f', 2);
}

// Song ids arrive from the screen as text. QUuid::fromString gives a null id for text it cannot
// parse, and that becomes nullopt here, so the callers can drop a malformed id instead of looking
// for a song under it.
std::optional<QUuid> uuidOf(const QString& text)
{
    const QUuid id = QUuid::fromString(text);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

// Tells saveEditedSong whether a new title may throw the stems choice away. A folder that is not
// blank counts as a choice, whether it sits in the override or in a matched decision. A skipped
// song without an override does not, so retitling it opens its decision again.
bool keepsStemChoice(const ManualSong& song)
{
    if (song.stemOverride && !song.stemOverride->trimmed().isEmpty()) {
        return true;
    }
    const std::optional<QString> folder = song.stemDecision.folderPath();
    return song.stemDecision.kind() == SongStemDecision::Kind::matched && folder && !folder->trimmed().isEmpty();
}

// A set's name of nothing but spaces and tabs is no name.
bool isBlankSetName(const QString& text)
{
    // The two scans close in from both ends. For " a " they stop at start 1 and end 2, so there is
    // a name; for three spaces the first scan runs to 3 and meets end, so there is none. The start
    // < end test keeps empty text from being indexed.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) {
        ++start;
    }
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) {
        --end;
    }
    return end == start;
}

} // namespace

// The row model and the access manager are children of this object, so Qt deletes them with it.
// includeStems is kept as a function and asked again at each use, so the answer follows the
// current setting rather than the one at construction.
GenerateManualSet::GenerateManualSet(const GenerateViewEnvironment& environment,
    std::shared_ptr<GenerateStemFinding> finder, std::function<bool()> includeStems, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
    , m_finder(std::move(finder))
    , m_includeStems(std::move(includeStems))
    , m_rows(new GenerateSongRowModel(this))
    , m_stemOverrideAccessManager(new StemOverrideAccessManager(*environment.bookmarks, this))
    , m_editingSong(defaultManualSong())
{
    // The card's rows follow every change.
    connect(this, &GenerateManualSet::changed, this, &GenerateManualSet::refreshRows);
    // The songs live in the draft: its every change is one of the songs, and of the song being edited.
    connect(m_environment.appModel, &CorvaluneAppState::manualSetDraftChanged, this, [this] {
        // Both signals are needed: the rows are rebuilt on changed(), while editedSong() reads its
        // values from the draft as well and so may differ after any draft change.
        Q_EMIT changed();
        Q_EMIT sheetsChanged();
    });
    // No signal has been emitted yet, so songs already in the draft get their rows from this call.
    refreshRows();
}

GenerateManualSet::~GenerateManualSet() = default;

// Each call makes a new id, so two default songs are never the same song, and a default that
// stands in for a song not found cannot be matched to one in the draft.
ManualSong GenerateManualSet::defaultManualSong()
{
    return ManualSong { QUuid::createUuid(), QString(), u"C"_s, 120, u"4/4"_s, std::nullopt,
        SongStemDecision::needsReview() };
}

// The reference reaches into the app model's draft. Copy what you need before calling
// setManualSetDraft or writeManualSong, which replace the draft.
const std::vector<ManualSong>& GenerateManualSet::manualSongs() const
{
    return m_environment.appModel->manualSetDraft().songs;
}

// A position holds only until the songs are reordered or deleted. Code that waits for a search
// keeps the id and looks the position up again afterwards.
std::optional<qsizetype> GenerateManualSet::manualSongPosition(const QUuid& songID) const
{
    const auto& songs = manualSongs();
    for (size_t i = 0; i < songs.size(); ++i) {
        if (songs[i].id == songID) {
            return static_cast<qsizetype>(i);
        }
    }
    return std::nullopt;
}

// Each change to one song goes through here: the whole draft is copied, one entry is replaced and
// the draft is handed back to the app model. The caller must pass a complete song, since fields it
// did not copy from the current one are overwritten. A position outside the list changes nothing.
void GenerateManualSet::writeManualSong(qsizetype position, const ManualSong& song)
{
    ManualSetlist draft = m_environment.appModel->manualSetDraft();
    if (position < 0 || static_cast<size_t>(position) >= draft.songs.size()) {
        return;
    }
    draft.songs[static_cast<size_t>(position)] = song;
    m_environment.appModel->setManualSetDraft(std::move(draft));
}

// start() uses this to decide whether the engine needs folders to search. Skipped counts as
// decided, and so does a match with a folder path that is not blank. One open song is enough for
// false, and an empty set is false too.
bool GenerateManualSet::allManualSongsHaveStemDecision() const
{
    const auto& songs = manualSongs();
    if (songs.empty()) {
        return false;
    }
    for (const ManualSong& song : songs) {
        switch (song.stemDecision.kind()) {
        case SongStemDecision::Kind::skipped:
            break;
        case SongStemDecision::Kind::matched:
            if (song.stemDecision.folderPath().value_or(QString()).trimmed().isEmpty()) {
                return false;
            }
            break;
        case SongStemDecision::Kind::needsReview:
            return false;
        }
    }
    return true;
}

// Counts only songs marked needsReview. primaryAction turns the number into its wording for one
// open decision or for several.
qsizetype GenerateManualSet::manualSongsNeedingStemDecision() const
{
    qsizetype count = 0;
    for (const ManualSong& song : manualSongs()) {
        if (song.stemDecision.kind() == SongStemDecision::Kind::needsReview) {
            ++count;
        }
    }
    return count;
}

void GenerateManualSet::setShowingStemCandidatesFor(std::optional<QUuid> songID)
{
    if (m_showingStemCandidatesFor != songID) {
        m_showingStemCandidatesFor = songID;
        Q_EMIT changed();
    }
}

// ---- Adding, editing, deleting ---------------------------------------------------------------

void GenerateManualSet::setAddingSong(bool adding)
{
    // The check for an open sheet matters: beginAddSong resets the song being entered, so a
    // repeated true would otherwise wipe what the user has typed.
    if (adding) {
        if (!m_isAddingSong) {
            beginAddSong();
        }
    } else {
        cancelAddSong();
    }
}

void GenerateManualSet::setEditingSongTitle(const QString& title)
{
    // These setters signal only on a real change, so a field that writes back the value it was
    // just given does not set off another round of updates.
    if (m_editingSong.title != title) {
        m_editingSong.title = title;
        Q_EMIT sheetsChanged();
    }
}

void GenerateManualSet::setEditingSongKey(const QString& key)
{
    if (m_editingSong.key != key) {
        m_editingSong.key = key;
        Q_EMIT sheetsChanged();
    }
}

void GenerateManualSet::setEditingSongBpm(double bpm)
{
    if (m_editingSong.bpm != bpm) {
        m_editingSong.bpm = bpm;
        Q_EMIT sheetsChanged();
    }
}

void GenerateManualSet::setEditingSongTimeSignature(const QString& timeSignature)
{
    if (m_editingSong.timeSignature != timeSignature) {
        m_editingSong.timeSignature = timeSignature;
        Q_EMIT sheetsChanged();
    }
}

// Unlike the set's name, a title is blank for every character of Unicode's space separator
// category, so a title made only of no-break spaces is not filled either.
bool GenerateManualSet::isSongTitleFilled(const QString& title)
{
    // Spaces and tabs only: a line break counts as text.
    qsizetype start = 0;
    qsizetype end = title.size();
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (start < end && blank(title.at(start))) {
        ++start;
    }
    while (end > start && blank(title.at(end - 1))) {
        --end;
    }
    return end > start;
}

// Returns false and leaves the sheet open when the title is blank or the tempo is outside 40 to
// 240; both limits are allowed, so 40 passes and 39.9 does not. True means the song is in the
// draft and its stem search has been started.
bool GenerateManualSet::addEditingSong()
{
    const ManualSong song = m_editingSong;
    if (!isSongTitleFilled(song.title)) {
        return false;
    }
    // NaN needs its own test because it compares false with both limits and would pass as a valid
    // tempo.
    if (std::isnan(song.bpm) || song.bpm < 40 || song.bpm > 240) {
        return false;
    }
    addManualSong(song);
    return true;
}

// Can only close the sheet. Opening needs a song id and goes through beginEditSong.
void GenerateManualSet::setEditingSongShown(bool shown)
{
    if (!shown) {
        endEditSong();
    }
}

// Reads the song from the draft, not from m_editingSong, which belongs to the sheet for adding.
// With no song being edited, or with one that has left the draft, the map holds the default
// values.
QVariantMap GenerateManualSet::editedSong() const
{
    ManualSong song = defaultManualSong();
    if (m_editingSongID) {
        song = editingSongValue(manualSongPosition(*m_editingSongID));
    }
    return { { u"title"_s, song.title }, { u"key"_s, song.key }, { u"bpm"_s, song.bpm },
        { u"timeSignature"_s, song.timeSignature } };
}

void GenerateManualSet::saveEditedSongValues(
    const QString& title, const QString& key, double bpm, const QString& timeSignature)
{
    if (!m_editingSongID) {
        return;
    }
    // A copy, because saveEditedSong resets m_editingSongID while it still holds a reference to
    // the id it was given.
    const QUuid id = *m_editingSongID;
    const auto position = manualSongPosition(id);
    if (!position) {
        return;
    }
    // Starting from the current song carries its id and stems choice over; the sheet supplies only
    // the four values set below. The old title must be read before it is overwritten, as
    // saveEditedSong compares the two.
    ManualSong edited = editingSongValue(position);
    const QString originalTitle = edited.title;
    edited.title = title;
    edited.key = key;
    edited.bpm = bpm;
    edited.timeSignature = timeSignature;
    saveEditedSong(edited, id, originalTitle);
}

void GenerateManualSet::beginAddSong()
{
    m_editingSong = defaultManualSong();
    m_isAddingSong = true;
    Q_EMIT sheetsChanged();
}

// The entered values stay in m_editingSong after a cancel; the next beginAddSong replaces them.
void GenerateManualSet::cancelAddSong()
{
    if (m_isAddingSong) {
        m_isAddingSong = false;
        Q_EMIT sheetsChanged();
    }
}

void GenerateManualSet::addManualSong(const ManualSong& song)
{
    ManualSetlist draft = m_environment.appModel->manualSetDraft();
    draft.songs.push_back(song);
    m_environment.appModel->setManualSetDraft(std::move(draft));
    m_isAddingSong = false;
    Q_EMIT sheetsChanged();
    // The song has to be in the draft by now: when the result arrives, applyManualStemSearchResult
    // looks it up by id and drops the result if it is not there.
    searchStemsForManualSong(song);
}

// Gathers what one row shows from three places: the song in the draft, the search state kept in
// m_searches, and the two marks for an opened candidate list and an empty chosen folder.
// shownIndex counts from 1.
ManualSongSlot GenerateManualSet::makeManualSongSlot(qint64 shownIndex, const ManualSong& song) const
{
    ManualSongSlot slot;
    slot.index = shownIndex;
    slot.songID = song.id;
    slot.title = song.title;
    slot.key = song.key;
    slot.bpm = song.bpm;
    slot.timeSignature = song.timeSignature;
    slot.includeStems = m_includeStems();
    if (const auto found = stemCandidates().find(song.id); found != stemCandidates().end()) {
        slot.stemCandidates = found->second;
    }
    slot.isSearchingStems = searchingSongs().contains(song.id);
    slot.isShowingCandidates = m_showingStemCandidatesFor == song.id;
    // Having an entry and having candidates are different things. An entry with an empty list
    // means a search ended without a find; no entry means there is no result yet. Only the first,
    // with no search running, is passed on as a miss to be explained.
    const bool searched = stemCandidates().find(song.id) != stemCandidates().end();
    slot.stemState = explainedStemMiss(manualSongStemRowState(song, slot.isSearchingStems, slot.stemCandidates),
        searched && !slot.isSearchingStems && slot.stemCandidates.empty(), m_emptyChosenFolders.contains(song.id),
        generateStemsFolderPath(m_environment).has_value());
    return slot;
}

void GenerateManualSet::setManualSongKey(const QUuid& songID, const QString& key)
{
    if (const auto position = manualSongPosition(songID)) {
        ManualSong song = manualSongs()[static_cast<size_t>(*position)];
        song.key = key;
        writeManualSong(*position, song);
    }
}

bool GenerateManualSet::isUsableTempo(double bpm)
{
    return isUsableSongTempo(bpm);
}

void GenerateManualSet::setManualSongBpm(const QUuid& songID, double bpm)
{
    // An unusable tempo is dropped without a signal, and the song keeps the one it had.
    if (!isUsableTempo(bpm)) {
        return;
    }
    if (const auto position = manualSongPosition(songID)) {
        ManualSong song = manualSongs()[static_cast<size_t>(*position)];
        song.bpm = bpm;
        writeManualSong(*position, song);
    }
}

void GenerateManualSet::setManualSongTimeSignature(const QUuid& songID, const QString& timeSignature)
{
    if (const auto position = manualSongPosition(songID)) {
        ManualSong song = manualSongs()[static_cast<size_t>(*position)];
        song.timeSignature = timeSignature;
        writeManualSong(*position, song);
    }
}

void GenerateManualSet::beginEditSong(const QUuid& songID)
{
    m_editingSongID = songID;
    Q_EMIT sheetsChanged();
}

// Falls back to a default song instead of failing when the position is missing or out of range, so
// the sheet still has values to show if its song disappears.
ManualSong GenerateManualSet::editingSongValue(std::optional<qsizetype> position) const
{
    const auto& songs = manualSongs();
    if (position && *position >= 0 && static_cast<size_t>(*position) < songs.size()) {
        return songs[static_cast<size_t>(*position)];
    }
    return defaultManualSong();
}

void GenerateManualSet::endEditSong()
{
    if (m_editingSongID) {
        m_editingSongID.reset();
        Q_EMIT sheetsChanged();
    }
}

// Writes the edited values and closes the sheet. A new title starts a new stem search only when no
// folder is held: a song matched to a folder keeps it under its new name, while one still waiting
// is searched again. A change of key, tempo or time signature alone never searches.
void GenerateManualSet::saveEditedSong(const ManualSong& edited, const QUuid& songID, const QString& originalTitle)
{
    const auto position = manualSongPosition(songID);
    if (!position) {
        return;
    }
    const bool retitled = edited.title != originalTitle;
    const bool searchAgain = retitled && !keepsStemChoice(edited);
    ManualSong saved = edited;
    if (searchAgain) {
        saved.stemOverride.reset();
        saved.stemDecision = SongStemDecision::needsReview();
        m_stemOverrideAccessManager->removeOverride(songID);
    }
    // The new title must reach the draft before a search for it reports back, because a result is
    // accepted only if its title equals the one in the draft.
    writeManualSong(*position, saved);
    m_editingSongID.reset();
    Q_EMIT sheetsChanged();
    if (searchAgain) {
        searchStemsForManualSong(saved);
    }
}

// Stem state is kept by song id outside the draft, so each holder has to be cleared here or it
// would keep entries for a song that is gone. A search still running does no harm to the draft:
// its result finds no position and is dropped.
void GenerateManualSet::deleteManualSong(const QUuid& songID)
{
    ManualSetlist draft = m_environment.appModel->manualSetDraft();
    std::erase_if(draft.songs, [&](const ManualSong& song) { return song.id == songID; });
    m_environment.appModel->setManualSetDraft(std::move(draft));
    m_stemOverrideAccessManager->removeOverride(songID);
    m_searches.forget(songID);
    m_emptyChosenFolders.remove(songID);
    if (m_showingStemCandidatesFor == songID) {
        m_showingStemCandidatesFor.reset();
    }
    // The draft was replaced before the search state was cleared, so the rows are built once more
    // from the final state.
    Q_EMIT changed();
}

// ---- Rows ------------------------------------------------------------------------------------

StemRowState GenerateManualSet::manualSongStemRowState(
    const ManualSong& song, bool isSearching, const std::vector<cvl::StemCandidate>& candidates)
{
    // A running search hides the decision: a matched song that is being searched again shows as
    // searching until the search ends.
    if (isSearching) {
        return StemRowState::searching();
    }
    switch (song.stemDecision.kind()) {
    case SongStemDecision::Kind::needsReview:
        return StemRowState::needsReview(StemReviewReason::automaticMiss);
    case SongStemDecision::Kind::skipped:
        return StemRowState::skipped();
    case SongStemDecision::Kind::matched:
        break;
    }
    const QString path = song.stemDecision.folderPath().value_or(QString());
    // Canonically equivalent spellings of one folder name are one folder.
    const bool isAuto = !candidates.empty()
        && candidates.front().path.normalized(QString::NormalizationForm_C)
            == path.normalized(QString::NormalizationForm_C);
    return StemRowState::matched(path, isAuto);
}

// Runs on each changed() and builds all rows anew from the draft and the search state. It must not
// emit changed() itself, or it would call itself without end.
void GenerateManualSet::refreshRows()
{
    const QString library = generateStemsLibraryName(m_environment);
    QList<GenerateSongRowModel::Row> rows;
    const auto& songs = manualSongs();
    for (size_t i = 0; i < songs.size(); ++i) {
        const ManualSong& song = songs[i];
        const ManualSongSlot slot = makeManualSongSlot(static_cast<qint64>(i) + 1, song);
        GenerateSongRowModel::Row row
            = GenerateSongRowModel::Row::ofManualSong(slot, slot.stemState, m_draggingSongID == song.id);
        row.stemLibrary = library;
        // The key shift is shown only where stems may be used: stems are included for the set and
        // this song is not skipped.
        if (m_includeStems() && slot.stemState.kind != StemRowState::Kind::skipped) {
            row.keyShift = manualSongKeyShiftText(song);
        }
        rows.append(std::move(row));
    }
    m_rows->setRows(std::move(rows));
}

// Binds the row's controls to one song. The closures hold the id and not a position, so they still
// reach the right song after a reorder and do nothing to a song that has been deleted.
SongRowActions GenerateManualSet::rowActions(const QUuid& songID)
{
    return {
        .setKey = [this, songID](const QString& value) { setManualSongKey(songID, value); },
        .setBpm = [this, songID](double value) { setManualSongBpm(songID, value); },
        .setTimeSignature = [this, songID](const QString& value) { setManualSongTimeSignature(songID, value); },
        .select =
            [this, songID](const cvl::StemCandidate& candidate) {
                selectManualStemCandidate(songID, candidate);
                setShowingStemCandidatesFor(std::nullopt);
            },
        .browse =
            [this, songID] {
                // Browsing waits for a dialog, so it runs as a posted task. The lambda only
                // returns the member coroutine's task; the id is passed by value and lives in that
                // coroutine's frame, not in the lambda.
                cvl::postTask(this, [this, songID]() -> QCoro::Task<> { return browseManualSongFolder(songID); });
            },
        .clear = [this, songID] { clearManualStemChoice(songID); },
        .skip = [this, songID] { skipManualSongStems(songID); },
        .review = [this, songID] { reviewManualSongStems(songID); },
    };
}

void GenerateManualSet::setManualSongValue(const QString& songID, const QString& field, const QVariant& value)
{
    if (const auto id = uuidOf(songID)) {
        rowActions(*id).setValue(field, value);
    }
}

void GenerateManualSet::editManualSong(const QString& songID)
{
    if (const auto id = uuidOf(songID)) {
        beginEditSong(*id);
    }
}

void GenerateManualSet::deleteManualSongWithID(const QString& songID)
{
    if (const auto id = uuidOf(songID)) {
        deleteManualSong(*id);
    }
}

void GenerateManualSet::manualStemAction(const QString& songID, const QString& action, const QString& candidateID)
{
    const auto id = uuidOf(songID);
    if (!id) {
        return;
    }
    // The candidate arrives as an id, so the song's own list goes along to look it up in. Null
    // stands for a song that has no list.
    const auto found = stemCandidates().find(*id);
    rowActions(*id).stemAction(action, candidateID, found == stemCandidates().end() ? nullptr : &found->second);
}

void GenerateManualSet::setManualCandidatesShown(const QString& songID, bool shown)
{
    setShowingStemCandidatesFor(listedSongAfter(m_showingStemCandidatesFor, uuidOf(songID), shown));
}

// ---- Reordering ------------------------------------------------------------------------------

void GenerateManualSet::setDraggingSongID(std::optional<QUuid> songID)
{
    if (m_draggingSongID != songID) {
        m_draggingSongID = songID;
        Q_EMIT changed();
    }
}

void GenerateManualSet::beginSongDrag(const QString& songID)
{
    if (const auto id = uuidOf(songID)) {
        setDraggingSongID(id);
    }
}

// Reorders while the drag is still going on: each row the pointer enters moves the dragged song
// there at once. Entering the dragged song's own row does nothing, which also covers the moment
// after a move when it lies under the pointer.
void GenerateManualSet::songDropEntered(const QString& targetSongID)
{
    const auto target = uuidOf(targetSongID);
    if (!m_draggingSongID || !target || *m_draggingSongID == *target) {
        return;
    }
    const auto source = manualSongPosition(*m_draggingSongID);
    const auto destination = manualSongPosition(*target);
    if (!source || !destination) {
        return;
    }
    ManualSetlist draft = m_environment.appModel->manualSetDraft();
    // The dragged song ends at the target's place: after it moving down, before it moving up.
    ManualSong moved = draft.songs[static_cast<size_t>(*source)];
    // The target's old position is right in both directions. With A, B, C, dragging A onto C
    // erases 0 and inserts at 2, giving B, C, A; dragging C onto A erases 2 and inserts at 0,
    // giving C, A, B. The largest position equals the length after the erase, which is a valid
    // place to insert.
    draft.songs.erase(draft.songs.begin() + *source);
    draft.songs.insert(draft.songs.begin() + *destination, std::move(moved));
    m_environment.appModel->setManualSetDraft(std::move(draft));
}

// The order was already written by songDropEntered, so the drop only takes the drag mark off the
// row.
bool GenerateManualSet::performSongDrop()
{
    setDraggingSongID(std::nullopt);
    return true;
}

void GenerateManualSet::endSongDrag()
{
    setDraggingSongID(std::nullopt);
}

// Moves by one place only, by swapping neighbours. In a set of three, the song at position 2 with
// offset 1 would go to 3, which is past the end, so nothing happens.
void GenerateManualSet::moveManualSong(const QString& songID, int offset)
{
    const auto id = uuidOf(songID);
    const auto source = id ? manualSongPosition(*id) : std::nullopt;
    if (!source || (offset != -1 && offset != 1)) {
        return;
    }
    ManualSetlist draft = m_environment.appModel->manualSetDraft();
    const qsizetype destination = *source + offset;
    if (destination < 0 || destination >= static_cast<qsizetype>(draft.songs.size())) {
        return;
    }
    std::swap(draft.songs[static_cast<size_t>(*source)], draft.songs[static_cast<size_t>(destination)]);
    m_environment.appModel->setManualSetDraft(std::move(draft));
}

// ---- Stems decisions -------------------------------------------------------------------------

void GenerateManualSet::setManualStemOverride(
    const QUuid& songID, const std::optional<QString>& path, const std::optional<QUrl>& url)
{
    const auto position = manualSongPosition(songID);
    if (!position) {
        return;
    }
    // Any call ends the song's standing as an automatic match. A caller making an automatic choice
    // must therefore record it after this method returns.
    m_searches.forgetAutomaticMatch(songID);
    ManualSong song = manualSongs()[static_cast<size_t>(*position)];
    if (path) {
        if (url) {
            m_stemOverrideAccessManager->storeBookmark(*url, songID);
        }
        song.stemOverride = *path;
        song.stemDecision = SongStemDecision::matched(*path);
        writeManualSong(*position, song);
        return;
    }
    song.stemOverride.reset();
    song.stemDecision = SongStemDecision::needsReview();
    writeManualSong(*position, song);
    m_stemOverrideAccessManager->removeOverride(songID);
}

void GenerateManualSet::selectManualStemCandidate(const QUuid& songID, const cvl::StemCandidate& candidate)
{
    // Dropping the running search first keeps its later result from replacing the folder the user
    // has just picked.
    m_searches.drop(songID);
    // The roots stay open while the folder's bookmark is made.
    (void)GenerateSearchRoots::begin(m_environment);
    setManualStemOverride(songID, candidate.path, songFolderURL(candidate.path));
    GenerateSearchRoots::end(m_environment);
}

QCoro::Task<> GenerateManualSet::browseManualSongFolder(QUuid songID)
{
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    // A song's stems usually sit in the library, or go there once made: start there, with New Folder.
    request.canCreateDirectories = true;
    request.directory = generateStemsFolderPath(m_environment);
    request.message = L10n::string(u"generate.stems.select_song_folder"_s);
    // The set can be destroyed while the dialog is open, so no member is touched after the wait
    // until self has been checked. A cancelled dialog ends here as well, with the song unchanged.
    QPointer<GenerateManualSet> self(this);
    DialogService* dialogs = m_environment.dialogs;
    const std::optional<QString> chosen = co_await dialogs->runOpenPanel(request);
    if (!self || !chosen || chosen->isEmpty()) {
        co_return;
    }
    const QUrl url = songFolderURL(*chosen);
    m_environment.fileAccessManager->storeSearchLocation(url);
    searchManualSongFolder(songID, url);
}

// Puts the song back to waiting for review without starting a search; reviewManualSongStems is the
// one that searches.
void GenerateManualSet::clearManualStemChoice(const QUuid& songID)
{
    m_searches.drop(songID);
    setManualStemOverride(songID, std::nullopt, std::nullopt);
}

void GenerateManualSet::skipManualSongStems(const QUuid& songID)
{
    m_searches.drop(songID);
    if (const auto position = manualSongPosition(songID)) {
        ManualSong song = manualSongs()[static_cast<size_t>(*position)];
        song.stemOverride.reset();
        song.stemDecision = SongStemDecision::skipped();
        writeManualSong(*position, song);
    }
    m_stemOverrideAccessManager->removeOverride(songID);
    // Set directly rather than through setShowingStemCandidatesFor, since changed() follows just
    // below in any case.
    if (m_showingStemCandidatesFor == songID) {
        m_showingStemCandidatesFor.reset();
    }
    Q_EMIT changed();
}

void GenerateManualSet::reviewManualSongStems(const QUuid& songID)
{
    const auto position = manualSongPosition(songID);
    if (!position) {
        return;
    }
    ManualSong song = manualSongs()[static_cast<size_t>(*position)];
    song.stemOverride.reset();
    song.stemDecision = SongStemDecision::needsReview();
    writeManualSong(*position, song);
    // The song is read from the draft again so that the search starts from what was written.
    searchStemsForManualSong(manualSongs()[static_cast<size_t>(*position)]);
}

// ---- Discovery over the search roots ---------------------------------------------------------

void GenerateManualSet::searchUndecidedManualSongsAgain()
{
    if (!m_includeStems()) {
        return;
    }
    // A copy, because writeManualSong replaces the draft during the loop and a reference into its
    // songs could not be relied on.
    const std::vector<ManualSong> songs = manualSongs();
    for (const ManualSong& song : songs) {
        const SongStemDecision::Kind kind = song.stemDecision.kind();
        if (kind == SongStemDecision::Kind::skipped
            || (kind == SongStemDecision::Kind::matched && !m_searches.isAutomaticMatch(song))) {
            continue;
        }
        const auto position = manualSongPosition(song.id);
        if (!position) {
            continue;
        }
        ManualSong waiting = song;
        // An automatic match has to go back to needsReview before the search:
        // applyManualStemSearchResult picks a folder only for a song that is waiting, so the old
        // match would otherwise block a better one.
        if (kind == SongStemDecision::Kind::matched) {
            waiting.stemOverride.reset();
            waiting.stemDecision = SongStemDecision::needsReview();
            m_searches.forgetAutomaticMatch(song.id);
            m_stemOverrideAccessManager->removeOverride(song.id);
            writeManualSong(*position, waiting);
        }
        searchStemsForManualSong(waiting);
    }
}

// Starts a search over all stems folders. The token from begin() identifies this search, so that
// finish() can tell later whether it is still the current one. The roots opened here are closed
// once: below when there are none, otherwise in applyManualStemSearchResult.
void GenerateManualSet::searchStemsForManualSong(const ManualSong& song)
{
    const quint64 token = m_searches.begin(song.id);
    Q_EMIT changed();
    const QStringList roots = GenerateSearchRoots::begin(m_environment);
    if (roots.isEmpty()) {
        // The empty list records that the search is over and found nothing, which the row shows as
        // a miss rather than as a song never searched.
        m_searches.setCandidates(song.id, {});
        m_emptyChosenFolders.remove(song.id);
        stemDiscoveryLogger()
            .info(u"[stem-discovery] no search roots —"_s)
            .field(u"primary_label"_s, pathLogLabel(generateStemsFolderPath(m_environment)))
            .field(u"additional"_s, static_cast<qint64>(m_environment.additionalLibrariesManager->libraryPaths().size()))
            .field(u"volumes"_s, 0);
        m_searches.finish(song.id, token);
        GenerateSearchRoots::end(m_environment);
        Q_EMIT changed();
        return;
    }
    // The task runs after this method has returned, when the song reference may no longer be
    // valid, so it gets copies.
    const QUuid songID = song.id;
    const QString title = song.title;
    cvl::postTask(this, [this, songID, title, roots, token]() -> QCoro::Task<> {
        return runManualSongSearch(songID, title, roots, token);
    });
}

QCoro::Task<> GenerateManualSet::runManualSongSearch(QUuid songID, QString title, QStringList roots, quint64 searchToken)
{
    QPointer<GenerateManualSet> self(this);
    // Holding the finder here keeps it alive through the wait even if the set is destroyed
    // meanwhile.
    std::shared_ptr<GenerateStemFinding> finder = m_finder;
    const StemSearchBackgroundResult result = co_await finder->backgroundSearch(roots, title);
    if (self) {
        self->applyManualStemSearchResult(result, songID, title, roots, searchToken);
    }
}

void GenerateManualSet::applyManualStemSearchResult(const StemSearchBackgroundResult& result, const QUuid& songID,
    const QString& title, const QStringList& roots, quint64 searchToken)
{
    const cvl::Logger& log = stemDiscoveryLogger();
    const auto position = manualSongPosition(songID);
    // A search overtaken by a newer one or by the user's own decision, or made under a title the
    // song no longer has, has nothing left to say about the song.
    if (!m_searches.finish(songID, searchToken) || !position
        || manualSongs()[static_cast<size_t>(*position)].title != title) {
        Q_EMIT changed();
        GenerateSearchRoots::end(m_environment);
        return;
    }
    // The candidates are stored even when none is good enough to be picked, so the user can choose
    // from the list.
    m_searches.setCandidates(songID, result.candidates);
    // The song's candidates are now those of the stems folders, not of a folder of its own.
    m_emptyChosenFolders.remove(songID);
    if (!result.readableRoots.isEmpty()) {
        log.info(u"[stem-discovery]"_s)
            .privateField(u"song"_s, title)
            .field(u"rootCount"_s, static_cast<qint64>(roots.size()))
            .field(u"readable"_s, static_cast<qint64>(result.readableRoots.size()));
        for (size_t i = 0; i < result.probeResults.size(); ++i) {
            const auto& probe = result.probeResults[i];
            const QString error = probe.errorDescription ? EventRedactor::scrub(*probe.errorDescription) : u"none"_s;
            log.info(u"[stem-discovery]   root[%1]"_s.arg(i))
                .field(u"label"_s, pathLogLabel(probe.root))
                .field(u"readable"_s, probe.isReadable)
                .privateField(u"err"_s, error);
        }
        for (const auto& rootResult : result.rootResults) {
            log.info(u"[stem-discovery]   result"_s)
                .field(u"root_label"_s, pathLogLabel(rootResult.root))
                .field(u"candidates"_s, rootResult.candidateCount)
                .field(u"topScore"_s, rootResult.topScore ? formatScore(*rootResult.topScore) : u"n/a"_s);
        }
        if (!result.candidates.empty()) {
            // The first candidate is treated as the best, so the finder has to deliver the list
            // with the highest score in front.
            const cvl::StemCandidate& best = result.candidates.front();
            log.info(u"[stem-discovery] best"_s)
                .privateField(u"for"_s, title)
                .field(u"folder_label"_s, pathLogLabel(best.folderName))
                .field(u"score"_s, formatScore(best.score))
                .field(u"path_label"_s, pathLogLabel(best.path))
                .field(u"total"_s, static_cast<qint64>(result.candidates.size()));
            const bool waitsForReview = manualSongs()[static_cast<size_t>(*position)].stemDecision.kind()
                == SongStemDecision::Kind::needsReview;
            // A score equal to the threshold is enough. Below it the song stays in review with its
            // candidates listed, and a song that already has a decision keeps it whatever the
            // score.
            if (best.score >= automaticStemSelectionThreshold && waitsForReview) {
                setManualStemOverride(songID, best.path, songFolderURL(best.path));
                // This must follow setManualStemOverride, which forgets the record. Without it the
                // match would count as the user's own, and searchUndecidedManualSongsAgain would
                // pass it over.
                m_searches.recordAutomaticMatch(songID, best.path);
            }
        } else {
            log.info(u"[stem-discovery] no candidates"_s)
                .privateField(u"for"_s, title)
                .field(u"roots"_s, static_cast<qint64>(roots.size()));
        }
    }
    Q_EMIT changed();
    GenerateSearchRoots::end(m_environment);
}

// ---- One folder picked for one song ----------------------------------------------------------

void GenerateManualSet::searchManualSongFolder(const QUuid& songID, const QUrl& url)
{
    const auto position = manualSongPosition(songID);
    if (!position) {
        return;
    }
    const QString title = manualSongs()[static_cast<size_t>(*position)].title;
    // A new token makes any search still running for this song outdated, so its result cannot
    // replace what this folder gives.
    const quint64 token = m_searches.begin(songID);
    m_showingStemCandidatesFor.reset();
    Q_EMIT changed();
    cvl::postTask(this, [this, songID, title, url, token]() -> QCoro::Task<> {
        return runManualSongFolderSearch(songID, title, url, token);
    });
}

QCoro::Task<> GenerateManualSet::runManualSongFolderSearch(QUuid songID, QString title, QUrl url, quint64 searchToken)
{
    QPointer<GenerateManualSet> self(this);
    std::shared_ptr<GenerateStemFinding> finder = m_finder;
    const QString path = QDir::cleanPath(url.toLocalFile());
    // Taken before the wait because access is stopped at the end even when the set is gone by
    // then. The backend therefore has to outlive this task.
    cvl::BookmarkBackend* const bookmarks = &m_stemOverrideAccessManager->bookmarkBackend();
    // The result is kept so that the stop at the end is made only for an access that really
    // started.
    const bool started = bookmarks->startAccessing(path);
    QStringList roots;
    roots.append(path);
    const std::vector<cvl::StemCandidate> candidates = co_await finder->find(title, roots);
    if (self) {
        const bool current = m_searches.finish(songID, searchToken);
        const auto position = manualSongPosition(songID);
        if (current && position && manualSongs()[static_cast<size_t>(*position)].title == title) {
            m_searches.setCandidates(songID, candidates);
            if (candidates.empty()) {
                // Remembers that the miss came from a folder the user picked, so
                // makeManualSongSlot can have it explained differently from a miss in the stems
                // folders.
                m_emptyChosenFolders.insert(songID);
            } else {
                m_emptyChosenFolders.remove(songID);
            }
            if (!candidates.empty()) {
                // No threshold and no test for review here: the user pointed at this folder, so
                // its first candidate is taken whatever its score. It is not recorded as automatic
                // either, so later searches over the stems folders leave it alone.
                setManualStemOverride(songID, candidates.front().path, songFolderURL(candidates.front().path));
            } else {
                // Nothing found also undoes an earlier match: the song goes back to review and its
                // stored access is removed, so the old folder does not stay in force behind the
                // new choice.
                ManualSong song = manualSongs()[static_cast<size_t>(*position)];
                song.stemOverride.reset();
                song.stemDecision = SongStemDecision::needsReview();
                writeManualSong(*position, song);
                m_stemOverrideAccessManager->removeOverride(songID);
                m_searches.forgetAutomaticMatch(songID);
            }
        }
        Q_EMIT changed();
    }
    if (started) {
        bookmarks->stopAccessing(path);
    }
}

// ---- The screen's mode -----------------------------------------------------------------------

GeneratePrimaryAction GenerateManualSet::primaryAction(bool hasOutputFolder) const
{
    const ManualSetlist& draft = m_environment.appModel->manualSetDraft();
    if (isBlankSetName(draft.name)) {
        return GeneratePrimaryAction::nameProject;
    }
    if (draft.songs.empty()) {
        return GeneratePrimaryAction::addSongs;
    }
    if (m_includeStems()) {
        const qsizetype open = manualSongsNeedingStemDecision();
        if (open == 1) {
            return GeneratePrimaryAction::oneStemDecision;
        }
        if (open >= 2) {
            return GeneratePrimaryAction::stemDecisions;
        }
    }
    return hasOutputFolder ? GeneratePrimaryAction::generateProject : GeneratePrimaryAction::chooseOutput;
}

// Follows the first two steps of primaryAction in the same order, so icon and wording agree. The
// later steps have no icon from here.
std::optional<QString> GenerateManualSet::primaryButtonIcon() const
{
    const ManualSetlist& draft = m_environment.appModel->manualSetDraft();
    if (isBlankSetName(draft.name)) {
        return u"pencil"_s;
    }
    if (draft.songs.empty()) {
        return u"music.note"_s;
    }
    return std::nullopt;
}

// An empty result means the press does nothing, for want of a name or songs. Open stem decisions
// do not stop it; start() deals with those.
GeneratePrimaryPress GenerateManualSet::pressPrimary(bool hasOutputFolder)
{
    const ManualSetlist& draft = m_environment.appModel->manualSetDraft();
    if (isBlankSetName(draft.name) || draft.songs.empty()) {
        return {};
    }
    if (!hasOutputFolder) {
        return { GeneratePrimaryPress::Step::pickOutputFolder, {} };
    }
    return { GeneratePrimaryPress::Step::start, {} };
}

// ---- Start and clearing ----------------------------------------------------------------------

// A hand-entered set's build is the app's job under the identifiers "manual": "Generate Again"
// comes back to the screen with the options that build was made with.
const EngineGenerationRequest* GenerateManualSet::lastBuild() const
{
    const std::optional<GenerationJob>& job = m_environment.appModel->currentJob();
    if (!job || job->requestPayload.serviceTypeID != u"manual"_s || job->requestPayload.planID != u"manual"_s) {
        return nullptr;
    }
    return &job->requestPayload;
}

QCoro::Task<> GenerateManualSet::start(GenerateStartOptions options)
{
    QPointer<GenerateManualSet> self(this);
    QPointer<StemOverrideAccessManager> songAccess(m_stemOverrideAccessManager);
    GenerateGenerationFlow* flow = m_environment.generationViewModel;
    // A copy, so edits made while the build is being started do not reach it.
    const ManualSetlist draft = m_environment.appModel->manualSetDraft();

    ManualGenerationStart start;
    start.projectName = draft.name;
    start.locatorMode = std::move(options.locatorMode);
    start.guideLanguage = std::move(options.guideLanguage);
    // Without stems, each song is sent as skipped. Only the copies change, so the draft keeps its
    // folders and decisions for a later build with stems.
    if (!options.includeStems) {
        for (ManualSong song : draft.songs) {
            song.stemOverride.reset();
            song.stemDecision = SongStemDecision::skipped();
            start.songs.push_back(std::move(song));
        }
    } else {
        const QStringList roots = GenerateSearchRoots::begin(m_environment);
        songAccess->startAccessingAll();
        QStringList readable;
        for (const QString& root : roots) {
            // Listing reads the folder; a root that cannot be listed is left out.
            if (cvl::discovery::rootsearch::probeRoot(root).isReadable) {
                readable.append(root);
            }
        }
        const std::optional<QString> stemsFolder = generateStemsFolderPath(m_environment);
        // Three cases get a build going: all songs decided, so no folders are passed; open songs
        // with a readable root, so the engine gets the stems folder and the readable roots; or no
        // stems folder set, so the songs go as they are. A stems folder without any readable root
        // stops the start.
        if (allManualSongsHaveStemDecision()) {
            // Every song is decided: the engine needs no library to search.
        } else if (stemsFolder && !readable.isEmpty()) {
            start.stemsPath = stemsFolder;
            start.searchRoots = readable;
        } else if (stemsFolder) {
            FileAccessAuthorizing* files = m_environment.fileAccessManager;
            // Asks for access instead of building. Both kinds of access opened above are closed
            // before leaving, since the code after the build is not reached on this path.
            flow->presentSongAudioAccessPrompt(files->hasStoredAccess() || files->accessNeedsRestore());
            songAccess->stopAccessingAll();
            GenerateSearchRoots::end(m_environment);
            co_return;
        }
        start.songs = draft.songs;
    }
    // Computed last, from the songs actually sent, so it covers both branches.
    start.transpositions = cvl::KeyTransposition::manualTransposeSemitones(start.songs);

    co_await flow->startManualGeneration(std::move(start));
    // The set and its access manager may be gone after the wait, so each is checked before use;
    // m_environment is a member and can be read only while self holds.
    if (songAccess) {
        songAccess->stopAccessingAll();
    }
    if (self) {
        GenerateSearchRoots::end(m_environment);
    }
}

// Resets what this object keeps beside the draft, but not the draft. Call it while the draft still
// holds its songs, because their ids are what the stored folder access is removed by.
void GenerateManualSet::clear()
{
    for (const ManualSong& song : manualSongs()) {
        m_stemOverrideAccessManager->removeOverride(song.id);
    }
    m_searches.clear();
    m_showingStemCandidatesFor.reset();
    m_emptyChosenFolders.clear();
    m_editingSongID.reset();
    m_draggingSongID.reset();
    m_isAddingSong = false;
    m_editingSong = defaultManualSong();
    Q_EMIT changed();
    Q_EMIT sheetsChanged();
}

// ---- Previews --------------------------------------------------------------------------------

void GenerateManualSet::showState(GenerateShownState& state)
{
    // The lists are moved out, so the given state is used up by this call.
    for (auto& [songID, found] : state.manualCandidates) {
        m_searches.setCandidates(songID, std::move(found));
    }
    for (const QUuid& songID : state.searchingManualSongs) {
        // The token is thrown away, so no result can finish these searches and their rows go on
        // showing as searching.
        m_searches.begin(songID);
    }
    Q_EMIT changed();
}
