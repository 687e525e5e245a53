// A project folder's claim file (.corvalune-job) as the next build into the folder reads it: the file
// lies in the user's folder and may hold anything, or be a link or a folder. Whatever it holds, the
// build takes the claim or fails with an output folder's code, names as the job before it only a
// plain job identifier the file said, and gives the file back as it found it (a plain identifier)
// or removes it; nothing outside the project is written, and a second build meanwhile is refused.
//
// The first byte picks what stands under the claim's name: a file holding the rest of the input, a
// link to such a file outside the project, or a folder.

#include "FuzzSupport.h"
#include "helper/generation/ProjectClaim.h"

#include "protocol/EngineFailureCodes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <variant>

using namespace cvl::helper;
using cvl::fuzz::check;
using cvl::fuzz::writeFile;

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a claim that read `content` names as the job before it: the identifier the file says, when
// it is one a claim may name.
QString previousFrom(const QByteArray& content)
{
    const QString said = QString::fromUtf8(content.left(66)).trimmed();
    return ProjectClaim::plainJobID(said) ? said : QString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QDir top(cvl::fuzz::scratchFolder().path());
    const QString project = top.filePath(QStringLiteral("Sunday Project"));
    const QString outside = top.filePath(QStringLiteral("elsewhere.txt"));
    const QString claimPath = project + u'/' + QLatin1String(ProjectClaim::fileName);
    QDir(project).removeRecursively();
    QFile::remove(outside);
    check(QDir().mkpath(project));

    const int kind = data[0] % 3;
    const QByteArray content = cvl::fuzz::bytesOf(data + 1, size - 1);
    if (kind == 0) {
        writeFile(claimPath, content);
    } else if (kind == 1) {
        writeFile(outside, content);
        check(QFile::link(outside, claimPath));
    } else {
        check(QDir().mkpath(claimPath));
    }

    const QString job = QStringLiteral("job-7-20261217T050000000Z");
    auto taken = ProjectClaim::take(project, job);
    if (kind != 0) {
        // A link or a folder under the claim's name is never followed nor written through.
        const auto* failure = std::get_if<EngineFailure>(&taken);
        check(failure != nullptr);
        check(failure->code == QString::fromUtf16(engineFailureCode::outputFolderUnwritable)
            || failure->code == QString::fromUtf16(engineFailureCode::insufficientDiskSpace));
        if (kind == 1) {
            check(contentOf(outside) == content);
            check(QFileInfo(claimPath).isSymLink());
        } else {
            check(QFileInfo(claimPath).isDir());
        }
        return 0;
    }
    auto* claim = std::get_if<ProjectClaim>(&taken);
    check(claim != nullptr);
    check(claim->jobID() == job);
    const QString previous = previousFrom(content);
    check(claim->previousJob() == previous);
    check(contentOf(claimPath) == job.toUtf8() + '\n');

    // Held: a second build into the folder is refused and changes nothing.
    const auto second = ProjectClaim::take(project, QStringLiteral("job-8"));
    const auto* busy = std::get_if<EngineFailure>(&second);
    check(busy != nullptr && busy->code == QString::fromUtf16(engineFailureCode::projectBusy));
    check(contentOf(claimPath) == job.toUtf8() + '\n');

    // Given back: the identifier the file named before, or no file.
    claim->abandon();
    if (previous.isEmpty()) {
        check(!QFileInfo::exists(claimPath));
    } else {
        check(contentOf(claimPath) == previous.toUtf8() + '\n');
    }
    check(QFileInfo(project).isDir());
    return 0;
}
