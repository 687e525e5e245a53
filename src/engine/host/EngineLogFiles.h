#pragma once

// The engine log files: the helper's redacted output, one line per output line,
// "[2025-01-31T09:15:02Z] <line>\n", in "engine-stdout.log" (standard output) and
// "engine-stderr.log" (everything else) in the application's logs folder.
//
// A file is kept open between writes and written once per batch of lines, so a helper that prints
// tens of thousands of lines a second costs one write per chunk. A file deleted while the app runs
// is created anew by the next batch (the open file tells it has no name left); one moved away or
// replaced by another file is told by its name, looked up at most once a second, and the next
// batch after that starts it anew. When a file passes `rotationBytes` it is moved to "<name>.1"
// (replacing the previous one) and a new file is started, so a flooding helper cannot fill the disk:
// at most twice the limit per stream stays on disk.
//
// Not thread-safe: the output processor calls it from its own serial executor only. Failures
// (folder cannot be created, disk full) lose the batch silently; the next batch tries again.

#include "protocol/EngineLogEntry.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

class EngineLogFiles {
public:
    static constexpr qint64 kDefaultRotationBytes = 10 * 1024 * 1024;

    // An empty folder means the application's logs folder (PlatformPaths::logsDirectory()),
    // looked up at every write so that it follows a changed home folder.
    explicit EngineLogFiles(QString directory = {}, qint64 rotationBytes = kDefaultRotationBytes);
    ~EngineLogFiles();

    [[nodiscard]] static QString fileName(EngineLogSource source);

    void appendEngineLogLine(const QString& line, EngineLogSource source);
    // The same for several lines at once, all stamped with `now`.
    void appendEngineLogLines(const QStringList& lines, EngineLogSource source, const QDateTime& now);

private:
    static constexpr qint64 kNameCheckMilliseconds = 1000;

    struct OpenFile {
        QString path;
        std::unique_ptr<QFile> file;
        qint64 size = 0;
        // Since the file's name was last looked up.
        QElapsedTimer nameChecked;
    };
    OpenFile& slot(EngineLogSource source);
    bool ensureOpen(OpenFile& open, const QString& path);
    // Whether the open file is no longer the one at its name (deleted, moved away or replaced).
    static bool lostItsName(OpenFile& open);

    QString m_directory;
    qint64 m_rotationBytes;
    OpenFile m_stdout;
    OpenFile m_stderr;
};
