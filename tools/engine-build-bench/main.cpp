// corvalune-engine-build-bench make LIBRARY [SCALE] [--no-guides]
//     lays out 30 song folders of 8 stems each: WAV files of 3 to 6 minutes (times SCALE), 44.1 kHz
//     stereo, a real header over a sparse body, so the library costs no disk. One stem of each song is
//     its guide track (listened to on the first build, its analysis read from the cache after), or
//     with --no-guides a pad.
// corvalune-engine-build-bench build LIBRARY OUTPUT
//     builds one Live set of those songs into OUTPUT, as a generation does (every stem inspected from
//     its header, the arrangement laid out, the set written), and prints what went in.

#include "helper/generation/ProjectBuilder.h"
#include "helper/stems/SongFolderAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QtEndian>

#include <cstdio>
#include <cstring>

using namespace cvl::helper;

namespace {

constexpr int songCount = 30;
const char* const stemNames[] = { "Click", "Guide", "Drums", "Bass", "Keys", "Electric Guitar", "Acoustic Guitar",
    "Vocals" };

bool writeSparseWav(const QString& path, quint32 frames)
{
    const quint32 data = frames * 4;
    QByteArray header("RIFF----WAVEfmt ", 16);
    char word[4];
    qToLittleEndian<quint32>(36 + data, word);
    header.replace(4, 4, word, 4);
    const auto u32 = [&](quint32 v) {
        qToLittleEndian(v, word);
        header.append(word, 4);
    };
    const auto u16 = [&](quint16 v) {
        qToLittleEndian(v, word);
        header.append(word, 2);
    };
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    header.append("data", 4);
    u32(data);
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(header) == header.size()
        && file.resize(header.size() + data);
}

int make(const QString& library, int scale, bool guides)
{
    for (int song = 0; song < songCount; ++song) {
        const QString folder = QDir(library).filePath(QStringLiteral("Song %1").arg(song + 1, 2, 10, QLatin1Char('0')));
        QDir().mkpath(folder);
        // 3 to 6 minutes, a little different for every song.
        const quint32 seconds = static_cast<quint32>((180 + (song * 37) % 181) * scale);
        for (const char* stem : stemNames) {
            const QString name = !guides && std::strcmp(stem, "Guide") == 0 ? QStringLiteral("Pad") : QString::fromLatin1(stem);
            if (!writeSparseWav(QDir(folder).filePath(name + QStringLiteral(".wav")), seconds * 44100)) {
                std::fprintf(stderr, "cannot write in %s\n", qPrintable(folder));
                return 1;
            }
        }
    }
    return 0;
}

int build(const QString& library, const QString& output)
{
    BuildPlan spec;
    spec.source = QStringLiteral("manual");
    spec.projectName = QStringLiteral("Bench");
    spec.outputDir = output;
    const QStringList folders = QDir(library).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : folders) {
        SongSpec song;
        song.title = name;
        song.bpm = 64 + 3 * song.title.right(2).toInt();
        song.timeSignature = QStringLiteral("4/4");
        song.sections = { QStringLiteral("Verse"), QStringLiteral("Chorus"), QStringLiteral("Bridge") };
        for (const QString& file : audioFilesInSongFolder(QDir(library).filePath(name))) {
            song.stemFiles.append(file);
        }
        spec.songs.push_back(std::move(song));
    }
    const BuildOutcome outcome = buildProject(spec, {});
    if (outcome.kind != BuildOutcome::Kind::completed) {
        std::fprintf(stderr, "build failed: %s\n", qPrintable(outcome.failure.message));
        return 1;
    }
    const QJsonObject cues = outcome.result.value(QStringLiteral("cues_summary")).toObject();
    std::printf("%s: %d clips on %d tracks, %lld bytes\n", qPrintable(outcome.setPath),
        cues.value(QStringLiteral("clips_placed")).toInt(), cues.value(QStringLiteral("tracks_wired")).toInt(),
        static_cast<long long>(QFileInfo(outcome.setPath).size()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "make") == 0) {
        int scale = 1;
        bool guides = true;
        for (int n = 3; n < argc; ++n) {
            if (std::strcmp(argv[n], "--no-guides") == 0) {
                guides = false;
            } else {
                scale = std::atoi(argv[n]);
            }
        }
        return make(QString::fromLocal8Bit(argv[2]), scale, guides);
    }
    if (argc == 4 && std::strcmp(argv[1], "build") == 0) {
        return build(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    std::fprintf(stderr, "usage: %s make LIBRARY [SCALE] [--no-guides] | build LIBRARY OUTPUT\n", argv[0]);
    return 64;
}
