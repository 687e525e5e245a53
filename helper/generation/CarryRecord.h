// The record a carry keeps of itself, so that one cut off (the engine killed while it carries) is
// taken back by the next build into the folder. Each job carries through a staging folder of its
// own in the project folder (".corvalune-staging-<job>"); there its record (`carryRecordName`)
// lists the folders it made and the files it places. The record lies in the user's folder and is
// the folder's to say anything in: only plain files it lists under the project's Samples/Imported,
// that lead where they say and are still the stem they were carried from, are ever taken back.
#pragma once

#include "helper/generation/CollectorFileSystem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace cvl::helper {

inline constexpr const char* carryRecordName = "carry.json";

// What a carry that was cut off left, by path relative to the project folder.
struct CarryLeftovers {
    struct File {
        QString source;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified {};
    };
    std::map<QString, File> files; // carried whole, still the stem they were carried from
    std::set<QString> folders; // "" for the project folder itself

    [[nodiscard]] bool holds(const QString& relative) const
    {
        return files.count(relative) != 0 || folders.count(relative) != 0;
    }
};

// What the record in `staging` (a staging folder in `projectFolder`) lists that is still there as
// it was left: nothing when there is no such record, or it cannot be read.
CarryLeftovers readCarryRecord(const QString& projectFolder, const QByteArray& staging);

struct CarryRecordFile {
    QString relative; // "Samples/Imported/<folder>/<file>"
    QString source;
    std::optional<qint64> size; // a stem decoded into a WAV: the WAV's size, not the stem's
};

// The record written at `path` through `fs`: 0, or the errno value that stopped it. A carry goes on
// only with its record in place: files carried that no record lists would outlive a kill, since
// what settles a lost build takes back only what the record names.
int writeCarryRecord(
    CollectorFileSystem& fs, const QByteArray& path, const QStringList& folders, const std::vector<CarryRecordFile>& files);

// Removes the plain files directly in a staging folder, then the folder.
void clearStaging(const QByteArray& folder);

// Removes a leftover file the set does not want, only while it is still the file the record led
// to, not one put there since.
void removeLeftover(const QString& projectFolder, const QString& relative, const CarryLeftovers::File& file);

} // namespace cvl::helper
