#include "model/SetBuilderExportReadiness.h"
#include "model/SetBuilderGenerationOptionsState.h"
#include "model/SetBuilderOutputSettings.h"
#include "model/SetBuilderStemsState.h"
#include "model/SetBuilderTemplateLayoutState.h"

#include "model/ModelTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::test::decodingFailure;
using cvl::test::jsonObject;
using S = SetBuilderReadinessStatus;
using D = SetBuilderStemDecision;

namespace {

SetBuilderStemSongState stemSong(qint64 orderIndex, D decision, bool searching = false, QString title = {})
{
    SetBuilderStemSongState state;
    state.id = QUuid::createUuid();
    state.title = title;
    state.orderIndex = orderIndex;
    state.decision = decision;
    state.isSearching = searching;
    return state;
}

const QString missingTemplateNote
    = u"Choose and verify a Custom Template in Generate before this layout can be used."_s;
const QString shouldCompleteNote = u"Custom Template preflight should complete in Generate before export."_s;
const QString warningsNote = u"Custom Template preflight returned warnings."_s;

} // namespace

TEST(SetBuilderStemsState, ComputeStatus)
{
    struct Row {
        const char* name;
        bool include;
        std::optional<QString> library;
        std::vector<SetBuilderStemSongState> songs;
        S expected;
    };
    const std::vector<Row> rows {
        { "not included, no library", false, std::nullopt, { stemSong(0, D::unavailable) }, S::ready },
        { "no library", true, std::nullopt, {}, S::needsReview },
        { "empty library text counts as a library", true, u""_s, {}, S::ready },
        { "library, no songs", true, u"/Stems"_s, {}, S::ready },
        { "searching outranks unavailable", true, u"/Stems"_s,
            { stemSong(0, D::unavailable), stemSong(1, D::matched, true) }, S::supportPreview },
        { "searching decision without a running search", true, u"/Stems"_s,
            { stemSong(0, D::searching), stemSong(1, D::matched) }, S::ready },
        { "needs review", true, u"/Stems"_s, { stemSong(0, D::skipped), stemSong(1, D::needsReview) }, S::needsReview },
        { "unavailable", true, u"/Stems"_s, { stemSong(0, D::unavailable) }, S::needsReview },
        { "matched and skipped", true, u"/Stems"_s, { stemSong(0, D::matched), stemSong(1, D::skipped) }, S::ready },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SetBuilderStemsState::computeStatus(row.include, row.library, row.songs), row.expected) << row.name;
    }
}

TEST(SetBuilderStemsState, MakeAndDecodeSortStablyAndDeriveStatus)
{
    const auto made = SetBuilderStemsState::make(true, u"/Stems"_s, { u"/More"_s },
        { stemSong(2, D::matched, false, u"c"_s), stemSong(0, D::needsReview, false, u"a"_s),
            stemSong(1, D::matched, false, u"b1"_s), stemSong(1, D::matched, false, u"b2"_s) });
    QStringList titles;
    for (const auto& state : made.songStates) {
        titles.append(state.title);
    }
    EXPECT_EQ(titles, (QStringList { u"a"_s, u"b1"_s, u"b2"_s, u"c"_s }));
    EXPECT_EQ(made.status, S::needsReview);

    // Decoding sorts the same way and keeps the input order of equal positions.
    QJsonObject json = made.toJson();
    QJsonArray reversed;
    for (const QJsonValue& state : json.value(u"song_states"_s).toArray()) {
        reversed.prepend(state);
    }
    json.insert(u"song_states"_s, reversed);
    const auto decoded = cvl::json::decode<SetBuilderStemsState>(QJsonValue(json));
    titles.clear();
    for (const auto& state : decoded.songStates) {
        titles.append(state.title);
    }
    EXPECT_EQ(titles, (QStringList { u"a"_s, u"b2"_s, u"b1"_s, u"c"_s }));

    // A stored status wins over the computed one; a missing one is computed.
    json.insert(u"status"_s, u"blocked"_s);
    EXPECT_EQ(cvl::json::decode<SetBuilderStemsState>(QJsonValue(json)).status, S::blocked);
    json.remove(u"status"_s);
    EXPECT_EQ(cvl::json::decode<SetBuilderStemsState>(QJsonValue(json)).status, S::needsReview);

    EXPECT_EQ(cvl::json::decode<SetBuilderStemsState>(QJsonValue(QJsonObject())), SetBuilderStemsState());
    EXPECT_EQ(cvl::test::roundTrip(made), made);
}

TEST(SetBuilderStemSongState, StrictKeysAndDecisionTexts)
{
    const QJsonObject full = stemSong(0, D::needsReview).toJson();
    EXPECT_EQ(full.value(u"decision"_s).toString(), u"needs_review"_s);
    EXPECT_FALSE(full.contains(u"selected_path"_s));

    QJsonObject noCount = full;
    noCount.remove(u"candidate_count"_s);
    EXPECT_TRUE(decodingFailure<SetBuilderStemSongState>(cvl::json::toBytes(noCount)));

    QJsonObject badDecision = full;
    badDecision.insert(u"decision"_s, u"Matched"_s);
    EXPECT_TRUE(decodingFailure<SetBuilderStemSongState>(cvl::json::toBytes(badDecision)));

    QJsonObject badKind = full;
    badKind.insert(u"source_kind"_s, u"pco"_s);
    EXPECT_TRUE(decodingFailure<SetBuilderStemSongState>(cvl::json::toBytes(badKind)));

    const std::vector<std::pair<D, QString>> texts { { D::matched, u"matched"_s }, { D::skipped, u"skipped"_s },
        { D::needsReview, u"needs_review"_s }, { D::searching, u"searching"_s }, { D::unavailable, u"unavailable"_s } };
    for (const auto& [decision, text] : texts) {
        EXPECT_EQ(rawValue(decision), text);
        EXPECT_EQ(setBuilderStemDecisionFromRawValue(text), decision);
    }
}

TEST(SetBuilderTemplateLayoutState, StatusAndNotes)
{
    using C = SetBuilderTemplateLayoutChoice;
    struct Row {
        const char* name;
        C choice;
        std::optional<QString> als;
        std::optional<QString> validation;
        std::optional<QString> summary;
        S status;
        QStringList notes;
    };
    const std::vector<Row> rows {
        { "default layout ignores a stale validation", C::defaultLayout, std::nullopt, u"warn"_s, u"old"_s, S::ready,
            {} },
        { "custom without path or validation", C::customTemplate, std::nullopt, std::nullopt, std::nullopt,
            S::needsReview, { missingTemplateNote, shouldCompleteNote } },
        { "pass without a path", C::customTemplate, std::nullopt, u"pass"_s, std::nullopt, S::needsReview,
            { missingTemplateNote } },
        { "empty path text counts", C::customTemplate, u""_s, u"pass"_s, u""_s, S::ready, {} },
        { "warn with a summary", C::customTemplate, u"/T/t.als"_s, u"warn"_s, u"2 tracks missing"_s, S::needsReview,
            { warningsNote, u"2 tracks missing"_s } },
        { "pending", C::customTemplate, u"/T/t.als"_s, u"pending"_s, std::nullopt, S::needsReview,
            { shouldCompleteNote } },
        { "unknown validation text", C::customTemplate, u"/T/t.als"_s, u"fail"_s, std::nullopt, S::needsReview, {} },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SetBuilderTemplateLayoutState::computeStatus(row.choice, row.als, row.validation), row.status)
            << row.name;
        EXPECT_EQ(
            SetBuilderTemplateLayoutState::makeWarnings(row.choice, row.als, row.validation, row.summary), row.notes)
            << row.name;
    }
}

TEST(SetBuilderTemplateLayoutState, FromSelectionAndDecoding)
{
    SetBuilderTemplateLayoutState::Selection selection;
    selection.templateALSPath = u"/T/t.als"_s;
    selection.templateProjectDir = u"/T"_s;
    selection.templateDisplayName = u"t.als"_s;
    selection.validationState = u"warn"_s;
    selection.validationSummary = u"Check routing"_s;

    // The default template ignores whatever the selection still carries.
    EXPECT_EQ(SetBuilderTemplateLayoutState::fromSelection(selection), SetBuilderTemplateLayoutState());

    selection.customCompatible = true;
    const auto custom = SetBuilderTemplateLayoutState::fromSelection(selection);
    EXPECT_EQ(custom.choice, SetBuilderTemplateLayoutChoice::customTemplate);
    EXPECT_EQ(custom.templateName, u"t.als"_s);
    EXPECT_EQ(custom.templateProjectDir, u"/T"_s);
    EXPECT_EQ(custom.validationState, u"warn"_s);
    EXPECT_EQ(custom.status, S::needsReview);
    EXPECT_EQ(custom.warnings, (QStringList { warningsNote, u"Check routing"_s }));
    EXPECT_EQ(cvl::test::roundTrip(custom), custom);

    EXPECT_EQ(
        cvl::json::decode<SetBuilderTemplateLayoutState>(QJsonValue(QJsonObject())), SetBuilderTemplateLayoutState());

    // Missing status and notes are derived; stored ones are kept as they are.
    const auto derived = cvl::json::decode<SetBuilderTemplateLayoutState>(
        QJsonValue(jsonObject(R"({"choice": "custom_template", "validation_state": "pending"})")));
    EXPECT_EQ(derived.status, S::needsReview);
    EXPECT_EQ(derived.warnings, (QStringList { missingTemplateNote, shouldCompleteNote }));
    const auto stored = cvl::json::decode<SetBuilderTemplateLayoutState>(
        QJsonValue(jsonObject(R"({"choice": "custom_template", "status": "ready", "warnings": []})")));
    EXPECT_EQ(stored.status, S::ready);
    EXPECT_TRUE(stored.warnings.isEmpty());

    EXPECT_TRUE(decodingFailure<SetBuilderTemplateLayoutState>(R"({"choice": "custom"})"));
}

TEST(SetBuilderGenerationOptionsState, LabelTables)
{
    struct Row {
        QString marker;
        QString label;
        QString detail;
        std::optional<QString> locator;
    };
    const std::vector<Row> markers {
        { u"regular"_s, u"Regular"_s, u"A locator for each song and each section the guide track announces"_s, std::nullopt },
        { u"ableset"_s, u"AbleSet Locators"_s, u"Song cues and a \u201c> Section\u201d cue for each section the guide track announces"_s, u"ableset"_s },
        { u"sections"_s, u"AbleSet Sections"_s, u"Song cues and a Sections MIDI track with a clip per section (Live 11 or later)"_s,
            u"sections"_s },
        { u"off"_s, u"Off"_s, u"No markers, and the guide track is not listened to"_s, u"off"_s },
        { u"Sections"_s, u"Sections"_s, u""_s, std::nullopt }, // not one of the four texts
    };
    for (const Row& row : markers) {
        const auto fromMake = SetBuilderGenerationOptionsState::make(row.marker, u"en");
        QJsonObject onlyMarker;
        onlyMarker.insert(u"marker_mode"_s, row.marker);
        const auto decoded = cvl::json::decode<SetBuilderGenerationOptionsState>(QJsonValue(onlyMarker));
        for (const auto& state : { fromMake, decoded }) {
            EXPECT_EQ(state.markerMode, row.marker);
            EXPECT_EQ(state.markerModeLabel, row.label);
            EXPECT_EQ(state.markerModeDetail, row.detail);
            EXPECT_EQ(state.locatorMode, row.locator) << row.marker.toStdString();
            EXPECT_EQ(state.status, S::previewOnly);
            EXPECT_TRUE(state.warnings.isEmpty());
        }
    }

    const std::vector<std::pair<QString, QString>> languages { { u"en"_s, u"English"_s }, { u"es"_s, u"Español"_s },
        { u"pt"_s, u"Português"_s }, { u"EN"_s, u"EN"_s } };
    for (const auto& [code, label] : languages) {
        EXPECT_EQ(SetBuilderGenerationOptionsState::make(u"regular", code).guideLanguageLabel, label);
        QJsonObject onlyLanguage;
        onlyLanguage.insert(u"guide_language"_s, code);
        const auto decoded = cvl::json::decode<SetBuilderGenerationOptionsState>(QJsonValue(onlyLanguage));
        EXPECT_EQ(decoded.guideLanguage, code);
        EXPECT_EQ(decoded.guideLanguageLabel, label);
    }
}

TEST(SetBuilderGenerationOptionsState, FromGenerateChoices)
{
    const std::vector<std::pair<GenerationMarkerMode, QString>> markers {
        { GenerationMarkerMode::regular, u"regular"_s }, { GenerationMarkerMode::ableset, u"ableset"_s },
        { GenerationMarkerMode::sections, u"sections"_s }, { GenerationMarkerMode::off, u"off"_s }
    };
    const std::vector<std::pair<GuideLanguage, QString>> languages { { GuideLanguage::english, u"en"_s },
        { GuideLanguage::spanish, u"es"_s }, { GuideLanguage::portuguese, u"pt"_s } };
    for (const auto& [mode, markerText] : markers) {
        for (const auto& [language, code] : languages) {
            EXPECT_EQ(SetBuilderGenerationOptionsState::make(mode, language),
                SetBuilderGenerationOptionsState::make(markerText, code));
        }
    }
    const auto spanishOff = SetBuilderGenerationOptionsState::make(GenerationMarkerMode::off, GuideLanguage::spanish);
    EXPECT_EQ(spanishOff.guideLanguageLabel, u"Español"_s);
    EXPECT_EQ(spanishOff.markerModeLabel, u"Off"_s);
    EXPECT_EQ(spanishOff.locatorMode, u"off"_s);
}

TEST(SetBuilderGenerationOptionsState, DecodingDefaultsAndStoredTexts)
{
    EXPECT_EQ(cvl::json::decode<SetBuilderGenerationOptionsState>(QJsonValue(QJsonObject())),
        SetBuilderGenerationOptionsState());
    EXPECT_EQ(SetBuilderGenerationOptionsState::make(u"regular", u"en"), SetBuilderGenerationOptionsState());

    // Stored texts are used as they are, even when they do not fit the marker mode; null takes the
    // table's value.
    const auto stored = cvl::json::decode<SetBuilderGenerationOptionsState>(
        QJsonValue(jsonObject(R"({"marker_mode": "off", "marker_mode_label": "Custom", "locator_mode": null,
                       "marker_mode_detail": "", "status": "ready", "warnings": ["w"]})")));
    EXPECT_EQ(stored.markerModeLabel, u"Custom"_s);
    EXPECT_EQ(stored.markerModeDetail, u""_s);
    EXPECT_EQ(stored.locatorMode, u"off"_s);
    EXPECT_EQ(stored.status, S::ready);
    EXPECT_EQ(stored.warnings, QStringList { u"w"_s });
    EXPECT_EQ(cvl::test::roundTrip(stored), stored);

    const auto keptLocator = cvl::json::decode<SetBuilderGenerationOptionsState>(
        QJsonValue(jsonObject(R"({"marker_mode": "regular", "locator_mode": "sections"})")));
    EXPECT_EQ(keptLocator.locatorMode, u"sections"_s);

    EXPECT_TRUE(decodingFailure<SetBuilderGenerationOptionsState>(R"({"status": "Preview"})"));
}

TEST(SetBuilderOutputSettings, NotesAndStatus)
{
    using R = SetBuilderOutputFolderReadiness;
    const QString choose = u"Choose an output folder in Generate before generating."_s;
    const QString debugDefault = u"Using the debug default output folder until a folder is selected."_s;
    const QString broad = u"Output folder is broad; review it in Generate before exporting."_s;
    const QString tooBroad = u"Output folder is too broad and must be changed in Generate."_s;
    struct Row {
        std::optional<QString> path;
        bool isDefault;
        R readiness;
        QStringList notes;
        S status;
    };
    const std::vector<Row> rows {
        { std::nullopt, true, R::blocked, { choose, debugDefault, tooBroad }, S::needsReview },
        { std::nullopt, false, R::ready, { choose }, S::needsReview },
        { u"/Out"_s, false, R::notSelected, {}, S::needsReview },
        { u""_s, false, R::ready, {}, S::ready },
        { u"/Out"_s, false, R::needsReview, { broad }, S::needsReview },
        { u"/Out"_s, true, R::blocked, { debugDefault, tooBroad }, S::blocked },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SetBuilderOutputSettings::makeWarnings(row.path, row.isDefault, row.readiness), row.notes);
        EXPECT_EQ(SetBuilderOutputSettings::computeStatus(row.path, row.readiness), row.status);
    }
}

TEST(SetBuilderOutputSettings, JsonDefaults)
{
    const auto empty = cvl::json::decode<SetBuilderOutputSettings>(QJsonValue(QJsonObject()));
    EXPECT_EQ(empty, SetBuilderOutputSettings());
    EXPECT_EQ(empty.folderReadiness, SetBuilderOutputFolderReadiness::notSelected);
    EXPECT_EQ(empty.compatibilityText, u"Ableton Live 10, 11, and 12 supported. Live 12 recommended."_s);
    EXPECT_EQ(empty.status, S::previewOnly);

    const QJsonObject written = SetBuilderOutputSettings().toJson();
    EXPECT_FALSE(written.contains(u"output_path"_s));
    EXPECT_EQ(written.value(u"is_default_output_path"_s), QJsonValue(false));
    EXPECT_EQ(written.value(u"folder_readiness"_s).toString(), u"not_selected"_s);

    SetBuilderOutputSettings full;
    full.outputPath = u"/Out"_s;
    full.abletonVersion = u"12"_s;
    full.abletonDisplayName = u"Live 12"_s;
    full.folderReadiness = SetBuilderOutputFolderReadiness::needsReview;
    EXPECT_EQ(cvl::test::roundTrip(full), full);
    EXPECT_TRUE(decodingFailure<SetBuilderOutputSettings>(R"({"folder_readiness": "notSelected"})"));
}

TEST(SetBuilderExportReadiness, BothKeysRequired)
{
    EXPECT_TRUE(decodingFailure<SetBuilderExportReadiness>(R"({"status": "support_preview"})"));
    EXPECT_TRUE(decodingFailure<SetBuilderExportReadiness>(R"({"reasons": []})"));
    const auto readiness
        = cvl::json::decode<SetBuilderExportReadiness>(QByteArray(R"({"status": "blocked", "reasons": ["a"]})"));
    EXPECT_EQ(readiness, (SetBuilderExportReadiness { S::blocked, { u"a"_s } }));
    EXPECT_EQ(SetBuilderExportReadiness().status, S::supportPreview);
}
