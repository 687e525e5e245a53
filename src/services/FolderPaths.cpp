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
    return resolvingSymlinks(standardized(trimmedText));
}

QString FolderPaths::standardized(const QString& path)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    return QDir::cleanPath(absolute);
}

QString FolderPaths::resolvingSymlinks(const QString& path)
{
    const QString clean = standardized(path);
    if (auto whole = realPath(clean)) {
        return *whole;
    }
    // Resolve the longest part that exists and keep the rest as written.
    qsizetype cut = clean.size();
    while (true) {
        cut = clean.lastIndexOf(u'/', cut - 1);
        if (cut <= 0) {
            return clean;
        }
        if (auto head = realPath(clean.left(cut))) {
            const QString rest = clean.mid(cut);
            return *head == u"/"_s ? rest : *head + rest;
        }
    }
}

bool FolderPaths::isExistingDirectory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    return !native.isEmpty() && !native.contains('\0') && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode);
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
