/*
 * Turns a match result into cards and rows for display, and the user's picks back into a final
 * entry list. The shared state is the result, the decision map and the expanded flag; lists,
 * counts and labels are computed from these on each call. A review runs from setMatchResult
 * through decisionCards and pick to confirm, which rewrites the entries once allDecided holds.
 * decisionCards and pick both build on needsDecisionEntries and pickerItems, so an index taken
 * from one fits the other as long as nothing changed in between.
 */
#include "ui/matchreview/MatchReviewSheet.h"

#include "services/L10n.h"

#include <QFileInfo>
#include <QVariantMap>

using namespace Qt::Literals::StringLiterals;

MatchReviewSheet::MatchReviewSheet(QObject* parent)
    : QObject(parent)
{
}

void MatchReviewSheet::setMatchResult(StemMatchResult result)
{
    // The old decisions go together with the old result: a stem key that occurs in both would
    // otherwise count as decided in the new review.
    m_matchResult = std::move(result);
    m_userDecisions.clear();
    m_autoMatchExpanded = false;
    Q_EMIT changed();
}

void MatchReviewSheet::setProposal(const QVariant& proposal)
{
    // A QVariant that holds no StemMatchResult and cannot be converted to one yields a
    // default-constructed result, so the current review is replaced in that case too.
    setMatchResult(proposal.value<StemMatchResult>());
}

std::vector<StemMatchEntry> MatchReviewSheet::needsDecisionEntries() const
{
    // Keeps the order of the result. That order is what the card index in pick counts by.
    std::vector<StemMatchEntry> out;
    for (const StemMatchEntry& entry : m_matchResult.matches) {
        if (entry.action == StemMatchEntry::userDecides) {
            out.push_back(entry);
        }
    }
    return out;
}

std::vector<StemMatchEntry> MatchReviewSheet::autoMatchedEntries() const
{
    std::vector<StemMatchEntry> out;
    for (const StemMatchEntry& entry : m_matchResult.matches) {
        // The exact complement of needsDecisionEntries, so entries the engine itself chose to skip
        // are in this group as well.
        if (entry.action != StemMatchEntry::userDecides) {
            out.push_back(entry);
        }
    }
    return out;
}

bool MatchReviewSheet::allDecided() const
{
    // Scans for the first undecided entry; a result with no entries, or with none left to the
    // user, counts as decided and can be confirmed at once.
    for (const StemMatchEntry& entry : m_matchResult.matches) {
        if (entry.action == StemMatchEntry::userDecides && !m_userDecisions.contains(entry.stemKey)) {
            return false;
        }
    }
    return true;
}

bool MatchReviewSheet::hasExistingWarning(const StemMatchEntry& entry)
{
    for (const QString& warning : entry.warnings) {
        // A case-insensitive substring test on the warning text: "Existing audio on track"
        // matches. The wording of the warnings therefore decides whether pickerItems offers to
        // replace.
        if (warning.toLower().contains(u"existing"_s)) {
            return true;
        }
    }
    return false;
}

MatchReviewSheet::PickerChoice MatchReviewSheet::currentChoice(const StemMatchEntry& entry) const
{
    const auto found = m_userDecisions.find(entry.stemKey);
    // An undecided stem and one explicitly skipped look the same here; hasDecision tells them
    // apart.
    return found == m_userDecisions.end() ? PickerChoice::skip() : found->second;
}

void MatchReviewSheet::setChoice(const QString& stemKey, PickerChoice choice)
{
    const auto found = m_userDecisions.find(stemKey);
    // Choosing the stored value again emits nothing. A first decision always gets past this test,
    // even a skip, because the key is not in the map yet.
    if (found != m_userDecisions.end() && found->second == choice) {
        return;
    }
    m_userDecisions[stemKey] = std::move(choice);
    Q_EMIT changed();
}

std::vector<MatchReviewSheet::PickerItem> MatchReviewSheet::pickerItems(const StemMatchEntry& entry) const
{
    // The order is placeholder, competing tracks, replace and keep, create, skip. With tracks A
    // and B, no decision and no "existing" warning that gives five items: placeholder 0, A 1, B 2,
    // create 3, skip 4. Once decided the placeholder is gone and A moves to 0, so an index is
    // valid only for the state it was listed in.
    std::vector<PickerItem> items;
    if (!hasDecision(entry.stemKey)) {
        // The placeholder: an undecided stem reads as skip, and this is the first skip item.
        items.push_back({ L10n::string(u"common.choose_ellipsis"_s), PickerChoice::skip() });
    }
    for (const QString& name : entry.competingTracks) {
        items.push_back({ name, PickerChoice::track(name) });
    }
    const bool existing = hasExistingWarning(entry);
    if (existing) {
        items.push_back({ L10n::string(u"match_review.replace_existing"_s), PickerChoice::replaceExisting() });
        items.push_back({ L10n::string(u"match_review.skip_keep_existing"_s), PickerChoice::skip() });
    }
    items.push_back({ L10n::string(u"match_review.create_new_track"_s), PickerChoice::createNew() });
    // The skip item is listed once per entry apart from the placeholder: worded as keeping the
    // existing content above, or as skipping the stem here.
    if (!existing) {
        items.push_back({ L10n::string(u"match_review.skip_stem"_s), PickerChoice::skip() });
    }
    return items;
}

QString MatchReviewSheet::stemName(const StemMatchEntry& entry)
{
    QString key = entry.stemKey;
    // Trailing slashes are dropped first, or the part after the last slash would be empty:
    // "drums/kick/" becomes "drums/kick" and then "kick". The size test leaves a key made only of
    // slashes as "/".
    while (key.size() > 1 && key.endsWith(u'/')) {
        key.chop(1);
    }
    const qsizetype slash = key.lastIndexOf(u'/');
    return slash < 0 || key.size() == 1 ? key : key.mid(slash + 1);
}

StemMatchEntry MatchReviewSheet::confirmedEntry(
    const StemMatchEntry& entry, const std::optional<PickerChoice>& decision)
{
    // Entries the engine settled pass through unchanged, whatever decision is handed in.
    if (entry.action != StemMatchEntry::userDecides) {
        return entry;
    }
    StemMatchEntry out = entry;
    // The candidates served the picker only; a settled entry carries none.
    out.competingTracks.clear();
    // A missing decision is treated as skip. confirm never gets that far with an undecided stem,
    // but confirmedEntries can be called directly.
    const PickerChoice choice = decision.value_or(PickerChoice::skip());
    switch (choice.kind) {
    case PickerChoice::Kind::skip:
        // Target and clone source are both emptied, so a skipped entry no longer points at any
        // track.
        out.targetTrackIndex.reset();
        out.targetTrackId.reset();
        out.targetTrackName.reset();
        out.confidence = 0;
        out.action = StemMatchEntry::skip;
        out.reasoning = u"user skipped"_s;
        out.cloneFromTrackIndex.reset();
        out.cloneFromTrackId.reset();
        out.cloneFromTrackName.reset();
        break;
    case PickerChoice::Kind::createNew:
        // The proposed target is dropped because the new track must not be tied to an existing
        // one; unlike for skip, the confidence stays.
        out.targetTrackIndex.reset();
        out.targetTrackId.reset();
        out.targetTrackName.reset();
        out.action = StemMatchEntry::createNewTrack;
        out.reasoning = u"user chose create new"_s;
        out.cloneFromTrackIndex.reset();
        out.cloneFromTrackId.reset();
        out.cloneFromTrackName.reset();
        break;
    case PickerChoice::Kind::replaceExisting:
        // The target fields keep what the engine proposed, as this choice carries no track name of
        // its own.
        out.action = StemMatchEntry::placeIntoExisting;
        out.reasoning = u"user chose replace existing"_s;
        break;
    case PickerChoice::Kind::track:
        out.targetTrackName = choice.trackName;
        out.action = StemMatchEntry::placeIntoExisting;
        out.reasoning = u"user selected"_s;
        break;
    }
    return out;
}

std::vector<StemMatchEntry> MatchReviewSheet::confirmedEntries() const
{
    std::vector<StemMatchEntry> out;
    out.reserve(m_matchResult.matches.size());
    for (const StemMatchEntry& entry : m_matchResult.matches) {
        const auto found = m_userDecisions.find(entry.stemKey);
        // One output entry per input entry, in the same order, including skipped ones.
        out.push_back(confirmedEntry(
            entry, found == m_userDecisions.end() ? std::nullopt : std::optional<PickerChoice>(found->second)));
    }
    return out;
}

QString MatchReviewSheet::summaryText() const
{
    return L10n::plural(u"match_review.summary"_s, needsDecisionCount(), autoMatchedCount());
}

void MatchReviewSheet::setAutoMatchExpanded(bool expanded)
{
    if (m_autoMatchExpanded == expanded) {
        return;
    }
    m_autoMatchExpanded = expanded;
    Q_EMIT changed();
}

QString MatchReviewSheet::autoMatchedLabel() const
{
    return L10n::plural(u"match_review.auto_matched_count"_s, autoMatchedCount());
}

QVariantList MatchReviewSheet::decisionCards() const
{
    QVariantList cards;
    for (const StemMatchEntry& entry : needsDecisionEntries()) {
        const std::vector<PickerItem> items = pickerItems(entry);
        const PickerChoice current = currentChoice(entry);
        QStringList titles;
        int selected = -1;
        for (size_t i = 0; i < items.size(); ++i) {
            titles.append(items[i].title);
            // The first item with an equal value wins. An undecided stem thus selects the
            // placeholder at 0, although the last item may be skip too; after an explicit skip the
            // placeholder is missing and the real skip item is found. A stored choice that is not
            // among the items leaves -1.
            if (selected < 0 && items[i].value == current) {
                selected = static_cast<int>(i);
            }
        }
        cards.append(QVariantMap {
            { u"stemKey"_s, entry.stemKey },
            { u"stemName"_s, stemName(entry) },
            { u"reasoning"_s, entry.reasoning },
            { u"decided"_s, hasDecision(entry.stemKey) },
            { u"items"_s, titles },
            { u"selectedIndex"_s, selected },
        });
    }
    return cards;
}

QVariantList MatchReviewSheet::autoMatchedRows() const
{
    QVariantList rows;
    for (const StemMatchEntry& entry : autoMatchedEntries()) {
        QVariantMap row { { u"stemKey"_s, entry.stemKey } };
        // Three looks: placed, new track, and everything else as skipped with dimmer text. Without
        // a target name the first falls back to a generic track label and the second to the full
        // stem key.
        if (entry.action == StemMatchEntry::placeIntoExisting) {
            row[u"symbol"_s] = u"checkmark.circle.fill"_s;
            row[u"tone"_s] = u"green"_s;
            row[u"text"_s] = L10n::format(u"match_review.auto_matched.existing_track"_s, stemName(entry),
                entry.targetTrackName.value_or(L10n::string(u"match_review.track_fallback"_s)));
            row[u"textLevel"_s] = 0.55;
        } else if (entry.action == StemMatchEntry::createNewTrack) {
            row[u"symbol"_s] = u"plus.circle.fill"_s;
            row[u"tone"_s] = u"blue"_s;
            row[u"text"_s] = L10n::format(u"match_review.auto_matched.new_track"_s, stemName(entry),
                entry.targetTrackName.value_or(entry.stemKey));
            row[u"textLevel"_s] = 0.55;
        } else {
            row[u"symbol"_s] = u"xmark.circle"_s;
            row[u"tone"_s] = u"grey"_s;
            row[u"text"_s] = L10n::format(u"match_review.auto_matched.skipped"_s, stemName(entry));
            row[u"textLevel"_s] = 0.35;
        }
        rows.append(row);
    }
    return rows;
}

void MatchReviewSheet::pick(int cardIndex, int itemIndex)
{
    // Both indexes are checked against freshly built lists, so an index left over from a longer
    // list is ignored instead of read out of range.
    const std::vector<StemMatchEntry> entries = needsDecisionEntries();
    if (cardIndex < 0 || static_cast<size_t>(cardIndex) >= entries.size()) {
        return;
    }
    const StemMatchEntry& entry = entries[static_cast<size_t>(cardIndex)];
    const std::vector<PickerItem> items = pickerItems(entry);
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= items.size()) {
        return;
    }
    const auto found = m_userDecisions.find(entry.stemKey);
    if (found == m_userDecisions.end()) {
        // The first pick creates the decision, even when it is the skip the placeholder shows.
        m_userDecisions.emplace(entry.stemKey, items[static_cast<size_t>(itemIndex)].value);
        Q_EMIT changed();
        return;
    }
    setChoice(entry.stemKey, items[static_cast<size_t>(itemIndex)].value);
}

void MatchReviewSheet::confirm()
{
    // Checked here as well, so a call that does not come from an enabled button has no effect
    // either.
    if (!allDecided()) {
        return;
    }
    const std::vector<StemMatchEntry> entries = confirmedEntries();
    // The callback runs before the signal, and both get the same list; an unset callback is
    // skipped. The decisions stay stored afterwards.
    if (onConfirm) {
        onConfirm(entries);
    }
    Q_EMIT confirmed(QVariant::fromValue(entries));
}

void MatchReviewSheet::cancel()
{
    // Nothing is reset here: the result and the decisions stay until the next setMatchResult.
    if (onCancel) {
        onCancel();
    }
    Q_EMIT cancelled();
}
