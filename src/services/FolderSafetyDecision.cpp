/*
 * Judges whether a folder is too broad to be chosen, by comparing its normalised path with two
 * lists and then by its depth below a mount point. The lists are rebuilt for a decision from the
 * account's login name and the user folders of the moment. The platform's home and media folders
 * pass through the same normalisation as the candidate, because paths are compared as whole texts
 * and a link would otherwise hide a match.
 */
#include "services/FolderSafetyDecision.h"

#include "services/FolderPaths.h"
#include "support/settings/PlatformPaths.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

QString rawValue(FolderSafetyDecision decision)
{
    switch (decision) {
    case FolderSafetyDecision::allowed:
        return u"allowed"_s;
    case FolderSafetyDecision::warn:
        return u"warn"_s;
    case FolderSafetyDecision::block:
        return u"block"_s;
    }
    return u"allowed"_s;
}

namespace cvl {

namespace {

// Keeps the first of several equal paths, so a folder named by both the macOS and the Linux
// entries is listed once.
void addUnique(QStringList& list, const QString& path)
{
    for (const QString& existing : list) {
        if (FolderPaths::samePath(QStringView(existing), QStringView(path))) {
            return;
        }
    }
    list.append(path);
}

// A user folder as picked paths appear: normalised, links resolved.
QString userFolder(const QString& path)
{
    // With the home /home/ann a link to /data/ann, the list holds /data/ann, which is what a
    // picked path resolves to.
    return FolderPaths::normalized(path).value_or(path);
}

bool contains(const QStringList& list, const QString& path)
{
    for (const QString& member : list) {
        if (FolderPaths::samePath(QStringView(member), QStringView(path))) {
            return true;
        }
    }
    return false;
}

} // namespace

QString FolderSafetyRules::loginName()
{
    // The effective user's account entry decides; USER, then LOGNAME, is read only when that entry
    // gives no name.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr) {
        return QFile::decodeName(entry->pw_name);
    }
    return qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
}

QStringList FolderSafetyRules::blockedFolderPaths()
{
    const QString login = loginName();
    QStringList paths;
    for (const QString& path : { u"/"_s, u"/Applications"_s, u"/Library"_s, u"/System"_s, u"/Users"_s, u"/Volumes"_s,
                                 u"/private"_s, u"/tmp"_s, u"/private/tmp"_s, u"/Users/"_s + login }) {
        addUnique(paths, path);
    }
    for (const QString& path : { u"/home"_s, u"/root"_s, userFolder(PlatformPaths::homeDirectory()), u"/usr"_s,
                                 u"/etc"_s, u"/var"_s, u"/media"_s, u"/mnt"_s, u"/run/media"_s,
                                 u"/run/media/"_s + login }) {
        addUnique(paths, path);
    }
    return paths;
}

QStringList FolderSafetyRules::warnFolderPaths()
{
    const QString home = u"/Users/"_s + loginName();
    QStringList paths;
    for (const QString& suffix : { u"/Desktop"_s, u"/Documents"_s, u"/Downloads"_s, u"/Movies"_s, u"/Music"_s,
                                   u"/Pictures"_s }) {
        addUnique(paths, home + suffix);
    }
    for (const QString& path : { PlatformPaths::desktopDirectory(), PlatformPaths::documentsDirectory(),
                                 PlatformPaths::downloadsDirectory(), PlatformPaths::musicDirectory(),
                                 PlatformPaths::picturesDirectory(), PlatformPaths::videosDirectory() }) {
        addUnique(paths, userFolder(path));
    }
    return paths;
}

FolderSafetyDecision FolderSafetyRules::decision(const std::optional<QString>& path)
{
    if (!path) {
        return FolderSafetyDecision::allowed;
    }
    const std::optional<QString> normalized = FolderPaths::normalized(*path);
    if (!normalized) {
        return FolderSafetyDecision::allowed;
    }
    // Blocking is tested before warning: a documents folder set to the home itself stands in both
    // lists and must be blocked.
    if (contains(blockedFolderPaths(), *normalized)) {
        return FolderSafetyDecision::block;
    }
    if (contains(warnFolderPaths(), *normalized)) {
        return FolderSafetyDecision::warn;
    }
    // Components with the root first: "/Volumes/Disk" is "/", "Volumes", "Disk".
    QStringList components = normalized->split(u'/', Qt::SkipEmptyParts);
    components.prepend(u"/"_s);
    const QString login = loginName();
    // The size is tested before the components are indexed, and it must match exactly:
    // "/run/media/ann/Disk" gives five parts and warns for the login ann, while "/mnt/disk/Stems"
    // gives four and is allowed.
    const bool volumeRoot = (components.size() == 3 && (components[1] == u"Volumes" || components[1] == u"mnt"))
        || (components.size() == 4 && components[1] == u"media" && components[2] == login)
        || (components.size() == 5 && components[1] == u"run" && components[2] == u"media" && components[3] == login);
    return volumeRoot ? FolderSafetyDecision::warn : FolderSafetyDecision::allowed;
}

} // namespace cvl
