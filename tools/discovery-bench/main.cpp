// Measures song and stem discovery on a synthetic library (see README.md beside this file).

#include "LibraryGenerator.h"

#include "discovery/StemCandidateFinder.h"
#include "discovery/StemPlanSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace Qt::Literals::StringLiterals;
using cvl::StemCandidate;
using cvl::StemCandidateFinder;

namespace {

// Both seeds are fixed so that figures from different runs refer to the same names; changing
// either makes new figures incomparable with earlier ones.
constexpr std::uint32_t librarySeed = 17;
constexpr std::uint32_t planSeed = 30;

// Returns the exit code 2 for main to pass on, distinct from the 1 of a command that ran and
// failed.
int usage()
{
    std::fputs("usage: corvalune-discovery-bench generate <folder> [songs=3000] [plan songs=30]\n"
               "       corvalune-discovery-bench normalize [names=200000]\n"
               "       corvalune-discovery-bench plan <folder> [--per-song] [--songs N]\n"
               "       corvalune-discovery-bench check <folder> [--songs N]\n"
               "       corvalune-discovery-bench race <folder> [runs=11]\n",
        stderr);
    return 2;
}

QString planFile(const QString& folder)
{
    // The plan lies beside the library, not in it, so a walk of the folder does not meet it.
    // Cleaning the path drops a trailing slash: "/tmp/lib/" gives "/tmp/lib.plan", not
    // "/tmp/lib/.plan".
    return QDir::cleanPath(folder) + u".plan"_s;
}

// The plan's first `songs` titles (all when negative): a plan's titles do not depend on its
// length, so a shorter plan is the start of a longer one.
QStringList readPlan(const QString& folder, qsizetype songs = -1)
{
    QFile file(planFile(folder));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    // Skipping empty parts drops the piece after the closing newline that generate writes.
    const QStringList titles = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // first() must not be asked for more titles than there are, hence the smaller of the two.
    return songs < 0 ? titles : titles.first(std::min(songs, titles.size()));
}

// The value of `--songs N` among the arguments; -1 when absent.
qsizetype songsArgument(const QStringList& args)
{
    // "--songs 10" gives 10; the flag as last argument, with no value after it, counts as absent.
    const qsizetype at = args.indexOf(u"--songs"_s);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toLongLong() : -1;
}

int generate(const QString& folder, int songs, int planSongs)
{
    // mkpath also succeeds for a folder that exists, so the second test is what refuses one with
    // something in it; generateLibrary needs an empty root.
    if (!QDir().mkpath(folder) || !QDir(folder).isEmpty()) {
        std::fprintf(stderr, "generate: %s must be a new or empty folder\n", qPrintable(folder));
        return 1;
    }
    const auto library = cvl::bench::generateLibrary(folder, songs, librarySeed);
    QFile plan(planFile(folder));
    if (!plan.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return 1;
    }
    // One title a line, the form readPlan splits again.
    plan.write(cvl::bench::planTitles(library, planSongs, planSeed).join(u'\n').toUtf8() + '\n');
    std::printf("%d songs, %lld entries; plan of %d songs in %s\n", songs, library.entries, planSongs,
        qPrintable(planFile(folder)));
    return 0;
}

// Processor time used by the calling thread alone; only the difference between two readings means
// anything.
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

int normalizeRate(int count)
{
    const QStringList names = cvl::bench::sampleNames(count, librarySeed);
    // The sum is printed at the end, which keeps the normalising calls from being optimised away
    // as unused work.
    qsizetype characters = 0;
    // Done before the clocks start, so that this one-time cost stays out of the rate; the first
    // name is therefore counted twice in the characters printed.
    characters += StemCandidateFinder::normalize(names.front()).size(); // compiles the expressions
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpuSeconds();
    for (const QString& name : names) {
        characters += StemCandidateFinder::normalize(name).size();
    }
    const double cpu = threadCpuSeconds() - cpuStart;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // On a busy machine the wall rate drops with the share of the processor the thread gets; the
    // rate per processor second does not.
    std::printf("normalize: %d names, one thread: %.0f names/s of wall time (%.3f s), %.0f names/s of processor "
                "time (%.3f s); %lld characters out\n",
        count, double(count) / seconds, seconds, double(count) / cpu, cpu, qint64(characters));
    return 0;
}

// Runs a separate search over the roots for each title. Results keep the order of the titles,
// which check relies on when it compares by index.
std::vector<std::vector<StemCandidate>> perSong(const QStringList& titles, const QStringList& roots)
{
    std::vector<std::vector<StemCandidate>> results;
    for (const QString& title : titles) {
        results.push_back(StemCandidateFinder::search(title, roots).candidates);
    }
    return results;
}

// Prints no time of its own: race starts this command as a whole process and times it from
// outside.
int plan(const QString& folder, bool songBySong, qsizetype songs)
{
    const QStringList titles = readPlan(folder, songs);
    const QStringList roots { folder };
    // Both branches give one candidate list per title, so the count below works for either.
    const auto results = songBySong ? perSong(titles, roots) : cvl::discovery::StemPlanSearch::search(titles, roots);
    size_t candidates = 0;
    for (const auto& list : results) {
        candidates += list.size();
    }
    std::printf("%lld songs, %zu candidates\n", qint64(titles.size()), candidates);
    return 0;
}

using Comparable = std::vector<std::tuple<QString, QString, double>>;

// Reduces candidates to path, folder name and score. Comparing the results is strict: the order
// must match and the scores must be exactly equal, while other fields of a candidate are ignored.
Comparable comparable(const std::vector<StemCandidate>& candidates)
{
    Comparable out;
    for (const auto& candidate : candidates) {
        out.emplace_back(candidate.path, candidate.folderName, candidate.score);
    }
    return out;
}

// Runs the shared search and the song-by-song search on the same plan and compares them title by
// title. The times are only printed; the exit code depends on the differences alone, 1 as soon as
// one song differs.
int check(const QString& folder, qsizetype songs)
{
    const QStringList titles = readPlan(folder, songs);
    QElapsedTimer timer;
    timer.start();
    const auto shared = cvl::discovery::StemPlanSearch::search(titles, { folder });
    const qint64 sharedNs = timer.nsecsElapsed();
    // restart() sets the clock back to zero, so the second figure does not include the first
    // search.
    timer.restart();
    const auto single = perSong(titles, { folder });
    const qint64 singleNs = timer.nsecsElapsed();
    int differing = 0;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (comparable(shared[size_t(i)]) != comparable(single[size_t(i)])) {
            ++differing;
            std::printf("differs: %s\n", qPrintable(titles[i]));
        }
    }
    std::printf("one walk for the plan: %.1f ms; one walk per song: %.1f ms; %d of %lld songs differ\n",
        double(sharedNs) / 1e6, double(singleNs) / 1e6, differing, qint64(titles.size()));
    return differing == 0 ? 0 : 1;
}

// Wall time of one run of `program` with `arguments`, its output thrown away; negative when it
// could not run or failed.
double runSeconds(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Sent straight to the null device, so this process has no output to drain while it measures.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    // Started before the process, so the time includes its launch as well as its work.
    timer.start();
    process.start(program, arguments);
    // -1 waits without a time limit. A program that could not be started makes the wait return
    // false; a crash or a non-zero exit code is caught by the other two tests.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// Takes a copy, so sorting leaves the caller's runs in their order. The list must not be empty;
// with an even count the upper of the two middle values is taken, 3 for 1, 2, 3, 4.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The plan search and one `fdfind -u` walk of the same folder, each as a whole process, run in
// turn so that both see the machine in the same state; the ratio is taken pair by pair.
int race(const QString& folder, int runs)
{
    // The bench starts its own executable with the plan command, so the search measured is the one
    // built into this program. The path needs the application object that main creates.
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList planArguments { u"plan"_s, folder };
    const QStringList walkArguments { u"-u"_s, u"."_s, folder };
    // One of each first, unmeasured, so that the folder listings are in the cache for both.
    if (runSeconds(self, planArguments) < 0 || runSeconds(u"fdfind"_s, walkArguments) < 0) {
        std::fputs("race: the plan search or fdfind did not run\n", stderr);
        return 1;
    }
    std::vector<double> plan;
    std::vector<double> walk;
    std::vector<double> ratio;
    for (int i = 0; i < runs; ++i) {
        plan.push_back(runSeconds(self, planArguments));
        walk.push_back(runSeconds(u"fdfind"_s, walkArguments));
        // The median of these ratios need not equal the ratio of the medians. Plan times 10, 20,
        // 30 against walks 10, 10, 30 give ratios 1, 2, 1 with median 1, while the medians
        // themselves give 20 / 10 = 2.
        ratio.push_back(plan.back() / walk.back());
    }
    std::printf("%d runs, medians: plan search %.1f ms, fdfind -u walk %.1f ms, ratio %.2f (min %.2f, max %.2f)\n",
        runs, median(plan) * 1e3, median(walk) * 1e3, median(ratio), *std::min_element(ratio.begin(), ratio.end()),
        *std::max_element(ratio.begin(), ratio.end()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Drops the program's name, so args[0] is the command and args[1] its folder or count.
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        return usage();
    }
    const QString command = args.front();
    // A command without its folder matches no branch and ends at the usage text.
    if (command == u"generate" && args.size() >= 2) {
        // The two counts are positional: a plan length can be given only after a song count.
        return generate(args[1], args.size() > 2 ? args[2].toInt() : 3000, args.size() > 3 ? args[3].toInt() : 30);
    }
    if (command == u"normalize") {
        return normalizeRate(args.size() > 1 ? args[1].toInt() : 200000);
    }
    if (command == u"plan" && args.size() >= 2) {
        // The flags are looked up by name among all arguments, so their order after the folder
        // does not matter.
        return plan(args[1], args.contains(u"--per-song"_s), songsArgument(args));
    }
    if (command == u"race" && args.size() >= 2) {
        return race(args[1], args.size() > 2 ? args[2].toInt() : 11);
    }
    if (command == u"check" && args.size() >= 2) {
        return check(args[1], songsArgument(args));
    }
    return usage();
}
