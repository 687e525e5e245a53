#pragma once

#include "services/HistoryRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The generation history in history.json (application-support folder): one JSON array of records,
// newest addition first, at most 50 after each addition. The caller holds the list; every
// operation takes the current list and answers the new one, saving it on the way. None of them
// throws: a file whose content does not decode is moved aside (history.json.corrupt-<UTC time>)
// and the list starts empty; a file that cannot be read at all (permissions, an I/O error, no
// descriptors left) stays in place, the list starts empty, and saves leave that file alone until
// a later load reads it; a failed write is logged and the answered list still holds the change.
//
// Every operation takes an optional file path in place of the standard location (tests).

// Records kept by an addition.
inline constexpr qsizetype historyRecordLimit = 50;

// <application support>/history.json; the folder is not created.
[[nodiscard]] QString historyFilePath();

// The records in file order; empty when there is no file. `now` names the backup of an unreadable
// file.
[[nodiscard]] QList<HistoryRecord> loadHistory(
    const std::optional<QString>& filePath = std::nullopt, const QDateTime& now = QDateTime::currentDateTimeUtc());
// Puts `record` first (dropping any record with its id), keeps the first 50, saves.
QList<HistoryRecord> appendHistoryRecord(const HistoryRecord& record, const QList<HistoryRecord>& records,
    const std::optional<QString>& filePath = std::nullopt);
// Drops every record with `id` and saves, also when nothing was dropped.
QList<HistoryRecord> removeHistoryRecord(
    const QUuid& id, const QList<HistoryRecord>& records, const std::optional<QString>& filePath = std::nullopt);
// Writes the list atomically, creating the folder when needed.
void saveHistory(const QList<HistoryRecord>& records, const std::optional<QString>& filePath = std::nullopt);

// True when at least one of the texts is present and not empty (no trimming).
[[nodiscard]] bool eitherTextNonEmpty(const std::optional<QString>& first, const std::optional<QString>& second);
