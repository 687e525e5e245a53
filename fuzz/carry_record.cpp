// The record a carry cut off left in its staging folder, as the next build into the folder reads it:
// whatever it says, only plain files under the project's Samples/Imported that lead where they say
// and are still the stem they name are taken back, and only folders of the project itself.

#include "FuzzSupport.h"
#include "helper/generation/CarryRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>

#include <unistd.h>

using namespace cvl::helper;
using cvl::fuzz::check;
using cvl::fuzz::writeFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A project with a carried stem (a hard link to it), a file of the user's, and a link that leads
    // out of the project; a stem beside it in the library.
    static const QDir top(cvl::fuzz::scratchFolder().path());
    static const QString project = [] {
        writeFile(top.filePath(QStringLiteral("Library/Drums.wav")), "RIFF drums");
        writeFile(top.filePath(QStringLiteral("Outside/Secret.wav")), "RIFF secret");
        const QString at = top.filePath(QStringLiteral("P Project"));
        writeFile(at + QStringLiteral("/Samples/Imported/Song/Mine.wav"), "RIFF mine");
        ::link(QFile::encodeName(top.filePath(QStringLiteral("Library/Drums.wav"))).constData(),
            QFile::encodeName(at + QStringLiteral("/Samples/Imported/Song/Drums.wav")).constData());
        QFile::link(top.filePath(QStringLiteral("Outside")), at + QStringLiteral("/Samples/Imported/Away"));
        QDir().mkpath(at + QStringLiteral("/.corvalune-staging-job"));
        return at;
    }();
    const QByteArray staging = QFile::encodeName(project + QStringLiteral("/.corvalune-staging-job"));
    // "LIB/" and "OUT/" in the input stand for the library's and the outside folder's paths, so a
    // record can name the real stem.
    QByteArray record = cvl::fuzz::bytesOf(data, size);
    record.replace("LIB/", QFile::encodeName(top.filePath(QStringLiteral("Library/"))));
    record.replace("OUT/", QFile::encodeName(top.filePath(QStringLiteral("Outside/"))));
    writeFile(QFile::decodeName(staging) + u'/' + QLatin1String(carryRecordName), record);

    const CarryLeftovers left = readCarryRecord(project, staging);
    for (const auto& [relative, file] : left.files) {
        check(relative.startsWith(QStringLiteral("Samples/Imported/")) && !relative.contains(QStringLiteral("..")));
        check(!relative.startsWith(QStringLiteral("Samples/Imported/Away")));
        check(QFileInfo(project + u'/' + relative).isFile() && !QFileInfo(project + u'/' + relative).isSymLink());
    }
    for (const QString& relative : left.folders) {
        check(!relative.contains(QStringLiteral("..")) && !relative.startsWith(u'/'));
        check(!relative.startsWith(QStringLiteral("Samples/Imported/Away")));
    }
    return 0;
}
