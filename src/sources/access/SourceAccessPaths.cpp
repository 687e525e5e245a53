/*
 * Decides whether one path lies inside another and which folder to suggest above a path. Every
 * function standardises through the shared path helpers before comparing or cutting, so
 * differently written forms of a path agree. The trimmed variants clean surrounding blanks first
 * and then use the same core steps.
 */
#include "sources/access/SourceAccessPaths.h"

#include "sources/SourcePath.h"
#include "support/text/Trim.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The folder holding a standardised path, none when its text names no folder.
std::optional<QString> parentOfStandardized(const QString& standardized)
{
    // The parent of "/" is "/" again, so the root yields a folder and not none.
    QString parent = cvl::discovery::parentPath(standardized);
    if (parent.isEmpty()) {
        return std::nullopt;
    }
    return parent;
}

} // namespace

bool isPathInsideRoot(QStringView path, QStringView root)
{
    const QString standardPath = cvl::discovery::standardizedPath(path);
    QString standardRoot = cvl::discovery::standardizedPath(root);
    // A root of "." also ends here, because standardising leaves nothing of it.
    if (standardRoot.isEmpty()) {
        return false;
    }
    if (standardPath == standardRoot) {
        return true;
    }
    // Of the standardised roots only "/" already ends in a slash; a second one would make "//",
    // which no standardised path starts with.
    if (!standardRoot.endsWith(u'/')) {
        standardRoot.append(u'/');
    }
    return standardPath.startsWith(standardRoot);
}

bool isPathInsideTrimmedRoot(QStringView path, QStringView root)
{
    const QString trimmedPath = cvl::text::trimmed(path);
    const QString trimmedRoot = cvl::text::trimmed(root);
    if (trimmedPath.isEmpty() || trimmedRoot.isEmpty()) {
        return false;
    }
    return isPathInsideRoot(trimmedPath, trimmedRoot);
}

bool containsPath(const SetBuilderFileAccessState& state, const std::optional<QString>& path)
{
    // The presence tests come first because both optionals are dereferenced below.
    if (!state.isEnabled || !state.selectedRootPath || !path || cvl::text::isBlank(*path)) {
        return false;
    }
    return isPathInsideRoot(*path, *state.selectedRootPath);
}

std::optional<QString> parentFolderPath(QStringView path)
{
    if (cvl::text::isBlank(path)) {
        return std::nullopt;
    }
    return parentOfStandardized(cvl::discovery::standardizedPath(cvl::text::trimmed(path)));
}

std::optional<QString> inferredMediaRootPath(QStringView path)
{
    if (cvl::text::isBlank(path)) {
        return std::nullopt;
    }
    const QString standardized = cvl::discovery::standardizedPath(cvl::text::trimmed(path));
    const std::optional<QString> parent = parentOfStandardized(standardized);
    if (!parent) {
        return std::nullopt;
    }
    // Lowercased copies serve the comparison only; the returned folder keeps its own letter case.
    const QString folderName = cvl::discovery::lastPathComponent(standardized).toLower();
    const QString parentName = cvl::discovery::lastPathComponent(*parent).toLower();
    const bool insideSamples = parentName == u"samples";
    const bool liveSampleFolder = folderName == u"imported" || folderName == u"processed" || folderName == u"recorded";
    if (insideSamples && liveSampleFolder) {
        // The project folder is the one that holds "Samples".
        if (std::optional<QString> project = parentOfStandardized(*parent)) {
            return project;
        }
    }
    // Also the result for a relative "Samples/Imported", where no folder above "Samples" is named:
    // it gives "Samples".
    return parent;
}
