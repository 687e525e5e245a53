/*
 * Works out the per-user folders from environment variables, the user-dirs.dirs file and a home
 * folder that can be overridden. The application's own folders go through xdgBase, and the user's
 * folders go through userDirectory, which prefers the configured entry and falls back to a name
 * below home. Both end in homeDirectory, so the override reaches them together. The override is
 * the only state kept, behind its own mutex; the rest is read again on each call.
 */
#include "support/settings/PlatformPaths.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>

namespace cvl {

using namespace Qt::StringLiterals;

namespace {

QMutex& overrideMutex()
{
    static QMutex mutex;
    return mutex;
}

std::optional<QString>& overrideValue()
{
    static std::optional<QString> value;
    return value;
}

// An XDG base folder: the variable when it holds an absolute path (the XDG rules say relative
// values are to be ignored), else the default below home.
QString xdgBase(const char* variable, const QString& defaultBelowHome)
{
    // With an override of "/tmp/h", ".config" gives "/tmp/h/.config" whatever XDG_CONFIG_HOME
    // says. homeOverride takes the non-recursive override mutex, so callers must not already hold
    // it.
    if (!PlatformPaths::homeOverride()) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
            return QDir::cleanPath(value);
        }
    }
    return QDir::cleanPath(PlatformPaths::homeDirectory() + u'/' + defaultBelowHome);
}

QString configHome()
{
    return xdgBase("XDG_CONFIG_HOME", u".config"_s);
}

// The quoted value of a user-dirs.dirs line, with the shell escapes xdg-user-dirs writes undone.
std::optional<QString> unquote(QStringView raw)
{
    if (!raw.startsWith(u'"')) {
        // An unquoted value is taken whole, with backslashes left as they are.
        return raw.trimmed().toString();
    }
    QString value;
    for (qsizetype i = 1; i < raw.size(); ++i) {
        const QChar c = raw[i];
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value. Whatever follows the closing quote is ignored.
        if (c == u'\\' && i + 1 < raw.size()) {
            value += raw[++i];
        } else if (c == u'"') {
            return value;
        } else {
            value += c;
        }
    }
    return std::nullopt; // unterminated
}

// Reads one entry (for example "XDG_MUSIC_DIR") of user-dirs.dirs. Only "$HOME/..." and absolute
// paths are valid there; anything else is treated as not set.
std::optional<QString> userDirFromFile(const QString& name)
{
    QFile file(configHome() + u"/user-dirs.dirs"_s);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    std::optional<QString> found;
    QTextStream stream(&file);
    // Including the "=" keeps a longer name such as XDG_MUSIC_DIR_OLD from matching XDG_MUSIC_DIR.
    const QString prefix = name + u'=';
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith(u'#') || !line.startsWith(prefix)) {
            continue;
        }
        const std::optional<QString> value = unquote(QStringView(line).mid(prefix.size()));
        if (!value) {
            // A malformed line is skipped without clearing found, so an earlier valid line for the
            // same name stays in force.
            continue;
        }
        if (*value == u"$HOME"_s || value->startsWith(u"$HOME/"_s)) {
            // mid(5) drops "$HOME" and keeps the slash: with home "/home/u", "$HOME/Musik" becomes
            // "/home/u/Musik", and a bare "$HOME" becomes the home folder itself. "$HOMEWORK/x"
            // fails both tests above.
            found = QDir::cleanPath(PlatformPaths::homeDirectory() + value->mid(5));
        } else if (QDir::isAbsolutePath(*value)) {
            found = QDir::cleanPath(*value);
        }
        // Like the shell that sources the file, a later line wins.
    }
    return found;
}

QString userDirectory(const QString& xdgName, const QString& fallbackName)
{
    if (const std::optional<QString> configured = userDirFromFile(xdgName)) {
        return *configured;
    }
    return QDir::cleanPath(PlatformPaths::homeDirectory() + u'/' + fallbackName);
}

} // namespace

QString PlatformPaths::appFolderName()
{
    return u"Corvalune"_s;
}

QString PlatformPaths::homeDirectory()
{
    if (const std::optional<QString> home = homeOverride()) {
        return QDir::cleanPath(*home);
    }
    const QString home = qEnvironmentVariable("HOME");
    // HOME takes precedence; Qt's own answer serves only when the variable is unset or empty.
    return QDir::cleanPath(home.isEmpty() ? QDir::homePath() : home);
}

QString PlatformPaths::applicationSupportDirectory()
{
    return xdgBase("XDG_DATA_HOME", u".local/share"_s) + u'/' + appFolderName();
}

QString PlatformPaths::logsDirectory()
{
    return xdgBase("XDG_STATE_HOME", u".local/state"_s) + u'/' + appFolderName() + u"/logs"_s;
}

QString PlatformPaths::cachesDirectory()
{
    return xdgBase("XDG_CACHE_HOME", u".cache"_s) + u'/' + appFolderName();
}

QString PlatformPaths::preferencesFilePath()
{
    return configHome() + u'/' + appFolderName() + u"/preferences.json"_s;
}

QString PlatformPaths::musicDirectory()
{
    return userDirectory(u"XDG_MUSIC_DIR"_s, u"Music"_s);
}

QString PlatformPaths::desktopDirectory()
{
    return userDirectory(u"XDG_DESKTOP_DIR"_s, u"Desktop"_s);
}

QString PlatformPaths::documentsDirectory()
{
    return userDirectory(u"XDG_DOCUMENTS_DIR"_s, u"Documents"_s);
}

QString PlatformPaths::downloadsDirectory()
{
    return userDirectory(u"XDG_DOWNLOAD_DIR"_s, u"Downloads"_s);
}

QString PlatformPaths::picturesDirectory()
{
    return userDirectory(u"XDG_PICTURES_DIR"_s, u"Pictures"_s);
}

QString PlatformPaths::videosDirectory()
{
    return userDirectory(u"XDG_VIDEOS_DIR"_s, u"Videos"_s);
}

QString PlatformPaths::tempDirectory()
{
    const QString configured = qEnvironmentVariable("TMPDIR");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) {
        return QDir::cleanPath(configured);
    }
    return u"/tmp"_s;
}

void PlatformPaths::setHomeOverride(std::optional<QString> home)
{
    QMutexLocker lock(&overrideMutex());
    overrideValue() = std::move(home);
}

std::optional<QString> PlatformPaths::homeOverride()
{
    QMutexLocker lock(&overrideMutex());
    // Hands out a copy made under the lock, so callers can go on using it while another thread
    // changes the override.
    return overrideValue();
}

} // namespace cvl
