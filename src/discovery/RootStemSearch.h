#pragma once

// The background search for one song's stems folder across every search root the user has given
// the application: each root is probed for readability, every readable root is searched on its
// own with the given finder, and the candidates of all roots are merged and ranked. Besides the
// candidates it returns a per-root account for the caller's log. The generate screen's song lists
// use it.

#include "discovery/StemCandidate.h"

#include "support/async/CancellationToken.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace cvl {
class StemCandidateFinder;
}

namespace cvl::discovery::rootsearch {

struct StemSearchProbeResult {
    QString root; // as passed in
    bool isReadable = false; // its entries could be listed
    std::optional<QString> errorDescription; // the listing error, when not readable

    bool operator==(const StemSearchProbeResult&) const = default;
};

struct StemSearchRootResult {
    QString root; // as passed in
    qint64 candidateCount = 0; // candidates of this root alone
    std::optional<double> topScore; // the best of them, when there were any

    bool operator==(const StemSearchRootResult&) const = default;
};

struct StemSearchBackgroundResult {
    QStringList readableRoots; // in the order passed in
    std::vector<StemSearchProbeResult> probeResults; // one per root, in the order passed in
    std::vector<StemSearchRootResult> rootResults; // one per readable root, in the order passed in
    std::vector<StemCandidate> candidates; // all roots merged, best first
};

// Lists `root` as a folder (hidden entries skipped, nothing else asked of them). Blocking.
[[nodiscard]] StemSearchProbeResult probeRoot(const QString& root);

// Probes every root off the calling thread, then searches each readable root with `finder`, one
// root after another on the finder's executor. Never fails; a cancelled token ends it with
// `CancellationError`. `finder` must outlive the search.
[[nodiscard]] QCoro::Task<StemSearchBackgroundResult> runBackgroundStemSearch(QStringList roots,
    StemCandidateFinder* finder, QString title, CancellationToken token = CancellationToken());

// One candidate per folder (standardised path), the highest score kept, best first.
[[nodiscard]] std::vector<StemCandidate> mergeStemCandidates(const std::vector<StemCandidate>& candidates);

// Each path as a standardised folder path ("." and ".." resolved, no trailing slash), repeats
// dropped, in order of first occurrence.
[[nodiscard]] QStringList uniqueStandardizedRoots(const QStringList& roots);

} // namespace cvl::discovery::rootsearch
