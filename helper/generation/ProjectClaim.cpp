#include "helper/generation/ProjectClaim.h"

#include "helper/generation/SpaceErrors.h"

#include "protocol/EngineFailureCodes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// A job identifier is short; a file that says more is none of ours.
constexpr qsizetype longestJobID = 64;
// The claim's second line when its job made the project folder.
constexpr auto madeMark = "made";

EngineFailure folderFailure(const QString& projectFolder, int error)
{
    const QString output = QFileInfo(projectFolder).absolutePath();
    if (spaceError(error)) {
        return diskFullFailure(output, u"the project folder could not be made"_s);
    }
    return jobFailure(QString::fromUtf16(engineFailureCode::outputFolderUnwritable),
        u"The output folder cannot be written: %1 (%2)."_s.arg(
            QDir::toNativeSeparators(projectFolder), QString::fromLocal8Bit(std::strerror(error))),
        { { u"output_path"_s, output } });
}

bool replaceContent(int fd, const QByteArray& bytes)
{
    return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && writeWhole(fd, bytes);
}

} // namespace

bool ProjectClaim::plainJobID(const QString& jobID)
{
    if (jobID.isEmpty() || jobID.size() > longestJobID) {
        return false;
    }
    return std::all_of(jobID.begin(), jobID.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
            || c == u'_';
    });
}

OrFailure<ProjectClaim> ProjectClaim::take(const QString& projectFolder, const QString& jobID, CollectorFileSystem& fs)
{
    ProjectClaim claim;
    // A build without a job of its own (a tool's, a test's) is named at random.
    claim.m_jobID = plainJobID(jobID) ? jobID : QUuid::createUuid().toString(QUuid::Id128);
    const QString folder = QDir::cleanPath(QFileInfo(projectFolder).absoluteFilePath());
    // The folders from the first missing one down, each remembered to go again with the claim.
    QStringList missing;
    for (QString path = folder; !QFileInfo::exists(path) && QFileInfo(path).absolutePath() != path;
         path = QFileInfo(path).absolutePath()) {
        missing.prepend(path);
    }
    for (const QString& path : missing) {
        const QByteArray name = QFile::encodeName(path);
        const int error = fs.makeFolder(name);
        if (error == 0) {
            claim.m_madeFolders.push_back(name);
            continue;
        }
        struct stat info { };
        if (error == EEXIST && ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue; // another build made it meanwhile
        }
        claim.abandon();
        return folderFailure(folder, error);
    }
    claim.m_path = QFile::encodeName(folder + u'/' + QLatin1String(fileName));
    // The file locked must be the one under the name: a claim abandoned between the open and the lock
    // took its file away, and the next try opens the one there now.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(claim.m_path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            claim.abandon();
            return folderFailure(folder, error);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                claim.abandon();
                return jobFailure(QString::fromUtf16(engineFailureCode::projectBusy),
                    u"Another build is writing the project \u201c%1\u201d right now. This one left it as it is."_s.arg(
                        QFileInfo(folder).fileName()),
                    { { u"output_path"_s, QFileInfo(folder).absolutePath() }, { u"project_folder"_s, folder } });
            }
            claim.abandon();
            return folderFailure(folder, error);
        }
        struct stat opened { };
        struct stat named { };
        if (::fstat(fd, &opened) != 0 || ::lstat(claim.m_path.constData(), &named) != 0
            || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        claim.m_fd = fd;
        break;
    }
    if (claim.m_fd < 0) {
        claim.abandon();
        return folderFailure(folder, EAGAIN);
    }
    const QString before = QString::fromUtf8(readFromStart(claim.m_fd, longestJobID + 16)).trimmed();
    const QString previous = before.section(u'\n', 0, 0).trimmed();
    claim.m_fileWasThere = !before.isEmpty();
    claim.m_previousJob = plainJobID(previous) ? previous : QString();
    claim.m_previousSaidMade = before.section(u'\n', 1, 1).trimmed() == QLatin1String(madeMark);
    claim.m_previousMadeFolder = claim.m_previousJob == claim.m_jobID && claim.m_previousSaidMade;
    claim.m_folder = QFile::encodeName(folder);
    // The project folder stays this job's to take back through relaunches, until its set is in place.
    const bool madeFolder = !claim.m_madeFolders.empty() || claim.m_previousMadeFolder;
    if (!replaceContent(
            claim.m_fd, claim.m_jobID.toUtf8() + '\n' + (madeFolder ? QByteArray(madeMark) + '\n' : QByteArray()))) {
        const int error = errno;
        claim.abandon();
        return folderFailure(folder, error == 0 ? EIO : error);
    }
    return claim;
}

ProjectClaim::ProjectClaim(ProjectClaim&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_jobID(std::move(other.m_jobID))
    , m_previousJob(std::move(other.m_previousJob))
    , m_fileWasThere(other.m_fileWasThere)
    , m_previousSaidMade(other.m_previousSaidMade)
    , m_previousMadeFolder(other.m_previousMadeFolder)
    , m_folder(std::move(other.m_folder))
    , m_path(std::move(other.m_path))
    , m_madeFolders(std::move(other.m_madeFolders))
{
    other.m_madeFolders.clear();
}

ProjectClaim::~ProjectClaim()
{
    release();
}

void ProjectClaim::release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void ProjectClaim::abandon()
{
    if (m_fd >= 0) {
        // Still under the lock: no other build reads it half written.
        // As it was, its "made" line with it: the job it names takes the folder back by it when that
        // job is settled after the engine was lost in it.
        if (m_fileWasThere && plainJobID(m_previousJob)) {
            replaceContent(m_fd,
                m_previousJob.toUtf8() + '\n' + (m_previousSaidMade ? QByteArray(madeMark) + '\n' : QByteArray()));
        } else {
            ::unlink(m_path.constData());
        }
    }
    release();
    // A folder someone put something into meanwhile is not empty and stays.
    for (auto folder = m_madeFolders.rbegin(); folder != m_madeFolders.rend(); ++folder) {
        ::rmdir(folder->constData());
    }
    m_madeFolders.clear();
}

void ProjectClaim::withdraw()
{
    if (m_fd >= 0) {
        ::unlink(m_path.constData());
    }
    release();
    // Only an empty folder goes: anything put there since, by anyone, keeps it.
    if (m_previousMadeFolder && !m_folder.isEmpty()) {
        ::rmdir(m_folder.constData());
    }
    for (auto folder = m_madeFolders.rbegin(); folder != m_madeFolders.rend(); ++folder) {
        ::rmdir(folder->constData());
    }
    m_madeFolders.clear();
}

void ProjectClaim::keep()
{
    release();
    m_madeFolders.clear();
}

} // namespace cvl::helper
