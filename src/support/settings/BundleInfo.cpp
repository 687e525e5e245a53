#include "support/settings/BundleInfo.h"

#include "BundleInfoConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QSysInfo>

namespace cvl {

using namespace Qt::StringLiterals;

namespace {

struct Overrides {
    QMutex mutex;
    std::optional<BundleInfo::Entries> entries;
    std::optional<QString> executableDirectory;
};

Overrides& overrides()
{
    static Overrides instance;
    return instance;
}

} // namespace

BundleInfo::Entries BundleInfo::builtInEntries()
{
    return Entries{
        QString::fromUtf16(generated::kShortVersion).trimmed(),
        QString::fromUtf16(generated::kBuildNumber).trimmed(),
        QString::fromUtf16(generated::kBundleIdentifier),
        QString::fromUtf16(generated::kDisplayName),
        QString::fromUtf16(generated::kMinimumSystemVersion),
        QString::fromUtf16(generated::kUpdateFeedURL).trimmed(),
        QString::fromUtf16(generated::kUpdatePublicKey).trimmed(),
    };
}

BundleInfo::Entries BundleInfo::entries()
{
    {
        QMutexLocker lock(&overrides().mutex);
        if (overrides().entries) {
            return *overrides().entries;
        }
    }
    return builtInEntries();
}

QString BundleInfo::executableDirectory()
{
    {
        QMutexLocker lock(&overrides().mutex);
        if (overrides().executableDirectory) {
            return QDir::cleanPath(*overrides().executableDirectory);
        }
    }
    return QDir::cleanPath(QCoreApplication::applicationDirPath());
}

bool BundleInfo::isInstalled()
{
    return QDir(executableDirectory()).dirName() == u"bin"_s;
}

QString BundleInfo::contentsPath()
{
    return QDir::cleanPath(executableDirectory() + u"/.."_s);
}

QString BundleInfo::bundlePath()
{
    if (isInstalled()) {
        return helpersPath();
    }
    return QDir::cleanPath(executableDirectory() + u"/../.."_s);
}

QString BundleInfo::helpersPath()
{
    return contentsPath() + (isInstalled() ? u"/libexec/corvalune"_s : u"/Helpers"_s);
}

QString BundleInfo::programsPath()
{
    return isInstalled() ? helpersPath() : executableDirectory();
}

QString BundleInfo::resourcesPath()
{
    return contentsPath() + (isInstalled() ? u"/share/corvalune"_s : u"/Resources"_s);
}

QString BundleInfo::architecture()
{
    return normalizedArchitecture(QSysInfo::buildCpuArchitecture());
}

QString BundleInfo::normalizedArchitecture(const QString& name)
{
    const QString lower = name.trimmed().toLower();
    if (lower == u"arm64"_s || lower == u"aarch64"_s) {
        return u"arm64"_s;
    }
    if (lower == u"x86_64"_s || lower == u"amd64"_s || lower == u"x86-64"_s || lower == u"x64"_s) {
        return u"x86_64"_s;
    }
    return name;
}

void BundleInfo::setEntriesOverride(std::optional<Entries> entries)
{
    QMutexLocker lock(&overrides().mutex);
    overrides().entries = std::move(entries);
}

void BundleInfo::setExecutableDirectoryOverride(std::optional<QString> directory)
{
    QMutexLocker lock(&overrides().mutex);
    overrides().executableDirectory = std::move(directory);
}

} // namespace cvl
