/*
 * Answers who the application is and where its parts lie. The entries come from constants
 * generated for the build, while the folders are all derived from the executable's directory, so
 * replacing that one directory moves the whole layout. Both sources can be overridden through a
 * single mutex-guarded record, which is consulted afresh on each call because nothing is cached
 * here. The paths are composed as text; only the build-tree marker is looked up on disk.
 */
#include "support/settings/BundleInfo.h"

#include "BundleInfoConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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
        // The returned copy is made before the lock is released, so a concurrent
        // setEntriesOverride cannot change the strings halfway through.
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

QString BundleInfo::buildTreeMarkerName()
{
    return QString::fromUtf16(generated::kBuildTreeMarkerName);
}

bool BundleInfo::isInstalled()
{
    return !QFileInfo(prefixPath() + u"/"_s + buildTreeMarkerName()).isFile();
}

QString BundleInfo::prefixPath()
{
    // cleanPath folds the ".." as text without asking the disk: "/opt/app/bin" gives "/opt/app",
    // even where bin is a symbolic link to somewhere else.
    return QDir::cleanPath(executableDirectory() + u"/.."_s);
}

QString BundleInfo::bundlePath()
{
    return helpersPath();
}

QString BundleInfo::helpersPath()
{
    return prefixPath() + u"/libexec/corvalune"_s;
}

QString BundleInfo::programsPath()
{
    return helpersPath();
}

QString BundleInfo::resourcesPath()
{
    return prefixPath() + u"/share/corvalune"_s;
}

QString BundleInfo::architecture()
{
    return normalizedArchitecture(QSysInfo::buildCpuArchitecture());
}

QString BundleInfo::normalizedArchitecture(const QString& name)
{
    // Only the comparison uses the trimmed lower-case form: " AMD64 " gives "x86_64", but an
    // unmatched " RISCV64 " comes back exactly as passed, spaces and capitals included.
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
