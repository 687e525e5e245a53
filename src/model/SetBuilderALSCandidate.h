#pragma once

// The Live sets found in a song's source, classified as the song's main session, a backup or
// neither, in the order the workspace lists them. Candidates are computed from a detection each
// time and have no JSON form; their kind does.

#include "sources/DetectedSongSource.h"

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

enum class SetBuilderALSCandidateKind { main, backup, unknown };

[[nodiscard]] const std::array<SetBuilderALSCandidateKind, 3>& allSetBuilderALSCandidateKinds();

// "main", "backup", "unknown".
[[nodiscard]] QString rawValue(SetBuilderALSCandidateKind kind);
[[nodiscard]] std::optional<SetBuilderALSCandidateKind> setBuilderALSCandidateKindFromRawValue(QStringView raw);

// Where the kind is listed: main 0, unknown 1, backup 2.
[[nodiscard]] int displayPosition(SetBuilderALSCandidateKind kind);

// The folder a song's source stands for: the selected path standardised ("." and ".." resolved,
// no trailing slash except for the root), or the folder holding it when it is a Live set (".als"
// in any letter case).
[[nodiscard]] QString songSourceBaseFolder(QStringView selectedPath);

// The kind of a Live set found under a song's base folder, by the first rule that applies:
// backup when the part of the path below the base folder runs through a folder named "backup"
// in any letter case (the whole path when it is not below the base folder); backup when the folder
// holding it is named "backup"; main when that folder is the base folder; unknown otherwise.
// Looking only below the base folder keeps a library that itself lives in a folder named Backup
// from turning every song's main session into a backup.
[[nodiscard]] SetBuilderALSCandidateKind classifyALSCandidate(QStringView path, QStringView baseFolder);

struct SetBuilderALSCandidate {
    QString path; // as the detection listed it; identifies the candidate
    QString fileName;
    QString relativePath; // below the base folder, or the file name for a path outside it
    SetBuilderALSCandidateKind kind = SetBuilderALSCandidateKind::unknown;
    std::optional<QString> warning; // for backups only

    bool operator==(const SetBuilderALSCandidate&) const = default;

    // "Backup sessions are usually not the main song session."
    [[nodiscard]] static QString backupWarning();

    // One candidate per Live set of the detection, in display order; none without a detection.
    [[nodiscard]] static std::vector<SetBuilderALSCandidate> candidates(
        const std::optional<DetectedSongSource>& detection);
};

// Display order: main, then unknown, then backup; within a kind by relative path in the project's
// natural order ("song 2.als" before "Song 10.als"); candidates that still tie keep their order.
void sortALSCandidatesByKindAndPath(std::vector<SetBuilderALSCandidate>& candidates);

template <> struct cvl::json::Decode<SetBuilderALSCandidateKind> {
    static SetBuilderALSCandidateKind decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<SetBuilderALSCandidateKind> {
    static QJsonValue encode(SetBuilderALSCandidateKind v) { return rawValue(v); }
};
