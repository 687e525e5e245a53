#pragma once

#include "support/json/JsonDecoder.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

struct GenerationJob;

// One finished generation in the history list: where its project went and when. Stored in
// history.json with camelCase keys (the field names); `id` is the generation job's identifier.
struct HistoryRecord {
    QUuid id;
    QString projectName;
    std::optional<QString> projectFolderPath;
    std::optional<QString> outputALSPath;
    std::optional<qint64> songCount;
    QDateTime generatedAt;
    std::optional<QString> abletonVersion;
    // Every record made here has 1; reading does not look at it.
    qint64 schemaVersion = 1;

    bool operator==(const HistoryRecord&) const = default;

    // The record of a completed job that produced a project folder or a Live set; nothing for a
    // job that is not completed or has neither path. `completedAt` becomes `generatedAt`.
    [[nodiscard]] static std::optional<HistoryRecord> fromCompletedJob(
        const GenerationJob& job, const QDateTime& completedAt);

    // Strict: `id`, `projectName`, `generatedAt` (internet date-time without fractional seconds)
    // and `schemaVersion` are required; the optional fields may be missing or null; unknown keys
    // are ignored.
    static HistoryRecord fromJson(const cvl::json::Value& value);
    // Absent optional fields are left out; the UUID in upper case, the date in UTC with "Z".
    [[nodiscard]] QJsonObject toJson() const;
};

// One row of the history list.
struct HistoryRowPresentation {
    QUuid id;
    QString projectName;
    QDateTime generatedAt;
    std::optional<qint64> songCount;
    // Neither the project folder nor the Live set file can be found on disk.
    bool isMissing = false;
    // What to show in the file manager.
    std::optional<QString> revealPath;
    // What to open in Ableton Live: the record's Live set file.
    std::optional<QString> openALSPath;

    bool operator==(const HistoryRowPresentation&) const = default;
};
