#pragma once

// What keeps a folder the user chose from serving a build: the output folder a build writes into,
// a song's own stems folder it reads. The app asks the folder itself (the disk it sits on, its
// permissions) so that it can say the real reason, in the user's words, before the engine meets it
// or after the engine reported it.

#include <QString>

#include <optional>

enum class FolderFault {
    // The output folder is gone (moved, renamed, on a drive no longer attached).
    outputMissing,
    // The output folder sits on a disk mounted read-only.
    outputReadOnly,
    // The output folder's permissions keep this user from writing in it.
    outputNotWritable,
    // The disk holding the output folder has no room for the build.
    outputFull,
    // A song's own stems folder was moved or deleted after the song was matched to it.
    songFolderMissing,
    // A song's own stems folder is there but this user may not read it.
    songFolderUnreadable,
};

// Every fault, for the tables that must word each one.
inline constexpr FolderFault allFolderFaults[] = { FolderFault::outputMissing, FolderFault::outputReadOnly,
    FolderFault::outputNotWritable, FolderFault::outputFull, FolderFault::songFolderMissing,
    FolderFault::songFolderUnreadable };

// Why a build cannot write into `path`, or nothing when it can (as far as the folder tells: a disk
// that fills up while the build runs is the engine's to report).
[[nodiscard]] std::optional<FolderFault> outputFolderFault(const QString& path);

// Why a build cannot read the song folder `path`, or nothing when it can.
[[nodiscard]] std::optional<FolderFault> songFolderFault(const QString& path);

// The name a message gives the folder `path`: its last component, or the path itself for a root.
[[nodiscard]] QString folderDisplayName(const QString& path);
