/*
 * Gathers evidence about a generation from log files, the output folder and the job's own data.
 * One path reads the log tails and looks for a partly written project on a worker thread; text
 * helpers then cut out a traceback and fold the details into numbered summary entries. The other
 * path settles on a project name, lists the folders to look in and returns the first Live set
 * found there. Apart from the log folder and the output path manager there is no state, so most
 * helpers are static and can run on any thread.
 */
#include "generation/GenerationDiagnostics.h"

#include "services/OutputPathAccessing.h"
#include "analytics/EventRedactor.h"

#include "support/settings/PlatformPaths.h"

#include <QCoro/QCoroFuture>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The order here is the order of the pairs in "diagnostic_1"; a key that is not listed never
// reaches that line.
const QStringList summarisedKeys { u"failure_kind"_s, u"app_version"_s, u"build"_s, u"arch"_s, u"helper_arch"_s,
    u"helper_pid_before_failure"_s, u"helper_exit_code"_s, u"last_health_status"_s, u"port"_s,
    u"generation_phase"_s, u"output_folder"_s, u"partial_project_detected"_s, u"recovery_succeeded"_s };

QStringList splitLines(QString text)
{
    // The pair goes first: replacing a lone carriage return before it would turn each Windows line
    // end into two breaks and add empty lines. A text ending in a line break gives an empty last
    // element.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    return text.split(u'\n');
}

bool isLiveSet(const QFileInfo& info)
{
    // Only the part after the last dot counts, in any case: "Song.v2.ALS" is a Live set,
    // "Song.als.bak" is not.
    return info.suffix().toLower() == u"als"_s;
}

QFileInfoList visibleEntries(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists()) {
        return {};
    }
    // Hidden entries are left out because the filter does not ask for them. Folders come before
    // files and each group is sorted by name, which fixes what "first" means for the searches
    // below.
    return dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsFirst);
}

} // namespace

QString GenerationDiagnostics::scrubbed(const QString& text)
{
    QString result = text;
    // Each scrubber works on the result of the one before it, so the list's order can change the
    // outcome.
    for (const auto& scrubber : EventRedactor::scrubbers()) {
        result.replace(scrubber.regex, scrubber.replacement);
    }
    return result;
}

GenerationDiagnostics::GenerationDiagnostics(QString logsDirectory, OutputPathAccessing* outputPathManager)
    : m_logsDirectory(std::move(logsDirectory))
    , m_outputPathManager(outputPathManager)
{
}

QString GenerationDiagnostics::logsDirectory() const
{
    return m_logsDirectory.isEmpty() ? cvl::PlatformPaths::logsDirectory() : m_logsDirectory;
}

// The parameters are taken by value because the coroutine may outlive the caller's arguments. The
// work captures copies and calls only static methods, so the worker thread never touches this
// object.
QCoro::Task<GenerationDiagnostics::FilesystemFindings> GenerationDiagnostics::collectFilesystemFindings(
    std::optional<QString> outputFolder, std::optional<QString> projectName, QDateTime referenceTime) const
{
    const QString logs = logsDirectory();
    auto work = [logs, outputFolder, projectName, referenceTime] {
        FilesystemFindings diagnostics;
        diagnostics.stdoutTail = readHelperLogTail(QDir(logs).filePath(u"engine-stdout.log"_s), 65536, 40);
        diagnostics.stderrTail = readHelperLogTail(QDir(logs).filePath(u"engine-stderr.log"_s), 65536, 40);
        diagnostics.partialProjectDetected = detectPartialProject(outputFolder, projectName, referenceTime);
        return diagnostics;
    };
    co_return co_await QtConcurrent::run(std::move(work));
}

QString GenerationDiagnostics::readHelperLogTail(const QString& path, qint64 byteLimit, qsizetype lineLimit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const qint64 size = file.size();
    bool cut = false;
    if (size > byteLimit) {
        // Stays false when the seek fails: reading then starts at the first byte, where no
        // character has been split.
        cut = file.seek(size - byteLimit);
    }
    QByteArray bytes = file.readAll();
    if (cut) {
        // A cut inside a character leaves its continuation bytes at the front; skip them rather than
        // lose the whole tail to one broken character.
        qsizetype skip = 0;
        // Continuation bytes have the form 10xxxxxx, and a UTF-8 character has at most three of
        // them. A cut after the first byte of a three-byte character leaves two, and both are
        // skipped.
        while (skip < bytes.size() && skip < 3 && (static_cast<unsigned char>(bytes[skip]) & 0xC0) == 0x80) {
            ++skip;
        }
        bytes.remove(0, skip);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily, so the result must be turned into a QString before hasError() can
    // tell anything.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return {};
    }
    QStringList lines = splitLines(text);
    if (lines.size() > lineLimit) {
        lines = lines.mid(lines.size() - lineLimit);
    }
    return lines.join(u'\n');
}

bool GenerationDiagnostics::detectPartialProject(
    const std::optional<QString>& outputFolder, const std::optional<QString>& projectName, const QDateTime& referenceTime)
{
    if (!outputFolder || outputFolder->trimmed().isEmpty()) {
        return false;
    }
    const QDir folder(QDir::cleanPath(*outputFolder));
    const QString name = projectName ? projectName->trimmed() : QString();
    // A direct hit counts whatever its age. For "Easter" the four candidates are "Easter",
    // "Easter.als", "Easter Project" and "Easter Project.als".
    if (!name.isEmpty()) {
        for (const QString& candidate : { name, name + u" Project"_s }) {
            if (QFileInfo::exists(folder.filePath(candidate)) || QFileInfo::exists(folder.filePath(candidate + u".als"_s))) {
                return true;
            }
        }
    }
    // The scan allows ten seconds before the reference time: with 12:00:00, an entry changed at
    // 11:59:50 still counts and one changed at 11:59:49 does not.
    const QDateTime threshold = referenceTime.addSecs(-10);
    if (!folder.exists()) {
        return false;
    }
    for (const QFileInfo& entry : visibleEntries(folder.path())) {
        const bool matches = name.isEmpty() || entry.fileName().contains(name, Qt::CaseInsensitive);
        const QDateTime modified = entry.lastModified().toUTC();
        const bool recent = modified.isValid() && modified >= threshold;
        // Without a project name every entry matches, so any recent folder or Live set directly
        // inside the output folder is enough.
        if ((entry.isDir() || isLiveSet(entry)) && matches && recent) {
            return true;
        }
    }
    return false;
}

QString GenerationDiagnostics::tracebackTail(const QString& text)
{
    const QStringList lines = splitLines(text);
    // Searching backwards finds the last traceback, the one nearest the end of the log. Its text
    // runs to the end of the input, and beyond 30 lines the end is kept, since Python names the
    // exception there.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].contains(u"Traceback"_s)) {
            QStringList tail = lines.mid(i);
            if (tail.size() > 30) {
                tail = tail.mid(tail.size() - 30);
            }
            return tail.join(u'\n');
        }
    }
    // Without a traceback, lines that look like parts of one are collected: "File " in exactly
    // this case, "error" in any case. The last 20 are kept in their original order.
    QStringList kept;
    for (const QString& line : lines) {
        if (line.contains(u"File "_s) || line.toLower().contains(u"error"_s)) {
            kept.append(line);
        }
    }
    if (kept.size() > 20) {
        kept = kept.mid(kept.size() - 20);
    }
    return kept.join(u'\n');
}

std::map<QString, QString> GenerationDiagnostics::addDiagnosticSummaries(std::map<QString, QString> details)
{
    QStringList items;
    for (const QString& key : summarisedKeys) {
        const auto found = details.find(key);
        if (found != details.end() && !found->second.isEmpty()) {
            // Line breaks become spaces so that the summary stays on one line, such as
            // "failure_kind=crash arch=x86_64". Missing and empty values are skipped.
            items.append(key + u'=' + QString(found->second).replace(u'\n', u' '));
        }
    }
    const auto value = [&details](const QString& key) {
        const auto found = details.find(key);
        return found == details.end() ? QString() : found->second;
    };
    const QString traceback = value(u"python_traceback_tail"_s);
    const QString stdoutTail = value(u"helper_stdout_tail"_s);
    const QString stderrTail = value(u"helper_stderr_tail"_s);
    details[u"diagnostic_1"_s] = items.join(u' ');
    // These three entries are written even when their source is missing; the text after the equals
    // sign is then empty.
    details[u"diagnostic_2"_s] = u"python_traceback_tail="_s + traceback;
    details[u"diagnostic_3"_s] = u"helper_stdout_tail="_s + stdoutTail;
    details[u"diagnostic_4"_s] = u"helper_stderr_tail="_s + stderrTail;
    return details;
}

std::optional<QString> GenerationDiagnostics::projectNameForLookup(
    const EngineJobSummary& summary, const GenerationJob& job)
{
    // Each fallback is used only when the name before it is absent. A name that is present but
    // blank ends the search, and the result is empty.
    std::optional<QString> name = summary.projectName;
    if (!name && job.buildResult) {
        name = job.buildResult->projectName;
    }
    if (!name) {
        name = job.requestPayload.projectName;
    }
    if (!name) {
        name = job.displayProjectName();
    }
    const QString trimmed = name.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

QStringList GenerationDiagnostics::projectLookupRoots(const GenerationJob& job) const
{
    // The order is the search order: the path requested, the path recorded on the job, then the
    // folder chosen now. Blank paths and repeats are dropped, comparing the trimmed text.
    QStringList roots;
    const auto add = [&roots](const std::optional<QString>& root) {
        const QString trimmed = root.value_or(QString()).trimmed();
        if (!trimmed.isEmpty() && !roots.contains(trimmed)) {
            roots.append(trimmed);
        }
    };
    add(job.requestPayload.outputPath);
    add(job.outputPath);
    if (m_outputPathManager) {
        add(m_outputPathManager->effectivePath());
    }
    return roots;
}

std::optional<QString> GenerationDiagnostics::firstALSFile(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir()) {
        return std::nullopt;
    }
    for (const QFileInfo& entry : visibleEntries(folder)) {
        if (isLiveSet(entry)) {
            return entry.filePath();
        }
    }
    return std::nullopt;
}

// Tries the exact folder, then the one with " Project" added, then every folder whose name
// contains `name` in any case. Only direct children of such a folder are looked at, and one
// without a Live set does not stop the search.
std::optional<QString> GenerationDiagnostics::findProjectALS(const QString& root, const QString& name)
{
    const QDir folder(QDir::cleanPath(root));
    if (auto found = firstALSFile(folder.filePath(name))) {
        return found;
    }
    if (auto found = firstALSFile(folder.filePath(name + u" Project"_s))) {
        return found;
    }
    for (const QFileInfo& entry : visibleEntries(folder.path())) {
        if (entry.isDir() && entry.fileName().contains(name, Qt::CaseInsensitive)) {
            if (auto found = firstALSFile(entry.filePath())) {
                return found;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> GenerationDiagnostics::findGeneratedProjectPath(
    const EngineJobSummary& summary, const GenerationJob& job) const
{
    const auto name = projectNameForLookup(summary, job);
    if (!name) {
        return std::nullopt;
    }
    // The first root with a match wins, so a project in the requested folder comes before one in
    // the folder chosen now.
    for (const QString& root : projectLookupRoots(job)) {
        if (auto found = findProjectALS(root, *name)) {
            return found;
        }
    }
    return std::nullopt;
}
