#pragma once

// The stems search of a whole plan with one walk of the roots. Searching song by song walks every
// root once per song and normalises every name it meets again each time; here the folders are
// walked once (sub-trees in parallel), each distinct name is normalised once, and every song is
// then scored against what the walk recorded, in the walk's own order. Each song's list is what
// `StemCandidateFinder::search` gives for that song alone: the same folders, names, scores and
// order (the candidates' identifiers are new, as always).

#include "discovery/FolderReader.h"
#include "discovery/StemCandidate.h"

#include "support/async/CancellationToken.h"

#include <QStringList>

#include <vector>

namespace cvl::discovery {

class StemPlanSearch {
public:
    // One list of candidates per title, in the order of `titles`. Blocking; sub-trees are walked
    // and songs scored on the global thread pool. A cancelled token ends it with
    // `CancellationError`.
    [[nodiscard]] static std::vector<std::vector<StemCandidate>> search(const QStringList& titles,
        const QStringList& roots, const CancellationToken& token = CancellationToken(),
        SkippedEntryCounts* skipped = nullptr);
};

} // namespace cvl::discovery
