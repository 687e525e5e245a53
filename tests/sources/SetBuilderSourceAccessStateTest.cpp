/*
 * Pins the JSON form of the source access types: which keys a decode can do without, which keys an
 * encode leaves out, and which raw text stands for each enum value. Most tests build a value or a
 * JSON object by hand, send it through toJson() or cvl::json::decode, and compare whole structs,
 * so a field lost on one side of the mapping shows up as an inequality. The enum tests go through
 * rawValue(), label() and the FromRawValue lookups instead. The tests keep no common state; those
 * that need a valid source state object take a fresh one from the helper and alter it.
 */
#include "sources/SetBuilderSourceAccessState.h"
#include "sources/SetBuilderFileAccessState.h"
#include "sources/SetBuilderSourceAccessPreflightInput.h"

#include "support/json/JsonEncoder.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::json::DecodingError;

namespace {

// The smallest object these tests decode without an exception. It is built anew on each call, so a
// test can insert or remove keys without affecting the others.
QJsonObject minimalStateJson()
{
    return QJsonObject {
        { u"selected_source_path"_s, u"/Music/Song"_s },
        { u"selected_source_kind"_s, u"folder"_s },
        { u"source_access_root_path"_s, u"/Music/Song"_s },
        { u"source_access_root_kind"_s, u"selected_folder"_s },
    };
}

} // namespace

TEST(SetBuilderSourceAccessState, MinimalObjectTakesDefaults)
{
    const auto state = cvl::json::decode<SetBuilderSourceAccessState>(QJsonValue(minimalStateJson()));
    // Only the four fields present in the JSON are set by hand. The rest keep the struct's own
    // defaults, so the comparison proves that decoding falls back to the same values as a
    // default-constructed state.
    SetBuilderSourceAccessState expected;
    expected.selectedSourcePath = u"/Music/Song"_s;
    expected.selectedSourceKind = SetBuilderSelectedSourceKind::folder;
    expected.sourceAccessRootPath = u"/Music/Song"_s;
    expected.sourceAccessRootKind = SetBuilderSourceAccessRootKind::selectedFolder;
    EXPECT_EQ(state, expected);
    // These spell the defaults out, because the comparison above would still hold if the struct's
    // defaults changed. In particular, a state without a verdict reads as unsupported, not as
    // ready.
    EXPECT_FALSE(state.alsPath);
    EXPECT_FALSE(state.recommendedAccessRootKind);
    EXPECT_EQ(state.externalDriveReferenceCount, 0);
    EXPECT_EQ(state.accessStatus, SetBuilderSourceAccessStatus::unsupported);

    // Null takes the default too.
    QJsonObject withNulls = minimalStateJson();
    // One list and one enum are tried. The key is present here, so a decoder that only tested for
    // presence would try to read null as a value.
    withNulls.insert(u"warnings"_s, QJsonValue::Null);
    withNulls.insert(u"access_status"_s, QJsonValue::Null);
    EXPECT_EQ(cvl::json::decode<SetBuilderSourceAccessState>(QJsonValue(withNulls)), expected);
}

TEST(SetBuilderSourceAccessState, EncodingLeavesOutAbsentValuesOnly)
{
    SetBuilderSourceAccessState state;
    state.selectedSourcePath = u"/Music/Song/Song.als"_s;
    state.selectedSourceKind = SetBuilderSelectedSourceKind::alsFile;
    state.sourceAccessRootPath = u"/Music/Song"_s;
    state.sourceAccessRootKind = SetBuilderSourceAccessRootKind::parentFolder;
    state.accessStatus = SetBuilderSourceAccessStatus::fileReadableMediaNotYetAccessible;

    const QJsonObject json = state.toJson();
    // contains() is also true for a key holding null, so an unset optional must give no key at
    // all.
    for (const QString& key : { u"als_path"_s, u"project_folder_path"_s, u"recommended_access_root_path"_s,
             u"recommended_access_root_kind"_s }) {
        EXPECT_FALSE(json.contains(key)) << key.toStdString();
    }
    // A missing key would read as an undefined value, which differs from an empty array, so this
    // checks presence and content together.
    for (const QString& key :
        { u"media_folder_candidates"_s, u"recommended_folder_candidates"_s, u"warnings"_s, u"unsupported_reasons"_s }) {
        EXPECT_EQ(json.value(key), QJsonValue(QJsonArray())) << key.toStdString();
    }
    for (const QString& key : { u"external_media_reference_count"_s, u"external_drive_reference_count"_s,
             u"missing_media_count"_s, u"inaccessible_media_count"_s }) {
        EXPECT_EQ(json.value(key), QJsonValue(0)) << key.toStdString();
    }
    // toString() gives an empty string for anything that is not a JSON string, so an enum written
    // as a number would fail here.
    EXPECT_EQ(json.value(u"selected_source_kind"_s).toString(), u"als_file"_s);
    EXPECT_EQ(json.value(u"access_status"_s).toString(), u"file_readable_media_not_yet_accessible"_s);
    EXPECT_EQ(cvl::json::decode<SetBuilderSourceAccessState>(QJsonValue(json)), state);

    // The second round trip fills optionals and lists that were empty in the first. The counts 4
    // and 1 differ, so a mix-up of their keys in only one direction is caught.
    state.alsPath = u"/Music/Song/Song.als"_s;
    state.recommendedAccessRootPath = u"/Music"_s;
    state.recommendedAccessRootKind = SetBuilderSourceAccessRootKind::inferredProjectFolder;
    state.recommendedFolderCandidates = { u"/Music/Song"_s };
    state.externalMediaReferenceCount = 4;
    state.externalDriveReferenceCount = 1;
    // Not in alphabetical order on purpose of the check: a list sorted on the way out or in would
    // no longer equal the original.
    state.warnings = { u"b"_s, u"a"_s };
    EXPECT_EQ(cvl::json::decode<SetBuilderSourceAccessState>(QJsonValue(state.toJson())), state);

    // The same two warnings in another order make a different state, so list order is part of
    // equality.
    SetBuilderSourceAccessState reordered = state;
    reordered.warnings = { u"a"_s, u"b"_s };
    EXPECT_NE(reordered, state);
}

TEST(SetBuilderSourceAccessState, DecodingFailures)
{
    // Each object below differs from a decodable one in a single key, so that key alone must cause
    // the exception.
    QJsonObject noRootKind = minimalStateJson();
    noRootKind.remove(u"source_access_root_kind"_s);
    QJsonObject statusReady = minimalStateJson();
    // The accepted text is "access_ready". An unknown text throws, whereas a null or absent status
    // falls back to the default.
    statusReady.insert(u"access_status"_s, u"ready"_s);
    QJsonObject badKind = minimalStateJson();
    // This is the C++ enumerator's spelling; the JSON text is "als_file".
    badKind.insert(u"selected_source_kind"_s, u"alsFile"_s);
    QJsonObject badCount = minimalStateJson();
    // A JSON number can hold a fraction, and a count must refuse it rather than cut 1.5 down to 1.
    badCount.insert(u"missing_media_count"_s, 1.5);

    for (const QJsonObject& object : { noRootKind, statusReady, badKind, badCount }) {
        EXPECT_THROW((void)cvl::json::decode<SetBuilderSourceAccessState>(QJsonValue(object)), DecodingError);
    }
}

TEST(SetBuilderSourceAccessStatus, TextsAndLabels)
{
    using S = SetBuilderSourceAccessStatus;
    // The rows follow the order of allSetBuilderSourceAccessStatuses(), which the loop compares
    // index by index. A new status needs its row at the same position.
    const std::vector<std::tuple<S, QString, QString>> rows {
        { S::accessReady, u"access_ready"_s, u"Access Ready"_s },
        { S::needsProjectFolderAccess, u"needs_project_folder_access"_s, u"Needs Project Folder Access"_s },
        { S::needsFolderAccess, u"needs_folder_access"_s, u"Needs Folder Access"_s },
        { S::fileReadableMediaNotYetAccessible, u"file_readable_media_not_yet_accessible"_s,
            u"File Readable, Media Not Yet Accessible"_s },
        { S::likelyMediaNearby, u"likely_media_nearby"_s, u"Likely Media Nearby"_s },
        { S::folderTooNarrow, u"folder_too_narrow"_s, u"Folder Too Narrow"_s },
        { S::folderTooBroad, u"folder_too_broad"_s, u"Folder Too Broad"_s },
        { S::missingMedia, u"missing_media"_s, u"Missing Media"_s },
        { S::permissionBlocked, u"permission_blocked"_s, u"Permission Blocked"_s },
        { S::unsupported, u"unsupported"_s, u"Unsupported"_s },
    };
    // A fatal assertion, since the loop below indexes the status list by the number of rows and
    // would run past the end of a shorter one.
    ASSERT_EQ(allSetBuilderSourceAccessStatuses().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [status, text, shown] = rows[i];
        EXPECT_EQ(allSetBuilderSourceAccessStatuses()[i], status);
        EXPECT_EQ(rawValue(status), text);
        EXPECT_EQ(label(status), shown);
        EXPECT_EQ(setBuilderSourceAccessStatusFromRawValue(text), status);
    }
    // Checks the text by its length as well: 33 letters and 5 underscores.
    EXPECT_EQ(rawValue(S::fileReadableMediaNotYetAccessible).size(), 38);

    EXPECT_EQ(setBuilderSourceAccessRootKindFromRawValue(u"inferred_project_folder"),
        SetBuilderSourceAccessRootKind::inferredProjectFolder);
    EXPECT_EQ(rawValue(SetBuilderSourceAccessRootKind::fileAccessRoot), u"file_access_root"_s);
    // The lookup is case-sensitive, so "Folder" is not taken for "folder".
    EXPECT_FALSE(setBuilderSelectedSourceKindFromRawValue(u"Folder"));
}

TEST(SetBuilderFileAccessState, JsonAndStatusTexts)
{
    const QJsonObject json {
        { u"is_enabled"_s, true },
        { u"has_bookmark"_s, true },
        { u"is_accessing"_s, false },
        { u"last_validated_status"_s, u"needs_validation"_s },
        { u"warnings"_s, QJsonArray { u"w"_s } },
        { u"unsupported_reasons"_s, QJsonArray() },
    };
    const auto state = cvl::json::decode<SetBuilderFileAccessState>(QJsonValue(json));
    // The braces fill the members in declaration order, so reordering the struct breaks this line;
    // std::nullopt is the root path absent from the JSON. The outer parentheses keep the commas
    // from splitting the macro's arguments.
    EXPECT_EQ(state,
        (SetBuilderFileAccessState {
            true, std::nullopt, true, false, SetBuilderFileAccessStatus::needsValidation, { u"w"_s }, {} }));
    EXPECT_FALSE(state.toJson().contains(u"selected_root_path"_s));

    SetBuilderFileAccessState rooted = state;
    rooted.selectedRootPath = u"/Volumes/Music"_s;
    EXPECT_EQ(rooted.toJson().value(u"selected_root_path"_s).toString(), u"/Volumes/Music"_s);
    EXPECT_EQ(cvl::json::decode<SetBuilderFileAccessState>(QJsonValue(rooted.toJson())), rooted);

    // Unlike in the source access state, a missing warnings list is an error here, not an empty
    // list.
    QJsonObject noWarnings = json;
    noWarnings.remove(u"warnings"_s);
    EXPECT_THROW((void)cvl::json::decode<SetBuilderFileAccessState>(QJsonValue(noWarnings)), DecodingError);

    EXPECT_EQ(setBuilderFileAccessStatusFromRawValue(u"access_ready"), SetBuilderFileAccessStatus::accessReady);
    EXPECT_FALSE(setBuilderFileAccessStatusFromRawValue(u"Access_ready"));
    EXPECT_FALSE(setBuilderFileAccessStatusFromRawValue(u"accessReady"));
    EXPECT_EQ(rawValue(SetBuilderFileAccessStatus::folderUnavailable), u"folder_unavailable"_s);
}

TEST(SetBuilderSourceMediaReference, AllKeysRequired)
{
    const SetBuilderSourceMediaReference reference { u"/Samples/kick.wav"_s, true, false };
    EXPECT_EQ(reference.toJson().size(), 3);
    EXPECT_EQ(cvl::json::decode<SetBuilderSourceMediaReference>(QJsonValue(reference.toJson())), reference);
    // The "accessible" key is left out; decoding must throw instead of assuming false.
    EXPECT_THROW((void)cvl::json::decode<SetBuilderSourceMediaReference>(
                     QJsonValue(QJsonObject { { u"path"_s, u"/x"_s }, { u"exists"_s, true } })),
        DecodingError);

    SetBuilderSourceAccessPreflightInput a;
    a.mediaReferences = { reference };
    // b is an independent copy. Changing one flag inside its list must leave a alone and still
    // make the two unequal, so the comparison has to reach into the elements.
    SetBuilderSourceAccessPreflightInput b = a;
    EXPECT_EQ(a, b);
    b.mediaReferences.front().accessible = true;
    EXPECT_NE(a, b);
}
