#pragma once

// What the application can see of a failed generation from the outside: the helper's log tails, a
// traceback in them, a partly written project, the summary lines a failure's details start with,
// and a built project found on disk when the status says completed but no path has arrived. The
// generation view model owns one; everything here only reads files and texts.

#include "protocol/EngineJobSummary.h"
#include "protocol/GenerationJob.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

class OutputPathAccessing;

class GenerationDiagnostics {
public:
    // What the helper's log files and the output folder tell about a failed generation.
    struct FilesystemFindings {
        QString stdoutTail;
        QString stderrTail;
        bool partialProjectDetected = false;
        bool operator==(const FilesystemFindings&) const = default;
    };

    // `logsDirectory`: the helper's log folder, the application's when empty. `outputPathManager`
    // (not owned, may be null) adds the chosen output folder to where a built project is looked for.
    GenerationDiagnostics(QString logsDirectory, OutputPathAccessing* outputPathManager);

    // Read off the main thread.
    QCoro::Task<FilesystemFindings> collectFilesystemFindings(
        std::optional<QString> outputFolder, std::optional<QString> projectName, QDateTime referenceTime) const;
    [[nodiscard]] std::optional<QString> findGeneratedProjectPath(
        const EngineJobSummary& summary, const GenerationJob& job) const;

    // At most the last `byteLimit` bytes, then the last `lineLimit` lines; empty when unreadable.
    [[nodiscard]] static QString readHelperLogTail(const QString& path, qint64 byteLimit, qsizetype lineLimit);
    [[nodiscard]] static bool detectPartialProject(const std::optional<QString>& outputFolder,
        const std::optional<QString>& projectName, const QDateTime& referenceTime);
    [[nodiscard]] static QString tracebackTail(const QString& text);
    [[nodiscard]] static std::map<QString, QString> addDiagnosticSummaries(std::map<QString, QString> details);
    [[nodiscard]] static std::optional<QString> projectNameForLookup(
        const EngineJobSummary& summary, const GenerationJob& job);
    [[nodiscard]] static std::optional<QString> findProjectALS(const QString& root, const QString& name);
    // Every privacy scrubber of the analytics redactor, in order.
    [[nodiscard]] static QString scrubbed(const QString& text);

private:
    [[nodiscard]] QString logsDirectory() const;
    [[nodiscard]] QStringList projectLookupRoots(const GenerationJob& job) const;
    [[nodiscard]] static std::optional<QString> firstALSFile(const QString& folder);

    QString m_logsDirectory;
    OutputPathAccessing* m_outputPathManager = nullptr;
};
