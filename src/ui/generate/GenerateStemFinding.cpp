/*
 * Searches the file system for stems folders, and offers two ways to take the candidates of
 * several titles in turn. The base class asks `find` once per title, while the file system finder
 * overrides that with a single walk whose lists are then handed out one by one. Each title search
 * keeps only a reference to its finder and a place in the list, so await one `next` before calling
 * it again.
 */
#include "ui/generate/GenerateStemFinding.h"

#include "discovery/StemCandidateFinder.h"

#include <optional>

namespace {

class TitleByTitle final : public GenerateStemFinding::TitleSearch {
public:
    TitleByTitle(GenerateStemFinding& finder, QStringList titles, QStringList roots)
        : m_finder(finder)
        , m_titles(std::move(titles))
        , m_roots(std::move(roots))
    {
    }

    QCoro::Task<std::vector<cvl::StemCandidate>> next() override
    {
        // Past the last title the answer is an empty list, the same as for a title without
        // matches, so the caller has to count the titles itself.
        if (m_next >= m_titles.size()) {
            co_return {};
        }
        // The roots are passed as a copy because later titles need them too.
        co_return co_await m_finder.find(m_titles[m_next++], m_roots);
    }

private:
    GenerateStemFinding& m_finder;
    QStringList m_titles;
    QStringList m_roots;
    qsizetype m_next = 0;
};

// A plan's songs searched with one walk of the roots: a song by song search walks every root once
// per song, so a plan of 100 songs took ten times one of 10. Each list is the one `find` gives.
class OneWalk final : public GenerateStemFinding::TitleSearch {
public:
    OneWalk(cvl::StemCandidateFinder& finder, QStringList titles, QStringList roots)
        : m_finder(finder)
        , m_titles(std::move(titles))
        , m_roots(std::move(roots))
    {
    }

    QCoro::Task<std::vector<cvl::StemCandidate>> next() override
    {
        // The walk waits for the first `next` and its result is kept, even an empty one, so later
        // calls only hand out lists. A second call made during the walk would start another.
        if (!m_lists) {
            m_lists = co_await m_finder.findForPlan(m_titles, m_roots);
        }
        if (m_next >= m_lists->size()) {
            co_return {};
        }
        // Moving the list out is fine because `m_next` advances and no slot is read twice.
        co_return std::move((*m_lists)[m_next++]);
    }

private:
    cvl::StemCandidateFinder& m_finder;
    QStringList m_titles;
    QStringList m_roots;
    std::optional<std::vector<std::vector<cvl::StemCandidate>>> m_lists;
    size_t m_next = 0;
};

class FileSystemStemFinding final : public GenerateStemFinding {
public:
    QCoro::Task<std::vector<cvl::StemCandidate>> find(QString title, QStringList roots) override
    {
        co_return co_await m_finder.find(std::move(title), std::move(roots));
    }

    QCoro::Task<cvl::discovery::rootsearch::StemSearchBackgroundResult> backgroundSearch(
        QStringList roots, QString title) override
    {
        // The search holds a pointer to `m_finder`, so this object must live until the task has
        // finished.
        co_return co_await cvl::discovery::rootsearch::runBackgroundStemSearch(
            std::move(roots), &m_finder, std::move(title));
    }

    std::unique_ptr<TitleSearch> searchTitles(QStringList titles, QStringList roots) override
    {
        return std::make_unique<OneWalk>(m_finder, std::move(titles), std::move(roots));
    }

private:
    cvl::StemCandidateFinder m_finder;
};

} // namespace

std::unique_ptr<GenerateStemFinding::TitleSearch> GenerateStemFinding::searchTitles(QStringList titles, QStringList roots)
{
    return std::make_unique<TitleByTitle>(*this, std::move(titles), std::move(roots));
}

std::shared_ptr<GenerateStemFinding> GenerateStemFinding::makeDefault()
{
    return std::make_shared<FileSystemStemFinding>();
}
