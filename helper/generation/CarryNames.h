// The names a carry gives the files and folders it makes in a project: each one that Windows and
// macOS hold as well as Linux, and each unique in its folder on all three (case- and
// normalisation-blind), beside what the folder held before.
#pragma once

#include <QString>

#include <functional>
#include <set>

namespace cvl::helper {

// A name safe on Windows and macOS as well as Linux: no reserved characters or device names, no
// leading dot or trailing dot or space, NFC, at most `maxLength` UTF-16 units cut between whole
// characters, the extension kept. `fallback` when nothing is left.
QString portableFileName(
    const QString& wanted, qsizetype maxLength, const QString& fallback, bool keepExtension = true);

class CarryNames {
public:
    // `leftover`: whether a name already in the project (its path relative to the project folder)
    // was left by a carry that was cut off, and so is this carry's to take again.
    CarryNames(QString projectFolder, std::function<bool(const QString& relative)> leftover);

    // A portable name from `wanted` in `parent` (relative to the project folder) that no name
    // taken there before is the same as, " (2)", " (3)"... added where one is.
    QString unique(
        const QString& parent, const QString& wanted, qsizetype maxLength, const QString& fallback, bool isFile);

private:
    bool take(const QString& parentKey, const QString& name);
    // The names already in `parent` on disk, once per folder.
    void takeExisting(const QString& parent, const QString& parentKey);

    QString projectFolder_;
    std::function<bool(const QString&)> leftover_;
    std::set<QString> takenKeys_; // "<parent key>/<name key>"
    std::set<QString> scannedFolders_;
};

} // namespace cvl::helper
