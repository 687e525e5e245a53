// How the set refers to what a carry put in the project: a stem's clip and a template's own samples
// refer to their places in the project folder as Live refers to a file it imported
// (RelativePathType 3), so the project moved to another folder or computer still finds them.
#pragma once

#include "helper/audio/LiveAudioDecoding.h"
#include "helper/liveset/LiveSetDocument.h"
#include "helper/liveset/LiveSetElement.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace cvl::helper {

// Where a carry puts a file: its path relative to the project folder, and the WAV it is decoded
// into where it is decoded.
struct CarriedPlace {
    QString relative; // "Samples/Imported/<folder>/<file>"
    std::optional<DecodedWav> decoded;
};

// Every clip whose file has a place (`placeOf` its source's absolute path; nullptr: none) refers to
// it in `projectFolder`, and a decoded one to its WAV's size, length, rate and channels.
void pointClipsAt(LiveSetDocument& document, const QString& projectFolder,
    const std::function<const CarriedPlace*(const QString& source)>& placeOf);

// Each sample reference in the tree (a FileRef at any depth: a clip's, a sampler's in a rack, a
// clip slot's), in document order; not the record of where an imported sample came from
// (OriginalFileRef), which Live keeps for its browser and does not play. Iterative: a tree read
// from a file is as deep as the file, which its reader bounds.
void forEachSampleReference(LiveSetElement& root, const std::function<void(LiveSetElement& fileRef)>& each);

// One of a template's sample references carried: one in its project (type 3) or reached with
// "../" (type 1) is given a place by `place` (the source's path in, its path relative to the
// project out) and refers to it with type 3; one whose file is missing keeps a "../" reference from
// the new project (type 1) and is added to `missing`. Pack content and Live's own resources, and
// Live 10's references (their relative path a list of folders), are left as they are.
void carryTemplateReference(LiveSetElement& fileRef, const QDir& templateProject, const QString& projectFolder,
    const std::function<QString(const QString& source)>& place, QStringList& missing);

} // namespace cvl::helper
