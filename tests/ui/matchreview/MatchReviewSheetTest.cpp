#include "ui/matchreview/MatchReviewSheet.h"

#include "services/L10n.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Choice = MatchReviewSheet::PickerChoice;

namespace {

StemMatchEntry entry(
    const QString& key, const QString& action, std::vector<QString> competing = {}, std::vector<QString> warnings = {})
{
    StemMatchEntry e;
    e.stemKey = key;
    e.stemPath = u"/stems/"_s + key;
    e.action = action;
    e.reasoning = u"engine says so"_s;
    e.competingTracks = std::move(competing);
    e.warnings = std::move(warnings);
    e.confidence = 0.7;
    e.targetTrackIndex = 4;
    e.targetTrackId = 40;
    e.targetTrackName = u"Keys"_s;
    e.targetSongIndex = 1;
    e.targetSongSlotName = u"Slot"_s;
    e.cloneFromTrackIndex = 2;
    e.cloneFromTrackName = u"Pad"_s;
    return e;
}

QStringList titles(const std::vector<MatchReviewSheet::PickerItem>& items)
{
    QStringList out;
    for (const auto& item : items) {
        out.append(item.title);
    }
    return out;
}

StemMatchResult result(std::vector<StemMatchEntry> matches)
{
    StemMatchResult r;
    r.matches = std::move(matches);
    return r;
}

} // namespace

TEST(MatchReviewSheet, EmptyAndAutomaticOnlyReviewsConfirmAtOnce)
{
    MatchReviewSheet sheet;
    std::optional<std::vector<StemMatchEntry>> confirmed;
    sheet.onConfirm = [&](std::vector<StemMatchEntry> entries) { confirmed = std::move(entries); };
    sheet.setMatchResult({});
    EXPECT_TRUE(sheet.allDecided());
    EXPECT_EQ(sheet.summaryText(), L10n::plural(u"match_review.summary"_s, 0, 0));
    sheet.confirm();
    ASSERT_TRUE(confirmed);
    EXPECT_TRUE(confirmed->empty());

    const std::vector<StemMatchEntry> automatic { entry(u"a/Bass.wav"_s, u"place_into_existing"_s),
        entry(u"a/Pad.wav"_s, u"USER_DECIDES"_s), entry(u"a/Gtr.wav"_s, u"something_new"_s) };
    sheet.setMatchResult(result(automatic));
    EXPECT_EQ(sheet.needsDecisionCount(), 0);
    EXPECT_EQ(sheet.autoMatchedCount(), 3);
    sheet.confirm();
    EXPECT_EQ(*confirmed, automatic);
}

TEST(MatchReviewSheet, PickerItemsFollowTheExistingWarning)
{
    MatchReviewSheet sheet;
    const StemMatchEntry plain
        = entry(u"s/Bass.wav"_s, u"user_decides"_s, { u"Bass"_s, u"Bass 2"_s }, { u"low confidence"_s });
    const StemMatchEntry existing = entry(u"s/Keys.wav"_s, u"user_decides"_s, {}, { u"Track has EXISTING clips"_s });
    sheet.setMatchResult(result({ plain, existing }));

    EXPECT_EQ(titles(sheet.pickerItems(plain)),
        (QStringList { u"Choose…"_s, u"Bass"_s, u"Bass 2"_s, u"Create a new track"_s, u"Skip this stem"_s }));
    EXPECT_EQ(titles(sheet.pickerItems(existing)),
        (QStringList {
            u"Choose…"_s, u"Replace what's on the track"_s, u"Skip (keep what's there)"_s, u"Create a new track"_s }));

    // Picking the placeholder records skip; the placeholder goes and the skip item shows.
    sheet.pick(1, 0);
    EXPECT_TRUE(sheet.hasDecision(existing.stemKey));
    const QVariantMap card = sheet.decisionCards().at(1).toMap();
    EXPECT_EQ(card.value(u"items"_s).toStringList().at(card.value(u"selectedIndex"_s).toInt()),
        u"Skip (keep what's there)"_s);
    EXPECT_FALSE(sheet.allDecided());
    EXPECT_FALSE(sheet.decisionCards().at(0).toMap().value(u"decided"_s).toBool());
    sheet.pick(0, 1);
    EXPECT_TRUE(sheet.allDecided());
}

TEST(MatchReviewSheet, ConfirmedEntriesRewriteOnlyTheDecidedOnes)
{
    const StemMatchEntry base = entry(u"s/Bass.wav"_s, u"user_decides"_s, { u"Bass"_s }, { u"w"_s });
    struct Case {
        const char* name;
        std::optional<Choice> decision;
        StemMatchEntry expected;
    };
    StemMatchEntry skipped = base;
    skipped.competingTracks.clear();
    skipped.targetTrackIndex.reset();
    skipped.targetTrackId.reset();
    skipped.targetTrackName.reset();
    skipped.confidence = 0;
    skipped.action = u"skip"_s;
    skipped.reasoning = u"user skipped"_s;
    skipped.cloneFromTrackIndex.reset();
    skipped.cloneFromTrackName.reset();
    StemMatchEntry created = skipped;
    created.confidence = base.confidence;
    created.action = u"create_new_track"_s;
    created.reasoning = u"user chose create new"_s;
    StemMatchEntry replaced = base;
    replaced.competingTracks.clear();
    replaced.action = u"place_into_existing"_s;
    replaced.reasoning = u"user chose replace existing"_s;
    StemMatchEntry chosen = replaced;
    chosen.targetTrackName = u"Bass"_s;
    chosen.reasoning = u"user selected"_s;
    const std::vector<Case> cases {
        { "no decision", std::nullopt, skipped },
        { "skip", Choice::skip(), skipped },
        { "create new", Choice::createNew(), created },
        { "replace existing", Choice::replaceExisting(), replaced },
        { "a track keeps the engine's index and id", Choice::track(u"Bass"_s), chosen },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MatchReviewSheet::confirmedEntry(base, c.decision), c.expected);
    }
    const StemMatchEntry automatic = entry(u"s/Pad.wav"_s, u"create_new_track"_s);
    EXPECT_EQ(MatchReviewSheet::confirmedEntry(automatic, Choice::skip()), automatic);
}

TEST(MatchReviewSheet, SameKeySharesADecisionAndConfirmKeepsOrder)
{
    MatchReviewSheet sheet;
    int confirms = 0;
    int cancels = 0;
    std::vector<StemMatchEntry> confirmed;
    sheet.onConfirm = [&](std::vector<StemMatchEntry> entries) {
        ++confirms;
        confirmed = std::move(entries);
    };
    sheet.onCancel = [&] { ++cancels; };
    sheet.setMatchResult(result({ entry(u"s/Bass.wav"_s, u"user_decides"_s, { u"Bass"_s }),
        entry(u"s/Pad.wav"_s, u"place_into_existing"_s), entry(u"s/Bass.wav"_s, u"user_decides"_s, { u"Bass"_s }) }));
    sheet.confirm(); // disabled while undecided
    EXPECT_EQ(confirms, 0);
    sheet.pick(0, 1);
    EXPECT_TRUE(sheet.allDecided());
    sheet.confirm();
    ASSERT_EQ(confirms, 1);
    ASSERT_EQ(confirmed.size(), 3U);
    EXPECT_EQ(confirmed[0].targetTrackName, u"Bass"_s);
    EXPECT_EQ(confirmed[1].action, u"place_into_existing"_s);
    EXPECT_EQ(confirmed[2].targetTrackName, u"Bass"_s);
    sheet.cancel();
    EXPECT_EQ(cancels, 1);
}

TEST(MatchReviewSheet, AutomaticRows)
{
    MatchReviewSheet sheet;
    StemMatchEntry unnamed = entry(u"s/Click.wav"_s, u"create_new_track"_s);
    unnamed.targetTrackName.reset();
    StemMatchEntry noTarget = entry(u"s/Bass.wav"_s, u"place_into_existing"_s);
    noTarget.targetTrackName.reset();
    sheet.setMatchResult(result({ noTarget, unnamed, entry(u"s/Gtr.wav"_s, u"skip"_s) }));
    const QVariantList rows = sheet.autoMatchedRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap().value(u"text"_s),
        L10n::format(u"match_review.auto_matched.existing_track"_s, u"Bass.wav"_s, u"track"_s));
    EXPECT_EQ(rows[1].toMap().value(u"text"_s),
        L10n::format(u"match_review.auto_matched.new_track"_s, u"Click.wav"_s, u"s/Click.wav"_s));
    EXPECT_EQ(rows[1].toMap().value(u"tone"_s), u"blue"_s);
    EXPECT_EQ(rows[2].toMap().value(u"symbol"_s), u"xmark.circle"_s);
}
