#include "ui/generate/GenerateStemFinding.h"

#include "discovery/StemCandidateFinder.h"

namespace {

class FileSystemStemFinding final : public GenerateStemFinding {
public:
    QCoro::Task<std::vector<cvl::StemCandidate>> find(QString title, QStringList roots) override
    {
        co_return co_await m_finder.find(std::move(title), std::move(roots));
    }

    QCoro::Task<cvl::discovery::rootsearch::StemSearchBackgroundResult> backgroundSearch(
        QStringList roots, QString title) override
    {
        co_return co_await cvl::discovery::rootsearch::runBackgroundStemSearch(
            std::move(roots), &m_finder, std::move(title));
    }

private:
    cvl::StemCandidateFinder m_finder;
};

} // namespace

std::shared_ptr<GenerateStemFinding> GenerateStemFinding::makeDefault()
{
    return std::make_shared<FileSystemStemFinding>();
}
