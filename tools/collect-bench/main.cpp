// corvalune-collect-bench collect LIBRARY PROJECT
//     carries every file of LIBRARY's song folders into PROJECT (a project folder not yet there) as a
//     generation does: Samples/Imported/<song>/<file>, the free space checked first, each file
//     reflinked, hard-linked or copied; prints how, and the seconds the carrying itself took (the
//     program's start-up apart).

#include "helper/generation/StemCollector.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

using namespace cvl::helper;

int main(int argc, char** argv)
{
    if (argc != 4 || QByteArray(argv[1]) != "collect") {
        std::fprintf(stderr, "usage: corvalune-collect-bench collect LIBRARY PROJECT\n");
        return 2;
    }
    const QDir library(QString::fromLocal8Bit(argv[2]));
    StemCollector collector(QString::fromLocal8Bit(argv[3]));
    for (const QString& song : library.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString folder = collector.reserveFolder(song);
        const QDir songDir(library.filePath(song));
        for (const QString& file : songDir.entryList(QDir::Files, QDir::Name)) {
            collector.reserveFile(folder, songDir.filePath(file));
        }
    }
    QElapsedTimer timer;
    timer.start();
    if (const auto failure = collector.collect({})) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(failure->code), qPrintable(failure->message));
        return 1;
    }
    collector.finish(); // as a generation does once its set is written
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const StemCollector::Counts& counts = collector.counts();
    std::printf("%d files: %d reflinked, %d hard-linked, %d copied, %lld bytes copied, in %.6f s\n", counts.files,
        counts.cloned, counts.linked, counts.copied, static_cast<long long>(counts.bytesCopied), seconds);
    return 0;
}
