#pragma once

// Exactly one build owns a project folder at a time. The claim is a small file in the folder
// (`fileName`) that names the job, locked (flock) for as long as the build runs: a second build into
// the same folder, in this engine or another, finds it locked and fails with "project_busy",
// touching nothing of the first's. The lock goes with the process, so a build cut off (the engine
// killed) leaves the file naming its job but holds nothing: the next build into the folder takes
// the claim over and knows whose leftovers it finds there (previousJob()).
//
// The file stays once the set is in place: it names the job whose set it is, so a job that went on
// after a relaunch recognises its own finished set instead of taking it for someone else's project.
// A second line ("made") says the job made the project folder itself, so that a job settled after
// the engine died in it twice takes the folder back with what it carried.

#include "helper/failure/EngineFailure.h"
#include "helper/generation/CollectorFileSystem.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace cvl::helper {

class ProjectClaim {
public:
    static constexpr auto fileName = ".corvalune-job";

    // Claims `projectFolder` for `jobID` (one of letters, digits, "-" and "_"; any other: a name made at
    // random), making it (and the output folders above it) when missing.
    // Fails with "project_busy" while another build holds it, and with the output folder's codes
    // ("insufficient_disk_space", "output_folder_unwritable") when it cannot be made (by `fs`).
    static OrFailure<ProjectClaim> take(
        const QString& projectFolder, const QString& jobID, CollectorFileSystem& fs = CollectorFileSystem::system());

    ProjectClaim(ProjectClaim&& other) noexcept;
    ProjectClaim& operator=(ProjectClaim&&) = delete;
    ProjectClaim(const ProjectClaim&) = delete;
    ProjectClaim& operator=(const ProjectClaim&) = delete;
    // Lets go of the lock and leaves the file, as a build cut off leaves it.
    ~ProjectClaim();

    // The job the file named when this build took it over (empty when there was none): a build cut
    // off, this very job before the engine was launched again, or the one whose set is there.
    [[nodiscard]] const QString& previousJob() const { return m_previousJob; }
    [[nodiscard]] const QString& jobID() const { return m_jobID; }

    // The build ended without its set: the file names what it named before (or goes), and the
    // folders the claim made go when they are empty.
    void abandon();
    // The set is in place: the file stays, naming this job.
    void keep();
    // What this job left before the engine was launched again was taken back: the file goes, and
    // the project folder with it when this job made it (now or before the loss) and it is empty.
    void withdraw();

    // Whether `jobID` is one a claim may name: what a file in the user's folder says is used in
    // paths only when it is.
    static bool plainJobID(const QString& jobID);

private:
    ProjectClaim() = default;
    void release();

    int m_fd = -1;
    QString m_jobID;
    QString m_previousJob;
    bool m_fileWasThere = false;
    // The file said the job it named made the project folder.
    bool m_previousSaidMade = false;
    // The file named this very job and said it made the project folder.
    bool m_previousMadeFolder = false;
    QByteArray m_folder;
    QByteArray m_path;
    std::vector<QByteArray> m_madeFolders;
};

} // namespace cvl::helper
