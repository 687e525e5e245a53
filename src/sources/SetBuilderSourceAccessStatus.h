#pragma once

// The enumerations of the per-song source access check: what the user chose as the source, what
// kind of folder covers it, and the verdict. Each is written as its raw text and read from exactly
// that text; there is no fallback case.

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// A folder, or one Live set file.
enum class SetBuilderSelectedSourceKind { folder, alsFile };

// What kind of folder an access root is.
enum class SetBuilderSourceAccessRootKind { selectedFolder, parentFolder, inferredProjectFolder, fileAccessRoot };

// The verdict of the check, in the order the workspace knows them; the statuses from
// `needsProjectFolderAccess` to `folderTooNarrow` are the ones a project-folder grant can fix.
enum class SetBuilderSourceAccessStatus {
    accessReady,
    needsProjectFolderAccess,
    needsFolderAccess,
    fileReadableMediaNotYetAccessible,
    likelyMediaNearby,
    folderTooNarrow,
    folderTooBroad,
    missingMedia,
    permissionBlocked,
    unsupported,
};

[[nodiscard]] const std::array<SetBuilderSelectedSourceKind, 2>& allSetBuilderSelectedSourceKinds();
[[nodiscard]] const std::array<SetBuilderSourceAccessRootKind, 4>& allSetBuilderSourceAccessRootKinds();
[[nodiscard]] const std::array<SetBuilderSourceAccessStatus, 10>& allSetBuilderSourceAccessStatuses();

// "folder", "als_file".
[[nodiscard]] QString rawValue(SetBuilderSelectedSourceKind kind);
[[nodiscard]] std::optional<SetBuilderSelectedSourceKind> setBuilderSelectedSourceKindFromRawValue(QStringView raw);

// "selected_folder", "parent_folder", "inferred_project_folder", "file_access_root".
[[nodiscard]] QString rawValue(SetBuilderSourceAccessRootKind kind);
[[nodiscard]] std::optional<SetBuilderSourceAccessRootKind> setBuilderSourceAccessRootKindFromRawValue(QStringView raw);

// "access_ready", "needs_project_folder_access", ... "unsupported".
[[nodiscard]] QString rawValue(SetBuilderSourceAccessStatus status);
[[nodiscard]] std::optional<SetBuilderSourceAccessStatus> setBuilderSourceAccessStatusFromRawValue(QStringView raw);

// The plain English label the workspace shows ("Access Ready", "Folder Too Broad", ...). These are
// not looked up in the translation tables.
[[nodiscard]] QString label(SetBuilderSourceAccessStatus status);

template <> struct cvl::json::Decode<SetBuilderSelectedSourceKind> {
    static SetBuilderSelectedSourceKind decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<SetBuilderSelectedSourceKind> {
    static QJsonValue encode(SetBuilderSelectedSourceKind v) { return rawValue(v); }
};

template <> struct cvl::json::Decode<SetBuilderSourceAccessRootKind> {
    static SetBuilderSourceAccessRootKind decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<SetBuilderSourceAccessRootKind> {
    static QJsonValue encode(SetBuilderSourceAccessRootKind v) { return rawValue(v); }
};

template <> struct cvl::json::Decode<SetBuilderSourceAccessStatus> {
    static SetBuilderSourceAccessStatus decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<SetBuilderSourceAccessStatus> {
    static QJsonValue encode(SetBuilderSourceAccessStatus v) { return rawValue(v); }
};
