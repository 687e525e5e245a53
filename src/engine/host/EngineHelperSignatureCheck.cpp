/*
 * Holds back the launch of a bundled helper until its files have been verified against the seal,
 * and remembers the builds that passed. validateIfNeeded sorts out targets that need no check,
 * finds the sealed folder, builds a key and looks it up before it hands validate to a pool thread.
 * The set of passed keys is touched only outside that job. A failed check throws and stores
 * nothing, so the next call checks again.
 */
#include "engine/host/EngineHelperSignatureCheck.h"

#include "engine/host/EngineProcessError.h"

#include "platform/linux/HelperCodeSeal.h"

#include "support/settings/BundleInfo.h"

#include "support/async/RunDetached.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <tuple>

using namespace Qt::StringLiterals;

// Orders by paths, then time in milliseconds, then size; a missing time sorts before any present
// one. All four fields must take part, or the set would take a changed executable for one already
// validated.
bool HelperSignatureValidationCacheKey::operator<(const HelperSignatureValidationCacheKey& other) const
{
    auto date = [](const std::optional<QDateTime>& d) {
        return d ? std::optional<qint64>(d->toMSecsSinceEpoch()) : std::nullopt;
    };
    return std::tie(bundlePath, executablePath) < std::tie(other.bundlePath, other.executablePath)
        || (std::tie(bundlePath, executablePath) == std::tie(other.bundlePath, other.executablePath)
            && std::make_pair(date(executableModificationDate), executableFileSize)
                < std::make_pair(date(other.executableModificationDate), other.executableFileSize));
}

// The parent folder must equal the helper folder, so a program in a subfolder of it yields none.
// Cleaning both paths keeps a trailing slash or a ".." from spoiling the comparison.
std::optional<QString> EngineHelperSignatureCheck::enclosingAppBundle(const QString& executable)
{
    const QString helpers = QDir::cleanPath(cvl::BundleInfo::helpersPath());
    if (QDir::cleanPath(QFileInfo(executable).path()) == helpers) {
        return helpers;
    }
    return std::nullopt;
}

// For a missing file the time and size stay empty.
HelperSignatureValidationCacheKey EngineHelperSignatureCheck::cacheKey(const QString& bundle, const QString& executable)
{
    HelperSignatureValidationCacheKey key { QDir::cleanPath(bundle), QDir::cleanPath(executable), std::nullopt,
        std::nullopt };
    const QFileInfo info(executable);
    if (info.exists()) {
        key.executableModificationDate = info.lastModified().toUTC();
        key.executableFileSize = info.size();
    }
    return key;
}

QCoro::Task<> EngineHelperSignatureCheck::validateIfNeeded(EngineLaunchTarget target)
{
    using Target = EngineLaunchTarget;
    if (target.kind != Target::Kind::executable || target.source != EngineLaunchSource::bundled) {
        co_return;
    }
    const QString executable = target.url;
    const auto bundle = enclosingAppBundle(executable);
    if (!bundle) {
        throw EngineProcessError::helperSignatureInvalid(u"embedded helper bundle could not be resolved"_s);
    }
    // Taken before the check: if the file is replaced while it runs, the stored key describes the
    // old file and the next call validates again.
    const HelperSignatureValidationCacheKey key = cacheKey(*bundle, executable);
    if (m_validated.contains(key)) {
        co_return;
    }
    // The object may be destroyed during the await, which turns this pointer null. The job holds
    // copies of both paths and calls a static function, so it never needs the object.
    QPointer<EngineHelperSignatureCheck> self(this);
    auto check = [bundle = *bundle, executable] { validate(bundle, executable); };
    co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(check));
    if (self) {
        m_validated.insert(key);
    }
}

void EngineHelperSignatureCheck::validate(const QString& bundle, const QString& executable)
{
    // The seal check gets the program's path relative to the folder, for example CorvaluneEngine.
    // A returned problem text becomes the detail of the thrown error.
    const QString relative = QDir(bundle).relativeFilePath(executable);
    // Each launch still compares every sealed file's digest with the seal; an unchanged file's
    // digest comes from the digests kept since it was last read (SealDigestCache).
    cvl::SealDigestCache digests(cvl::SealDigestCache::defaultFilePath());
    if (auto problem = cvl::HelperCodeSeal::verify(bundle, cvl::HelperCodeSeal::helperIdentifier(), relative, &digests)) {
        throw EngineProcessError::helperSignatureInvalid(*problem);
    }
}
