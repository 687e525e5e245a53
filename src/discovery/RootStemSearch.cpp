#include "discovery/RootStemSearch.h"

#include "discovery/StemCandidateFinder.h"

#include "sources/SourcePath.h"

#include "support/async/RunDetached.h"

#include <QSet>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace cvl::discovery::rootsearch {

namespace {

QString errorText(int error)
{
    // strerror follows the user's language (LC_MESSAGES), like any system error text.
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

StemSearchProbeResult probeRoot(const QString& root)
{
    DIR* folder = root.isEmpty() ? nullptr : ::opendir(root.toUtf8().constData());
    if (!folder) {
        return { root, false, errorText(root.isEmpty() ? ENOENT : errno) };
    }
    int error = 0;
    while (true) {
        errno = 0;
        if (!::readdir(folder)) {
            error = errno;
            break;
        }
    }
    ::closedir(folder);
    if (error != 0) {
        return { root, false, errorText(error) };
    }
    return { root, true, std::nullopt };
}

QCoro::Task<StemSearchBackgroundResult> runBackgroundStemSearch(
    QStringList roots, StemCandidateFinder* finder, QString title, CancellationToken token)
{
    StemSearchBackgroundResult result;
    auto probeAll = [roots] {
        std::vector<StemSearchProbeResult> probes;
        for (const QString& root : roots) {
            probes.push_back(probeRoot(root));
        }
        return probes;
    };
    result.probeResults = co_await runDetached(QThreadPool::globalInstance(), std::move(probeAll));
    token.throwIfCancelled();
    for (const StemSearchProbeResult& probe : result.probeResults) {
        if (probe.isReadable) {
            result.readableRoots.append(probe.root);
        }
    }
    std::vector<StemCandidate> combined;
    for (const QString& root : result.readableRoots) {
        // Named before awaiting: temporaries inside a co_await expression are not safe with g++ 12.
        auto search = finder->find(title, QStringList { root }, token);
        const std::vector<StemCandidate> found = co_await std::move(search);
        StemSearchRootResult account { root, qint64(found.size()), std::nullopt };
        if (!found.empty()) {
            account.topScore = found.front().score;
        }
        result.rootResults.push_back(account);
        combined.insert(combined.end(), found.begin(), found.end());
    }
    result.candidates = mergeStemCandidates(combined);
    co_return result;
}

std::vector<StemCandidate> mergeStemCandidates(const std::vector<StemCandidate>& candidates)
{
    return StemCandidateFinder::mergeCandidates(candidates);
}

QStringList uniqueStandardizedRoots(const QStringList& roots)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString& root : roots) {
        const QString standardized = discovery::standardizedPath(root);
        if (!seen.contains(standardized)) {
            seen.insert(standardized);
            unique.append(standardized);
        }
    }
    return unique;
}

} // namespace cvl::discovery::rootsearch
