#pragma once

// The user's File Access root folder as the Set Builder's folder access publishes it, and the
// outcome of its last validation. JSON keys are snake_case; every key except "selected_root_path"
// is required.

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

enum class SetBuilderFileAccessStatus {
    disabled,
    needsValidation,
    accessReady,
    folderUnavailable,
    permissionBlocked,
    unsupported,
};

[[nodiscard]] const std::array<SetBuilderFileAccessStatus, 6>& allSetBuilderFileAccessStatuses();

// "disabled", "needs_validation", "access_ready", "folder_unavailable", "permission_blocked",
// "unsupported". The raw text is also what the user defaults keep.
[[nodiscard]] QString rawValue(SetBuilderFileAccessStatus status);
// Exactly one of the six texts; "Access_ready" or the case name "accessReady" give none.
[[nodiscard]] std::optional<SetBuilderFileAccessStatus> setBuilderFileAccessStatusFromRawValue(QStringView raw);

struct SetBuilderFileAccessState {
    bool isEnabled = false; // a root folder is stored
    std::optional<QString> selectedRootPath; // standardised
    bool hasBookmark = false;
    bool isAccessing = false; // the root's security scope is started
    SetBuilderFileAccessStatus lastValidatedStatus = SetBuilderFileAccessStatus::disabled;
    QStringList warnings;
    QStringList unsupportedReasons;

    bool operator==(const SetBuilderFileAccessState&) const = default;

    static SetBuilderFileAccessState fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

template <> struct cvl::json::Decode<SetBuilderFileAccessStatus> {
    static SetBuilderFileAccessStatus decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<SetBuilderFileAccessStatus> {
    static QJsonValue encode(SetBuilderFileAccessStatus v) { return rawValue(v); }
};
