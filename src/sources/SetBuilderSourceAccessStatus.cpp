/*
 * Gives the three enumerations of the source access check their stored texts, and the verdict a
 * display label as well. Each enumeration has one table for its raw texts, which serves the case
 * list, the lookup in both directions and the JSON decoding. Labels sit in a table of their own
 * and are only ever looked up from status to text, so they play no part in what is stored or read.
 */
#include "sources/SetBuilderSourceAccessStatus.h"

#include "support/json/RawValueTable.h"

namespace {

using Kind = SetBuilderSelectedSourceKind;
using RootKind = SetBuilderSourceAccessRootKind;
using Status = SetBuilderSourceAccessStatus;

constexpr cvl::json::RawValueTable<Kind, 2> kindTexts { {
    { Kind::folder, u"folder" },
    { Kind::alsFile, u"als_file" },
} };

// "file_access_root" marks a root kind, while "folder" and "als_file" above describe the user's
// choice; the texts of one enumeration are not accepted for another, as each decoder searches its
// own table.
constexpr cvl::json::RawValueTable<RootKind, 4> rootKindTexts { {
    { RootKind::selectedFolder, u"selected_folder" },
    { RootKind::parentFolder, u"parent_folder" },
    { RootKind::inferredProjectFolder, u"inferred_project_folder" },
    { RootKind::fileAccessRoot, u"file_access_root" },
} };

// These texts are the stored form of the verdict, and the row order sets the order of the list of
// all statuses. Renaming a text breaks the reading of records saved with it.
constexpr cvl::json::RawValueTable<Status, 10> statusTexts { {
    { Status::accessReady, u"access_ready" },
    { Status::needsProjectFolderAccess, u"needs_project_folder_access" },
    { Status::needsFolderAccess, u"needs_folder_access" },
    { Status::fileReadableMediaNotYetAccessible, u"file_readable_media_not_yet_accessible" },
    { Status::likelyMediaNearby, u"likely_media_nearby" },
    { Status::folderTooNarrow, u"folder_too_narrow" },
    { Status::folderTooBroad, u"folder_too_broad" },
    { Status::missingMedia, u"missing_media" },
    { Status::permissionBlocked, u"permission_blocked" },
    { Status::unsupported, u"unsupported" },
} };

// Wording can be changed here without affecting saved data. The table must have a row for each
// status, as in the one above: a new status needs both rows, and both sizes raised.
constexpr cvl::json::RawValueTable<Status, 10> statusLabels { {
    { Status::accessReady, u"Access Ready" },
    { Status::needsProjectFolderAccess, u"Needs Project Folder Access" },
    { Status::needsFolderAccess, u"Needs Folder Access" },
    { Status::fileReadableMediaNotYetAccessible, u"File Readable, Media Not Yet Accessible" },
    { Status::likelyMediaNearby, u"Likely Media Nearby" },
    { Status::folderTooNarrow, u"Folder Too Narrow" },
    { Status::folderTooBroad, u"Folder Too Broad" },
    { Status::missingMedia, u"Missing Media" },
    { Status::permissionBlocked, u"Permission Blocked" },
    { Status::unsupported, u"Unsupported" },
} };

} // namespace

const std::array<SetBuilderSelectedSourceKind, 2>& allSetBuilderSelectedSourceKinds()
{
    static const std::array<Kind, 2> cases = cvl::json::casesIn(kindTexts);
    return cases;
}

const std::array<SetBuilderSourceAccessRootKind, 4>& allSetBuilderSourceAccessRootKinds()
{
    static const std::array<RootKind, 4> cases = cvl::json::casesIn(rootKindTexts);
    return cases;
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid and callers can hold on to it.
const std::array<SetBuilderSourceAccessStatus, 10>& allSetBuilderSourceAccessStatuses()
{
    static const std::array<Status, 10> cases = cvl::json::casesIn(statusTexts);
    return cases;
}

QString rawValue(SetBuilderSelectedSourceKind kind)
{
    return cvl::json::rawValueIn(kindTexts, kind);
}

std::optional<SetBuilderSelectedSourceKind> setBuilderSelectedSourceKindFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(kindTexts, raw);
}

QString rawValue(SetBuilderSourceAccessRootKind kind)
{
    return cvl::json::rawValueIn(rootKindTexts, kind);
}

std::optional<SetBuilderSourceAccessRootKind> setBuilderSourceAccessRootKindFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(rootKindTexts, raw);
}

QString rawValue(SetBuilderSourceAccessStatus status)
{
    return cvl::json::rawValueIn(statusTexts, status);
}

// Matches the stored text, not the label: "folder_too_broad" gives a status, "Folder Too Broad"
// gives none.
std::optional<SetBuilderSourceAccessStatus> setBuilderSourceAccessStatusFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(statusTexts, raw);
}

// Shares the lookup used by `rawValue` but searches the label table, so folder too narrow gives
// "Folder Too Narrow" here and "folder_too_narrow" there.
QString label(SetBuilderSourceAccessStatus status)
{
    return cvl::json::rawValueIn(statusLabels, status);
}

SetBuilderSelectedSourceKind cvl::json::Decode<SetBuilderSelectedSourceKind>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(kindTexts, v, u"SetBuilderSelectedSourceKind");
}

SetBuilderSourceAccessRootKind cvl::json::Decode<SetBuilderSourceAccessRootKind>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(rootKindTexts, v, u"SetBuilderSourceAccessRootKind");
}

// An unknown text is a decoding failure and is not turned into unsupported. The unsupported
// default in `SetBuilderSourceAccessState::fromJson` applies to a missing or null key, not to a
// text outside this table.
SetBuilderSourceAccessStatus cvl::json::Decode<SetBuilderSourceAccessStatus>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(statusTexts, v, u"SetBuilderSourceAccessStatus");
}
