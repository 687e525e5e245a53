// Stem files for the engine's tests: WAV files of any length made in an instant (a real header over
// a sparse body of silence), and files that only look like audio.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cmath>

namespace cvl::test {

// A 16-bit PCM WAV of `seconds` at `rate` with `channels`, at `path` (folders made as needed).
inline QString writeWav(const QString& path, double seconds, int rate = 44100, int channels = 2)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const quint32 frames = static_cast<quint32>(std::llround(seconds * rate));
    const quint32 dataBytes = frames * static_cast<quint32>(channels) * 2;
    QByteArray header;
    const auto u32 = [&header](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        header.append(bytes, 4);
    };
    const auto u16 = [&header](quint16 value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        header.append(bytes, 2);
    };
    header.append("RIFF");
    u32(36 + dataBytes);
    header.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(static_cast<quint16>(channels));
    u32(static_cast<quint32>(rate));
    u32(static_cast<quint32>(rate * channels * 2));
    u16(static_cast<quint16>(channels * 2));
    u16(16);
    header.append("data");
    u32(dataBytes);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(header) != header.size()
        || !file.resize(header.size() + dataBytes)) {
        return {};
    }
    return QFileInfo(path).absoluteFilePath();
}

// A file named like audio that holds none.
inline QString writeCorrupt(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return {};
    }
    file.write("RIFF\x10\0\0\0WAVEjunk this is not audio at all");
    return QFileInfo(path).absoluteFilePath();
}

} // namespace cvl::test
