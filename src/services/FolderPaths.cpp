#include "services/FolderPaths.h"

#include "support/text/Normalization.h"
#include "support/text/Trim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl {

namespace {

std::optional<QString> realPath(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.contains('\0')) {
        return std::nullopt;
    }
    char resolved[PATH_MAX];
    if (::realpath(native.constData(), resolved) == nullptr) {
        return std::nullopt;
    }
    return QFile::decodeName(resolved);
}

} // namespace

std::optional<QString> FolderPaths::normalized(QStringView text)
{
    const QString trimmedText = text::trimmed(text);
    if (trimmedText.isEmpty()) {
        return std::nullopt;
    }
    return resolvingSymlinks(trimmedText);
}

QString FolderPaths::standardized(const QString& path)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    return QDir::cleanPath(absolute);
}

QString FolderPaths::resolvingSymlinks(const QString& path)
{
    // ".." is left for the system to resolve where the path exists: after a link it names the
    // parent of the link's target, not the folder the link sits in, and the path must be judged
    // as the folder the system will open.
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absolutePath() + u'/' + path;
    if (auto whole = realPath(absolute)) {
        return *whole;
    }
    // Resolve the longest leading part that exists and keep the rest as written; ".." in that
    // rest climbs within the written text, as nothing there exists to follow.
    const QStringList components = absolute.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype count = components.size() - 1; count > 0; --count) {
        const QString head = u'/' + components.first(count).join(u'/');
        if (auto resolvedHead = realPath(head)) {
            const QStringList rest = components.sliced(count);
            const QString joined = QDir::cleanPath(*resolvedHead + u'/' + rest.join(u'/'));
            // Climbing back with ".." may reach folders that exist, links among them: resolve the
            // result once more (it holds no ".." any longer, so this ends there).
            return rest.contains(u".."_s) ? resolvingSymlinks(joined) : joined;
        }
    }
    return QDir::cleanPath(absolute);
}

bool FolderPaths::isExistingDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info { };
    return !native.isEmpty() && !native.contains('\0') && ::stat(native.constData(), &info) == 0
        && S_ISDIR(info.st_mode);
}

QUrl FolderPaths::fileURL(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

QString FolderPaths::path(const QUrl& url)
{
    QString local = url.isLocalFile() ? url.toLocalFile() : url.path();
    while (local.size() > 1 && local.endsWith(u'/')) {
        local.chop(1);
    }
    return local;
}

QString FolderPaths::lastPathComponent(const QString& path)
{
    QStringView view(path);
    while (view.size() > 1 && view.endsWith(u'/')) {
        view.chop(1);
    }
    if (view == u"/") {
        return u"/"_s;
    }
    return view.mid(view.lastIndexOf(u'/') + 1).toString();
}

bool FolderPaths::samePath(QStringView a, QStringView b)
{
    return a == b || text::equalNFC(a, b);
}

bool FolderPaths::samePath(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || samePath(QStringView(*a), QStringView(*b));
}

} // namespace cvl
