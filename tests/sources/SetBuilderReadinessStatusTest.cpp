/*
 * Checks the readiness statuses and the song source types, both of which travel through JSON as
 * fixed texts. Lists of statuses are folded into one by two functions that agree on the problem
 * statuses and differ on the good ones. Both types are matched exactly, with the source type also
 * accepting some older texts when it is read from JSON. Anything else raises a DecodingError there
 * and gives an empty result from the functions that take raw text.
 */
#include "sources/SetBuilderReadinessStatus.h"
#include "sources/SetBuilderSongSourceType.h"

#include "support/json/JsonEncoder.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::json::DecodingError;
using S = SetBuilderReadinessStatus;

namespace {

// One list with the result expected from each of the two folds, so that their differences stand
// side by side.
struct FoldCase {
    std::vector<S> statuses;
    S combined;
    S overall;
};

} // namespace

TEST(SetBuilderReadinessStatus, CombinationAndOverallPrecedence)
{
    // From strongest to weakest, both folds rank blocked, notReady, needsReview, supportPreview,
    // previewOnly and comingSoon, wherever they stand in the list. Below that, combined answers
    // ready: safeToExport with safeCandidate gives ready, though neither entry is ready. The
    // overall fold keeps them apart, with safeCandidate before safeToExport before ready. An empty
    // list is ready in both.
    const std::vector<FoldCase> cases {
        { {}, S::ready, S::ready },
        { { S::ready }, S::ready, S::ready },
        { { S::safeToExport, S::safeCandidate }, S::ready, S::safeCandidate },
        { { S::ready, S::safeToExport, S::safeCandidate }, S::ready, S::safeCandidate },
        { { S::safeToExport, S::ready }, S::ready, S::safeToExport },
        { { S::comingSoon, S::ready }, S::comingSoon, S::comingSoon },
        { { S::comingSoon, S::safeCandidate }, S::comingSoon, S::comingSoon },
        { { S::previewOnly, S::supportPreview }, S::supportPreview, S::supportPreview },
        { { S::comingSoon, S::previewOnly }, S::previewOnly, S::previewOnly },
        { { S::supportPreview, S::needsReview }, S::needsReview, S::needsReview },
        { { S::needsReview, S::notReady }, S::notReady, S::notReady },
        { { S::needsReview, S::blocked, S::notReady }, S::blocked, S::blocked },
    };
    for (const FoldCase& c : cases) {
        // The rows have no names, so the trace is built from the size and first status. front() on
        // an empty vector is undefined, hence the test for empty.
        SCOPED_TRACE(testing::PrintToString(c.statuses.size()) + " statuses, first "
            + (c.statuses.empty() ? std::string("none") : rawValue(c.statuses.front()).toStdString()));
        EXPECT_EQ(combined(c.statuses), c.combined);
        EXPECT_EQ(overallPreflightStatus(c.statuses), c.overall);
    }
}

TEST(SetBuilderReadinessStatus, TextsAndEditGate)
{
    struct Row {
        S status;
        const char16_t* text;
        bool editable;
    };
    // The rows follow the order of allSetBuilderReadinessStatuses, which is compared index by
    // index, so a new status needs its row in the same place. Edits are allowed for ready,
    // previewOnly and safeCandidate only: safeToExport folds to ready in combined, yet it does not
    // permit them.
    const std::vector<Row> rows {
        { S::ready, u"ready", true },
        { S::needsReview, u"needs_review", false },
        { S::notReady, u"not_ready", false },
        { S::previewOnly, u"preview_only", true },
        { S::supportPreview, u"support_preview", false },
        { S::safeCandidate, u"safe_candidate", true },
        { S::safeToExport, u"safe_to_export", false },
        { S::blocked, u"blocked", false },
        { S::comingSoon, u"coming_soon", false },
    };
    // Fatal, since the loop indexes both lists by the same counter.
    ASSERT_EQ(allSetBuilderReadinessStatuses().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString text = QString::fromUtf16(rows[i].text);
        EXPECT_EQ(allSetBuilderReadinessStatuses()[i], rows[i].status);
        EXPECT_EQ(rawValue(rows[i].status), text);
        EXPECT_EQ(cvl::json::decode<S>(QJsonValue(text)), rows[i].status);
        EXPECT_EQ(cvl::json::encode(rows[i].status), QJsonValue(text));
        EXPECT_EQ(allowsPreviewEdits(rows[i].status), rows[i].editable) << text.toStdString();
    }

    // The match is exact: case is not folded, spaces are not trimmed and the enumerator's own
    // spelling is not accepted.
    for (const QString& bad : { u"Ready"_s, u" ready"_s, u"safeToExport"_s, u""_s }) {
        EXPECT_FALSE(setBuilderReadinessStatusFromRawValue(bad)) << bad.toStdString();
        EXPECT_THROW((void)cvl::json::decode<S>(QJsonValue(bad)), DecodingError) << bad.toStdString();
    }
}

TEST(SetBuilderSongSourceType, CurrentAndOlderTexts)
{
    using T = SetBuilderSongSourceType;
    // The last three rows are older spellings that land on the same types as the current ones, so
    // several texts can decode to one value. Decoding and encoding again therefore turns
    // "use_both" into "both".
    const std::vector<std::pair<QString, T>> readable {
        { u"stems"_s, T::stems },
        { u"song_session"_s, T::songSession },
        { u"both"_s, T::both },
        { u"structure_only"_s, T::structureOnly },
        { u"generate_from_stems"_s, T::stems },
        { u"use_song_session"_s, T::songSession },
        { u"use_both"_s, T::both },
    };
    for (const auto& [text, type] : readable) {
        EXPECT_EQ(cvl::json::decode<T>(QJsonValue(text)), type) << text.toStdString();
    }
    // Only the current texts are written, and only they build a case outside JSON.
    EXPECT_EQ(cvl::json::encode(T::both), QJsonValue(u"both"_s));
    EXPECT_EQ(cvl::json::encode(T::stems), QJsonValue(u"stems"_s));
    EXPECT_EQ(cvl::json::encode(T::songSession), QJsonValue(u"song_session"_s));
    EXPECT_EQ(setBuilderSongSourceTypeFromRawValue(u"structure_only"), T::structureOnly);
    // The older spelling that JSON decoding accepts is refused here, so the mapping of older texts
    // belongs to the decoder and not to the raw value lookup.
    EXPECT_FALSE(setBuilderSongSourceTypeFromRawValue(u"use_both"));

    EXPECT_TRUE(includesSongSession(T::songSession));
    EXPECT_TRUE(includesSongSession(T::both));
    EXPECT_FALSE(includesSongSession(T::stems));
    EXPECT_FALSE(includesSongSession(T::structureOnly));
}

TEST(SetBuilderSongSourceType, UnknownTextNamesItself)
{
    for (const QString& bad : { u"Stems"_s, u""_s }) {
        try {
            (void)cvl::json::decode<SetBuilderSongSourceType>(QJsonValue(bad));
            // Without this the test would pass when nothing is thrown, because the checks sit in
            // the catch block.
            ADD_FAILURE() << "decoded " << bad.toStdString();
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            // The rejected text is repeated as it came, so "Stems" yields "Unknown Song Source
            // type: Stems".
            EXPECT_EQ(error.debugDescription(), u"Unknown Song Source type: "_s + bad);
        }
    }
    // A JSON number is refused with the same exception type; its kind is left open here.
    EXPECT_THROW((void)cvl::json::decode<SetBuilderSongSourceType>(QJsonValue(3)), DecodingError);
}
