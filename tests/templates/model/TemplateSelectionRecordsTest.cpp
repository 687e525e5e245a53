/*
 * Checks how the two template selection records turn into JSON and back: which keys are written,
 * which inputs are refused with a DecodingError, and when two records are equal. Tests build a
 * record or a JSON text, pass it through encodeToBytes or decode, and compare what comes out. The
 * CustomTemplateSelection tests share two helpers: a partly filled record for writing and
 * equality, and a minimal JSON text that takes extra members for decoding. No state passes from
 * one test to another.
 */
#include "protocol/templates/CustomTemplateSelection.h"
#include "protocol/templates/TemplateSelectionState.h"

#include "support/json/JsonEncoder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using cvl::json::DecodingError;

namespace {

// Sorted so that a whole key list can be compared at once; the expected lists must therefore be
// written in alphabetical order.
QStringList sortedKeys(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// Leaves generationMode and seven optional insertion fields unset, which the round-trip test
// relies on when it counts keys before and after filling them.
CustomTemplateSelection supportModeEntry()
{
    CustomTemplateSelection selection;
    selection.customTemplateProjectDir = u"/home/me/Templates/Sunday"_s;
    selection.selectedAlsPath = u"/home/me/Templates/Sunday/Sunday.als"_s;
    selection.insertionReason = u"support-mode manual entry"_s;
    selection.confirmedByUser = true;
    selection.inspectorValidationLevel = u"skip"_s;
    selection.inspectorRiskCodes = { u"support_mode_no_inspection"_s };
    return selection;
}

// The %1 stands right after the last member, so an insert has to bring its own leading comma,
// while an empty insert still leaves valid JSON.
const char* const minimalSelectionJson = R"({"generation_mode":"g","custom_template_project_dir":"/p",
    "selected_als_path":"/p/a.als","confirmed_by_user":false,"inspector_risk_codes":[]%1})";

QByteArray minimalSelectionWith(const char* extra)
{
    return QString::fromUtf8(minimalSelectionJson).arg(QString::fromUtf8(extra)).toUtf8();
}

} // namespace

TEST(TemplateSelectionState, DefaultAndFreshCustomStates)
{
    const auto defaults = TemplateSelectionState::defaultSelection();
    EXPECT_EQ(sortedKeys(defaults.toJson()), (QStringList { u"template_display_name"_s, u"template_mode"_s }));
    // Comparing bytes also pins the key order and the compact form without spaces, which the key
    // list above cannot show.
    EXPECT_EQ(cvl::json::encodeToBytes(defaults),
        QByteArray(R"({"template_display_name":"Corvalune Default Template","template_mode":"default"})"));

    // The display name is the last part of the path with its extension kept as written, so
    // "/t/Sunday Set/Main.ALS" gives "Main.ALS".
    const auto custom = TemplateSelectionState::freshCustom(u"/t/Sunday Set/Main.ALS"_s, u"/t/Sunday Set"_s);
    EXPECT_EQ(custom.templateMode, TemplateMode::customCompatible);
    EXPECT_EQ(custom.templateDisplayName, u"Main.ALS"_s);
    EXPECT_EQ(custom.validationState, TemplateValidationState::pending);
    ASSERT_TRUE(custom.validationSummary.has_value());
    // Only the length of the summary is pinned: rewording it to another length fails here.
    EXPECT_EQ(custom.validationSummary->size(), 81);

    // One state has its optional fields absent and the other has some filled, so both forms are
    // read back.
    for (const auto& state : { defaults, custom }) {
        EXPECT_EQ(cvl::json::decode<TemplateSelectionState>(cvl::json::encodeToBytes(state)), state);
    }
}

TEST(TemplateSelectionState, DecodingRules)
{
    struct Case {
        const char* json;
        bool decodes;
    };
    // Unknown keys pass, and an optional key may be null. Mode and state names must match exactly,
    // letter case included; a required key that is missing or null is refused, and so is an
    // optional one of the wrong type.
    const Case cases[] = {
        { R"({"template_mode":"default","template_display_name":"D","template_als_path":null,"extra":1})", true },
        { R"({"template_mode":"custom_compatible","template_display_name":"a.als","validation_state":"warn"})", true },
        { R"({"template_mode":"Default","template_display_name":"D"})", false },
        { R"({"template_mode":"custom","template_display_name":"D"})", false },
        { R"({"template_mode":"default","template_display_name":"D","validation_state":"failed"})", false },
        { R"({"template_mode":"default"})", false },
        { R"({"template_mode":"default","template_display_name":null})", false },
        { R"({"template_mode":"default","template_display_name":"D","validation_summary":3})", false },
    };
    for (const Case& c : cases) {
        if (c.decodes) {
            EXPECT_NO_THROW((void)cvl::json::decode<TemplateSelectionState>(QByteArray(c.json))) << c.json;
        } else {
            EXPECT_THROW((void)cvl::json::decode<TemplateSelectionState>(QByteArray(c.json)), DecodingError) << c.json;
        }
    }
    // Accepting the null is not enough: it has to arrive as an absent path, not as a present but
    // empty one.
    const auto withNull = cvl::json::decode<TemplateSelectionState>(
        QByteArray(R"({"template_mode":"default","template_display_name":"D","template_als_path":null})"));
    EXPECT_FALSE(withNull.templateALSPath.has_value());
}

TEST(CustomTemplateSelection, SupportModeEntryWritesSevenKeysAndRoundTrips)
{
    const auto entry = supportModeEntry();
    const QJsonObject json = entry.toJson();
    // Optional fields that are unset are left out altogether, not written as null.
    EXPECT_EQ(sortedKeys(json),
        (QStringList { u"confirmed_by_user"_s, u"custom_template_project_dir"_s, u"generation_mode"_s,
            u"insertion_reason"_s, u"inspector_risk_codes"_s, u"inspector_validation_level"_s,
            u"selected_als_path"_s }));
    // The helper never sets this field, yet its key is written, unlike those of the unset
    // optionals.
    EXPECT_EQ(json.value(u"generation_mode"_s), QJsonValue(u""_s));
    EXPECT_EQ(cvl::json::decode<CustomTemplateSelection>(cvl::json::encodeToBytes(entry)), entry);

    CustomTemplateSelection full = entry;
    full.generationMode = u"insert"_s;
    full.insertAfterTrackIndex = 3;
    // A negative index is an ordinary value here and must survive the round trip, not be read as
    // "no index".
    full.insertBeforeTrackIndex = -1;
    full.insertionConfidence = 0.75;
    full.insertAfterTrackId = u"t3"_s;
    full.insertAfterTrackName = u"Click"_s;
    full.insertBeforeTrackId = u"t4"_s;
    full.insertBeforeTrackName = u"Guide"_s;
    // The seven keys of the entry plus the seven optional fields filled in above.
    EXPECT_EQ(full.toJson().size(), 14);
    EXPECT_EQ(cvl::json::decode<CustomTemplateSelection>(cvl::json::encodeToBytes(full)), full);
}

TEST(CustomTemplateSelection, DecodingRules)
{
    struct Case {
        const char* name;
        QByteArray json;
        bool decodes;
    };
    // The risk code list is required even when it would be empty. Numbers are not coerced: 2.5 is
    // not rounded to an index and "0.5" is not parsed as a confidence. One number among the codes
    // refuses the whole record; that case is made by swapping the only "[]" in the minimal text.
    const Case cases[] = {
        { "minimal", minimalSelectionWith(""), true },
        { "null confidence", minimalSelectionWith(R"(,"insertion_confidence":null)"), true },
        { "unknown key", minimalSelectionWith(R"(,"surprise":[1])"), true },
        { "no risk codes",
            R"({"generation_mode":"","custom_template_project_dir":"/p","selected_als_path":"/p/a.als",
                "confirmed_by_user":true})",
            false },
        { "null confirmed",
            R"({"generation_mode":"","custom_template_project_dir":"/p","selected_als_path":"/p/a.als",
                "confirmed_by_user":null,"inspector_risk_codes":[]})",
            false },
        { "fractional index", minimalSelectionWith(R"(,"insert_after_track_index":2.5)"), false },
        { "text confidence", minimalSelectionWith(R"(,"insertion_confidence":"0.5")"), false },
        { "number in risk codes", minimalSelectionWith("").replace("[]", "[\"a\",1]"), false },
    };
    for (const Case& c : cases) {
        if (c.decodes) {
            EXPECT_NO_THROW((void)cvl::json::decode<CustomTemplateSelection>(c.json)) << c.name;
        } else {
            EXPECT_THROW((void)cvl::json::decode<CustomTemplateSelection>(c.json), DecodingError) << c.name;
        }
    }
    const auto nullConfidence
        = cvl::json::decode<CustomTemplateSelection>(minimalSelectionWith(R"(,"insertion_confidence":null)"));
    EXPECT_FALSE(nullConfidence.insertionConfidence.has_value());
}

TEST(CustomTemplateSelection, Equality)
{
    CustomTemplateSelection a = supportModeEntry();
    a.inspectorRiskCodes = { u"x"_s, u"y"_s };
    CustomTemplateSelection b = a;
    EXPECT_EQ(a, b);
    // The same codes in another order make a different record.
    b.inspectorRiskCodes = { u"y"_s, u"x"_s };
    EXPECT_NE(a, b);

    // NaN is unequal to itself, so a record holding it differs from its own copy, and even from
    // itself.
    a.insertionConfidence = std::nan("");
    b = a;
    EXPECT_NE(a, b);
    EXPECT_FALSE(a == a);

    b.insertionConfidence = std::nullopt;
    a.insertionConfidence = std::nullopt;
    EXPECT_EQ(a, b);
    // Zero is the telling value: a comparison that read an absent confidence as 0.0 would call
    // these two equal.
    a.insertionConfidence = 0.0;
    EXPECT_NE(a, b) << "a present confidence never equals an absent one";
}
