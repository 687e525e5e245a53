/*
 * Splits and rebuilds paths purely as text. Standardising first tests whether the path is already
 * in final form and only then pays for a split and join. The parent lookup relies on standardised
 * input, while the last-component and extension lookups cope with trailing slashes themselves.
 */
#include "sources/SourcePath.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace cvl::discovery {

namespace {

QStringView withoutTrailingSlashes(QStringView path)
{
    // The size test keeps "/" whole; without it the root would shrink to an empty path.
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    return path;
}

// Whether standardising would give `path` back unchanged: every component present and neither
// "." nor "..". Most paths a walk forms are already so, and splitting them costs far more.
bool isStandardized(QStringView path)
{
    if (path.isEmpty() || path == u"/") {
        return true;
    }
    qsizetype start = path.startsWith(u'/') ? 1 : 0;
    while (true) {
        const qsizetype slash = path.indexOf(u'/', start);
        const QStringView component = path.mid(start, slash < 0 ? -1 : slash - start);
        // A trailing slash is caught here too: "/a/" ends with an empty component after its last
        // slash.
        if (component.isEmpty() || component == u"." || component == u"..") {
            return false;
        }
        if (slash < 0) {
            return true;
        }
        start = slash + 1;
    }
}

} // namespace

QString lastPathComponent(QStringView path)
{
    const QStringView trimmed = withoutTrailingSlashes(path);
    if (trimmed == u"/") {
        return u"/"_s;
    }
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return (slash < 0 ? trimmed : trimmed.mid(slash + 1)).toString();
}

QString standardizedPath(QStringView path)
{
    if (isStandardized(path)) {
        return path.toString();
    }
    const bool absolute = path.startsWith(u'/');
    QStringList components;
    for (QStringView component : path.split(u'/')) {
        if (component.isEmpty() || component == u".") {
            continue;
        }
        if (component == u"..") {
            // A ".." cancels only a real name, never an earlier "..": "a/../../b" becomes "../b",
            // while "/../b" becomes "/b".
            if (!components.isEmpty() && components.last() != u"..") {
                components.removeLast();
            } else if (!absolute) {
                components.append(u".."_s);
            }
            continue;
        }
        components.append(component.toString());
    }
    const QString joined = components.join(u'/');
    return absolute ? u"/"_s + joined : joined;
}

QString parentPath(QStringView standardized)
{
    const qsizetype slash = standardized.lastIndexOf(u'/');
    if (slash < 0) {
        return {};
    }
    // Cutting at index 0 would give an empty text, which stands for no folder.
    if (slash == 0) {
        return u"/"_s;
    }
    return standardized.left(slash).toString();
}

QString pathExtension(QStringView path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers both no dot (-1) and a leading dot (0); "Song." passes and gives an empty extension.
    if (dot <= 0) {
        return {};
    }
    return name.mid(dot + 1);
}

} // namespace cvl::discovery
