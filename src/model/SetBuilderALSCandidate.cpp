/*
 * Turns the Live sets listed by a detection into classified, sorted candidates. The selected path
 * is first reduced to a base folder; each listed path is then classified against that folder and
 * given a relative path, and backups get a warning. Sorting comes last because it needs both the
 * kind and the relative path.
 */
#include "model/SetBuilderALSCandidate.h"

#include "sources/SourcePath.h"
#include "support/json/RawValueTable.h"
#include "support/text/NaturalOrder.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

using Kind = SetBuilderALSCandidateKind;

constexpr cvl::json::RawValueTable<Kind, 3> kindTexts { {
    { Kind::main, u"main" },
    { Kind::backup, u"backup" },
    { Kind::unknown, u"unknown" },
} };

// The base folder followed by one "/", the text a path below it starts with.
QString relativePrefix(QStringView baseFolder)
{
    // The root already ends in "/", and a second one would match no path below it. The closing
    // slash also keeps "/Songs/Way" from matching "/Songs/Way 2/a.als".
    return baseFolder.endsWith(u'/') ? baseFolder.toString() : baseFolder.toString() + u'/';
}

} // namespace

const std::array<SetBuilderALSCandidateKind, 3>& allSetBuilderALSCandidateKinds()
{
    // This is the declaration order, not the display order, which puts unknown before backup; use
    // displayPosition for listing.
    static const std::array<Kind, 3> cases { Kind::main, Kind::backup, Kind::unknown };
    return cases;
}

QString rawValue(SetBuilderALSCandidateKind kind)
{
    return cvl::json::rawValueIn(kindTexts, kind);
}

std::optional<SetBuilderALSCandidateKind> setBuilderALSCandidateKindFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(kindTexts, raw);
}

SetBuilderALSCandidateKind cvl::json::Decode<SetBuilderALSCandidateKind>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(kindTexts, v, u"SetBuilderALSCandidateKind");
}

int displayPosition(SetBuilderALSCandidateKind kind)
{
    switch (kind) {
    case Kind::main:
        return 0;
    case Kind::unknown:
        return 1;
    case Kind::backup:
        return 2;
    }
    // Reached only by a value outside the three enumerators, which is then listed alongside
    // unknown.
    return 1;
}

QString songSourceBaseFolder(QStringView selectedPath)
{
    const QString standardized = cvl::discovery::standardizedPath(selectedPath);
    // "/Songs/Way/Way.ALS" gives "/Songs/Way", while "/Songs/Way" is returned unchanged. The
    // extension alone decides.
    if (cvl::discovery::pathExtension(standardized).compare(u"als"_s, Qt::CaseInsensitive) == 0) {
        return cvl::discovery::parentPath(standardized);
    }
    return standardized;
}

SetBuilderALSCandidateKind classifyALSCandidate(QStringView path, QStringView baseFolder)
{
    // Pass a base folder as songSourceBaseFolder returns it. With a trailing slash it would still
    // work as a prefix, but the comparison at the end would never yield main.
    const QString prefix = relativePrefix(baseFolder);
    // Keep the separator in front of the part below the base, so that a backup folder right
    // under the base still reads as "/backup/".
    const QStringView searched = path.startsWith(prefix) ? path.mid(prefix.size() - 1) : path;
    // The slashes on both sides make the whole folder name count: "/Backup/" matches, "/Backup 2/"
    // does not.
    if (searched.toString().toLower().contains(u"/backup/"_s)) {
        return Kind::backup;
    }
    // Catches a set lying directly in a base folder that is itself named Backup: for
    // "/Songs/Backup/a.als" with base "/Songs/Backup", the search above saw only "/a.als".
    const QString folder = cvl::discovery::parentPath(cvl::discovery::standardizedPath(path));
    if (cvl::discovery::lastPathComponent(folder).toLower() == u"backup"_s) {
        return Kind::backup;
    }
    // With base "/Songs/Way", "/Songs/Way/a.als" is main and "/Songs/Way/old/a.als" is unknown.
    return folder == baseFolder ? Kind::main : Kind::unknown;
}

QString SetBuilderALSCandidate::backupWarning()
{
    return u"Backup sessions are usually not the main song session."_s;
}

std::vector<SetBuilderALSCandidate> SetBuilderALSCandidate::candidates(
    const std::optional<DetectedSongSource>& detection)
{
    std::vector<SetBuilderALSCandidate> out;
    if (!detection) {
        return out;
    }
    const QString baseFolder = songSourceBaseFolder(detection->selectedPath);
    const QString prefix = relativePrefix(baseFolder);
    for (const QString& path : detection->alsFilesFound) {
        SetBuilderALSCandidate candidate;
        candidate.path = path;
        candidate.fileName = cvl::discovery::lastPathComponent(path);
        candidate.kind = classifyALSCandidate(path, baseFolder);
        // For base "/Songs/Way", "/Songs/Way/old/a.als" becomes "old/a.als". The slash is dropped
        // here, unlike in classifyALSCandidate, because this text is also the sort key.
        candidate.relativePath = path.startsWith(prefix) ? path.mid(prefix.size()) : candidate.fileName;
        if (candidate.kind == Kind::backup) {
            candidate.warning = backupWarning();
        }
        out.push_back(std::move(candidate));
    }
    sortALSCandidatesByKindAndPath(out);
    return out;
}

void sortALSCandidatesByKindAndPath(std::vector<SetBuilderALSCandidate>& candidates)
{
    std::stable_sort(
        candidates.begin(), candidates.end(), [](const SetBuilderALSCandidate& a, const SetBuilderALSCandidate& b) {
            const int positionA = displayPosition(a.kind);
            const int positionB = displayPosition(b.kind);
            // The kind outranks the path, so a main "Z.als" comes before an unknown "old/A.als".
            if (positionA != positionB) {
                return positionA < positionB;
            }
            return cvl::text::naturalLess(a.relativePath, b.relativePath);
        });
}
