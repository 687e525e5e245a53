/*
 * Settles how a job ends when the engine was lost during its build, going by what the output
 * folder holds and never building again. The project folder is claimed first, and the claim's
 * previous job is compared with this one: only a match lets the code adopt a finished set or take
 * back carried stems. A set in place gives a completed outcome; the other paths end through one
 * closure as stopped or failed.
 */
#include "helper/generation/ProjectBuilder.h"

#include "protocol/EngineFailureCodes.h"

#include "helper/generation/ProjectClaim.h"
#include "helper/generation/ProjectName.h"
#include "helper/generation/StemCollector.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

BuildOutcome notTriedAgain(BuildOutcome outcome, const QString& spec, const QString& what)
{
    outcome.kind = BuildOutcome::Kind::failed;
    outcome.failure = jobFailure(QString::fromUtf16(engineFailureCode::generationFailed),
        u"The engine stopped while building this project, and again when it went on with it; the build was not "
        "tried a third time. %1"_s.arg(what),
        { { u"failure_reason"_s, u"engine_lost_during_job"_s }, { u"output_path"_s, spec },
            { u"project_folder"_s, outcome.projectFolder } });
    return outcome;
}

bool plainFolder(const QString& path)
{
    // lstat does not follow links, so a symbolic link to a folder is refused, as is a path it
    // cannot read.
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

BuildOutcome settleLostBuild(const BuildPlan& spec, const BuildReporter& reporter, CollectorFileSystem& fileSystem)
{
    BuildOutcome outcome;
    // These steps must match those in buildProject, or this would look in another folder: a file
    // name of "Sunday" gives "Sunday Project" in both.
    const QString name = projectFileName(spec.projectName);
    outcome.projectFolder = QDir(spec.outputDir).filePath(name + u" Project"_s);
    outcome.setPath = QDir(outcome.projectFolder).filePath(cvl::text::liveSetFileName(name));
    const auto stopped = [&] { return reporter.shouldStop && reporter.shouldStop(); };
    // The stop check runs when a path ends, so a cancel that arrives during the cleanup still
    // gives stopped rather than failed.
    const auto ended = [&](const QString& what) {
        if (stopped()) {
            outcome.kind = BuildOutcome::Kind::stopped;
            return outcome;
        }
        return notTriedAgain(outcome, spec.outputDir, what);
    };
    const QString nothing = u"Nothing of it is in the output folder."_s;
    // Never made: the build was lost before it wrote anything (the claim would make the folder).
    if (!plainFolder(outcome.projectFolder)) {
        return ended(nothing);
    }
    auto claimed = ProjectClaim::take(outcome.projectFolder, reporter.jobID, fileSystem);
    if (std::holds_alternative<EngineFailure>(claimed)) {
        // Another build holds the folder now: it took back whatever this job left there.
        return ended(nothing);
    }
    ProjectClaim& claim = std::get<ProjectClaim>(claimed);
    if (claim.previousJob() != claim.jobID()) {
        claim.abandon(); // someone else's project, or one this job never reached
        return ended(nothing);
    }
    StemCollector collector(outcome.projectFolder, CarryJob { claim.jobID(), claim.previousJob() }, fileSystem);
    const QFileInfo set(outcome.setPath);
    // isFile follows links, hence the second test: a link to a set is not taken for the one this
    // job wrote.
    if (set.isFile() && !set.isSymLink()) {
        // Put in place just before the loss: the set is whole (it is renamed into place whole).
        collector.adoptFinished();
        claim.keep();
        if (reporter.log) {
            reporter.log(u"The set was already in place, written by this job before the engine was lost"_s, {});
        }
        outcome.kind = BuildOutcome::Kind::completed;
        // No cues_summary here, unlike completedStage: the songs were not inspected in this run.
        outcome.result = { { u"output_als"_s, outcome.setPath }, { u"project_folder"_s, outcome.projectFolder },
            { u"project_name"_s, spec.projectName }, { u"song_count"_s, static_cast<qint64>(spec.songs.size()) },
            { u"success"_s, true } };
        return outcome;
    }
    // The carried files are taken back while the claim is still held.
    collector.takeBack();
    claim.withdraw();
    return ended(u"What it had carried into the project was removed: nothing of it is left in the output folder."_s);
}

} // namespace cvl::helper
