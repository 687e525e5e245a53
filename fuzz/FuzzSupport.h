// What the fuzz targets share: the check that ends a run where a reader breaks its promise, and a
// folder of the run's own where a target lays out the files the reader is handed.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace cvl::fuzz {

// Ends the run, naming the target's line, when `condition` does not hold: libFuzzer keeps the
// input that did it.
inline void check(bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s:%d\n", file, line);
        std::abort();
    }
}

// Made on first use, removed with everything in it when the run ends.
inline const QTemporaryDir& scratchFolder()
{
    static QTemporaryDir folder;
    return folder;
}

inline QString scratchPath(const QString& name)
{
    return QDir(scratchFolder().path()).filePath(name);
}

// `bytes` as the whole file at `path`, its folders made as needed.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    check(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    check(file.write(bytes) == bytes.size());
}

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input as a file of the scratch folder: its first byte picks the file's name among `names`,
// the rest is the file. Returns the file's path.
inline QString inputAsNamedFile(const uint8_t* data, size_t size, std::initializer_list<const char*> names)
{
    const char* name = names.begin()[size > 0 ? data[0] % names.size() : 0];
    const QString path = scratchPath(QString::fromLatin1(name));
    writeFile(path, size > 1 ? bytesOf(data + 1, size - 1) : QByteArray());
    return path;
}

} // namespace cvl::fuzz
