#pragma once

#include <QString>
#include <QUuid>

namespace cvl {

// One folder that may hold a song's stems. `path` is formed from the search root as given and the
// names met on the way down (not standardised, no trailing slash); `folderName` is the folder's
// name as found on disk. Every candidate made gets a new random `id`.
struct StemCandidate {
    QUuid id;
    QString path;
    QString folderName;
    double score = 0; // from 0.5 to 1

    bool operator==(const StemCandidate&) const = default;
};

} // namespace cvl
