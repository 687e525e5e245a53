#pragma once

// The stem-match review: the engine placed some stems of a custom-template build on its own and
// left others to the user. The sheet lists both, takes one decision per undecided stem and hands
// back the whole entry list with the decided entries rewritten. It sends nothing itself: its only
// effects are the confirm and cancel callbacks (and the matching signals for the look).
//
// Decisions are keyed by stem key, so two entries with the same key share one decision, and they
// live only as long as this object: a later review starts afresh.

#include "protocol/StemMatchResult.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class MatchReviewSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The engine's proposal (a StemMatchResult in a QVariant); setting it starts a new review.
    Q_PROPERTY(QVariant proposal READ proposal WRITE setProposal NOTIFY changed)
    // "match_review.summary" filled with the two counts.
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
    Q_PROPERTY(int needsDecisionCount READ needsDecisionCount NOTIFY changed)
    Q_PROPERTY(int autoMatchedCount READ autoMatchedCount NOTIFY changed)
    // Every undecided stem has a decision; Confirm is enabled and fully green.
    Q_PROPERTY(bool allDecided READ allDecided NOTIFY changed)
    Q_PROPERTY(bool autoMatchExpanded READ autoMatchExpanded WRITE setAutoMatchExpanded NOTIFY changed)
    // "match_review.auto_matched_count" filled with the count.
    Q_PROPERTY(QString autoMatchedLabel READ autoMatchedLabel NOTIFY changed)
    // One map per stem to decide: stemKey, stemName, reasoning, decided, items (titles),
    // selectedIndex.
    Q_PROPERTY(QVariantList decisionCards READ decisionCards NOTIFY changed)
    // One map per automatically placed stem: stemKey, symbol, tone ("green", "blue", "grey"),
    // text, textLevel (grey level of the text).
    Q_PROPERTY(QVariantList autoMatchedRows READ autoMatchedRows NOTIFY changed)

public:
    // One decision for one stem.
    struct PickerChoice {
        enum class Kind { track, createNew, skip, replaceExisting };
        Kind kind = Kind::skip;
        QString trackName; // only for `track`

        static PickerChoice track(QString name) { return { Kind::track, std::move(name) }; }
        static PickerChoice createNew() { return { Kind::createNew, {} }; }
        static PickerChoice skip() { return { Kind::skip, {} }; }
        static PickerChoice replaceExisting() { return { Kind::replaceExisting, {} }; }

        bool operator==(const PickerChoice&) const = default;
    };

    struct PickerItem {
        QString title;
        PickerChoice value;

        bool operator==(const PickerItem&) const = default;
    };

    explicit MatchReviewSheet(QObject* parent = nullptr);

    // Starts a review: no decisions, the automatically placed group closed.
    void setMatchResult(StemMatchResult result);
    [[nodiscard]] const StemMatchResult& matchResult() const { return m_matchResult; }
    [[nodiscard]] QVariant proposal() const { return QVariant::fromValue(m_matchResult); }
    void setProposal(const QVariant& proposal);

    std::function<void(std::vector<StemMatchEntry>)> onConfirm;
    std::function<void()> onCancel;

    [[nodiscard]] std::vector<StemMatchEntry> needsDecisionEntries() const;
    [[nodiscard]] std::vector<StemMatchEntry> autoMatchedEntries() const;
    [[nodiscard]] bool allDecided() const;
    [[nodiscard]] static bool hasExistingWarning(const StemMatchEntry& entry);
    // The stored decision, or skip without one.
    [[nodiscard]] PickerChoice currentChoice(const StemMatchEntry& entry) const;
    [[nodiscard]] bool hasDecision(const QString& stemKey) const { return m_userDecisions.contains(stemKey); }
    void setChoice(const QString& stemKey, PickerChoice choice);
    // The picker's items for an entry, in the order they are listed.
    [[nodiscard]] std::vector<PickerItem> pickerItems(const StemMatchEntry& entry) const;

    [[nodiscard]] static QString stemName(const StemMatchEntry& entry);
    [[nodiscard]] static StemMatchEntry confirmedEntry(
        const StemMatchEntry& entry, const std::optional<PickerChoice>& decision);
    [[nodiscard]] std::vector<StemMatchEntry> confirmedEntries() const;

    [[nodiscard]] QString summaryText() const;
    [[nodiscard]] int needsDecisionCount() const { return static_cast<int>(needsDecisionEntries().size()); }
    [[nodiscard]] int autoMatchedCount() const { return static_cast<int>(autoMatchedEntries().size()); }
    [[nodiscard]] bool autoMatchExpanded() const { return m_autoMatchExpanded; }
    void setAutoMatchExpanded(bool expanded);
    [[nodiscard]] QString autoMatchedLabel() const;
    [[nodiscard]] QVariantList decisionCards() const;
    [[nodiscard]] QVariantList autoMatchedRows() const;

    // The card at `cardIndex` (of the stems to decide) picks its item at `itemIndex`.
    Q_INVOKABLE void pick(int cardIndex, int itemIndex);
    // Calls onConfirm (and emits confirmed) with the confirmed entries; nothing while a stem is
    // undecided.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();
    // The confirmed entries, a std::vector<StemMatchEntry> in a QVariant.
    void confirmed(const QVariant& entries);
    void cancelled();

private:
    StemMatchResult m_matchResult;
    std::map<QString, PickerChoice> m_userDecisions;
    bool m_autoMatchExpanded = false;
};
