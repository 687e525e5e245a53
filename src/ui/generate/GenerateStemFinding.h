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
    // The candidates of several titles below the same roots, taken one title after the other in
    // the order given.
    class TitleSearch {
    public:
        virtual ~TitleSearch() = default;
        // The next title's candidates, best first (what `find` gives for it); never fails.
        virtual QCoro::Task<std::vector<cvl::StemCandidate>> next() = 0;
    };

    virtual ~GenerateStemFinding() = default;
    // The candidates of `title` below `roots`, best first; never fails.
    virtual QCoro::Task<std::vector<cvl::StemCandidate>> find(QString title, QStringList roots) = 0;
    // A search of `titles` below `roots`; this finder must outlive it. By default each title is
    // one `find`, asked for when its turn comes.
    [[nodiscard]] virtual std::unique_ptr<TitleSearch> searchTitles(QStringList titles, QStringList roots);
    // Every root probed and searched on its own, the candidates merged; never fails.
    virtual QCoro::Task<cvl::discovery::rootsearch::StemSearchBackgroundResult> backgroundSearch(
        QStringList roots, QString title)
        = 0;

    // A finder of the screen's own over the file system.
    [[nodiscard]] static std::shared_ptr<GenerateStemFinding> makeDefault();
};
