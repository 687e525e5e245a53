#pragma once

// The stem search the generate screen awaits: one title in given folders, and the background
// search over every search root with its per-root account. The screen owns one; the production
// one is the stem candidate finder of discovery, tests script their own.

#include "discovery/RootStemSearch.h"
#include "discovery/StemCandidate.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace cvl {
class StemCandidateFinder;
}

class GenerateStemFinding {
public:
    virtual ~GenerateStemFinding() = default;
    // The candidates of `title` below `roots`, best first; never fails.
    virtual QCoro::Task<std::vector<cvl::StemCandidate>> find(QString title, QStringList roots) = 0;
    // Every root probed and searched on its own, the candidates merged; never fails.
    virtual QCoro::Task<cvl::discovery::rootsearch::StemSearchBackgroundResult> backgroundSearch(
        QStringList roots, QString title)
        = 0;

    // A finder of the screen's own over the file system.
    [[nodiscard]] static std::shared_ptr<GenerateStemFinding> makeDefault();
};
