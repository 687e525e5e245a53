#pragma once

// Finding the folders that hold a song's stems. A song title and the names of folders and audio
// files are reduced to a canonical form (`normalize`) and compared (`similarity`); a folder is a
// candidate by its own name or by the audio files directly in it when the score reaches 0.5.
//
// The matching functions are pure and may run on any thread. `search` is the blocking walk;
// `find` runs it on the finder's own serial executor, so calls into one finder run one after the
// other and never on the interface thread. A walk can be cancelled between folders: it then
// throws `CancellationError`.

#include "discovery/FolderReader.h"
#include "discovery/StemCandidate.h"

#include "support/async/CancellationToken.h"
#include "support/async/SerialExecutor.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <vector>

namespace cvl {

class StemCandidateFinder {
public:
    // A search's candidates with what it had to skip.
    struct Search {
        std::vector<StemCandidate> candidates;
        discovery::SkippedEntryCounts skipped;
    };

    static constexpr double candidateThreshold = 0.5;
    // Folders up to this many levels below a root are listed.
    static constexpr int maxWalkDepth = 7;

    // Audio is what the engine reads: the media vocabulary's extensions, compared lower-cased.
    [[nodiscard]] static const QSet<QString>& audioExtensions();
    [[nodiscard]] static bool isAudioFileName(QStringView fileName);
    // The name without its extension when the extension is an audio one, else a null view: the
    // extension is looked at once, without copying it.
    [[nodiscard]] static QStringView audioBaseName(QStringView fileName);

    // Lower-case words separated by single spaces, with track numbers, tempo, key, time signature,
    // bracketed remarks, featured artists and one trailing vendor suffix removed:
    // "01 - River of Light (Live) [Multitracks] - Bb - 68 BPM" gives "river of light".
    [[nodiscard]] static QString normalize(QString text);
    // Jaccard index of the word sets; 0 when both are empty.
    [[nodiscard]] static double wordJaccard(QString a, QString b);
    // The distinct pairs of adjacent user-perceived characters, spaces included.
    [[nodiscard]] static QSet<QString> bigrams(QString text);
    // Dice coefficient of the bigram sets; 0 when both are empty.
    [[nodiscard]] static double bigramDice(QString a, QString b);
    // The better of Jaccard and Dice, raised to 0.72 when a one-word title is among the candidate's
    // words, else to 0.8 when all the title's words are. Arguments: normalised title, normalised name.
    [[nodiscard]] static double similarity(QString title, QString candidate);

    // The candidates of `title` below `roots` (in the caller's order), one per folder, best first.
    // Folders that cannot be read contribute nothing. Blocking.
    [[nodiscard]] static Search search(const QString& title, const QStringList& roots,
        const CancellationToken& token = CancellationToken());

    // One candidate per folder (the highest score, the first found among equal ones), best first.
    [[nodiscard]] static std::vector<StemCandidate> mergeCandidates(const std::vector<StemCandidate>& found);

    StemCandidateFinder() = default;
    StemCandidateFinder(const StemCandidateFinder&) = delete;
    StemCandidateFinder& operator=(const StemCandidateFinder&) = delete;

    // `search` on the finder's executor.
    QCoro::Task<std::vector<StemCandidate>> find(QString title, QStringList roots,
        CancellationToken token = CancellationToken());
    QCoro::Task<Search> findCounted(QString title, QStringList roots, CancellationToken token = CancellationToken());
    // The candidates of every title below the same roots, in the order of `titles`: each list is
    // what `find` gives for that title alone, but the roots are walked once for all of them.
    QCoro::Task<std::vector<std::vector<StemCandidate>>> findForPlan(QStringList titles, QStringList roots,
        CancellationToken token = CancellationToken());

private:
    SerialExecutor m_executor;
};

} // namespace cvl
