/*
 * Checks a helper bundle against a text seal that lists an identifier and the SHA-256 of each
 * sealed file, and can write such a seal. `verify` hashes each listed file, directly or through a
 * `SealDigestCache`, which reuses a stored digest while the file's version key stays the same. The
 * cache loads its file on construction, gathers the entries used during the run and writes them
 * back when `verify` calls `save` after a full success.
 */
#include "platform/linux/HelperCodeSeal.h"

#include "support/files/AtomicFile.h"
#include "support/settings/PlatformPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvl {

using namespace Qt::StringLiterals;

namespace {

// A change time this close to the hashing is not trusted to tell a later change apart.
constexpr std::time_t kSettledSeconds = 2;
// Far more than a bundle's few sealed files take.
constexpr qint64 kMostCacheBytes = 64 * 1024;

// What tells one version of a file from every other: device, inode, size, modification and change
// times to the nanosecond.
QByteArray versionKey(const struct stat& status)
{
    // Seven numbers with six spaces between them; `load` counts on this shape, so a field added
    // here needs its space count changed as well.
    return QByteArray::number(static_cast<qulonglong>(status.st_dev)) + ' '
        + QByteArray::number(static_cast<qulonglong>(status.st_ino)) + ' '
        + QByteArray::number(static_cast<qlonglong>(status.st_size)) + ' '
        + QByteArray::number(static_cast<qlonglong>(status.st_mtim.tv_sec)) + ' '
        + QByteArray::number(static_cast<qlonglong>(status.st_mtim.tv_nsec)) + ' '
        + QByteArray::number(static_cast<qlonglong>(status.st_ctim.tv_sec)) + ' '
        + QByteArray::number(static_cast<qlonglong>(status.st_ctim.tv_nsec));
}

// Lower case only, as `toHex` writes it.
bool isHexDigest(const QByteArray& text)
{
    return text.size() == 64 && std::all_of(text.cbegin(), text.cend(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// Reads from the descriptor's current position and leaves it open, because `digest` still has to
// examine the same file afterwards and closes it itself.
std::optional<QString> hashOpenFile(int descriptor)
{
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        return std::nullopt;
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

// An empty `now` falls back to the system clock. Loading here lets the first `digest` already be
// answered from the file.
SealDigestCache::SealDigestCache(QString filePath, Clock now)
    : m_filePath(std::move(filePath))
    , m_now(now ? std::move(now) : Clock([] { return std::time(nullptr); }))
{
    load();
}

QString SealDigestCache::defaultFilePath()
{
    return PlatformPaths::cachesDirectory() + u"/helper-seal-digests"_s;
}

// Each refusal leaves the stored entries empty, which costs only fresh hashing.
void SealDigestCache::load()
{
    if (m_filePath.isEmpty()) {
        return;
    }
    // Only a file of the user's own that nobody else may write stands in for hashing.
    struct stat status {};
    const QByteArray nativePath = QFile::encodeName(m_filePath);
    // `lstat` does not follow a symbolic link, so a link in place of the file fails the
    // regular-file test.
    if (::lstat(nativePath.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()
        || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return;
    }
    // Asking for one byte beyond the limit lets the check below tell a file of exactly 65536
    // bytes, which is accepted, from a longer one.
    const files::FileContent content = files::readWholeFile(m_filePath, kMostCacheBytes + 1);
    if (content.status != files::FileContent::Status::read || content.bytes.size() > kMostCacheBytes) {
        return;
    }
    // One line a file: the seven numbers of its version key, then its digest.
    for (const QByteArray& line : content.bytes.split('\n')) {
        // The last space separates key from digest, so a good line has six spaces in the key and
        // one more, seven in all. A malformed line is skipped by itself, as is the empty piece
        // after the final newline.
        const qsizetype split = line.lastIndexOf(' ');
        if (split <= 0 || line.count(' ') != 7 || !isHexDigest(line.mid(split + 1))) {
            continue;
        }
        m_stored.insert(line.left(split), QString::fromLatin1(line.mid(split + 1)));
    }
}

// The file is opened first and then examined through its descriptor, so the key and the hash
// concern the same file even if the path is replaced meanwhile. Nothing is returned for a file
// that cannot be opened or is not a regular one.
std::optional<QString> SealDigestCache::digest(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    struct stat before {};
    if (::fstat(descriptor, &before) != 0 || !S_ISREG(before.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    const QByteArray key = versionKey(before);
    // A hit is copied to the used entries so that `save` keeps it; it does not count as hashed.
    if (const auto stored = m_stored.constFind(key); stored != m_stored.cend()) {
        ::close(descriptor);
        m_used.insert(key, *stored);
        return *stored;
    }
    const std::optional<QString> digest = hashOpenFile(descriptor);
    // Counts attempts, failed ones included.
    ++m_filesHashed;
    struct stat after {};
    const bool unchanged = ::fstat(descriptor, &after) == 0 && versionKey(after) == key;
    ::close(descriptor);
    // Kept only for a file that did not change while it was read and whose change time is
    // settled: a change now would show as a later time.
    if (digest && unchanged && after.st_ctim.tv_sec + kSettledSeconds < m_now()) {
        m_used.insert(key, *digest);
    }
    return digest;
}

void SealDigestCache::save()
{
    // When no file was hashed, each digest came from the stored entries and there is nothing new
    // to write.
    if (m_filePath.isEmpty() || m_filesHashed == 0 || m_used.isEmpty()) {
        return;
    }
    QByteArray text;
    // Only entries used in this run are written, so keys of replaced file versions drop out.
    for (auto it = m_used.cbegin(); it != m_used.cend(); ++it) {
        text += it.key() + ' ' + it.value().toLatin1() + '\n';
    }
    // A failed write is ignored, since the next run then just hashes again. Mode 0600 meets the
    // permission check in `load`.
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    (void)files::writeAtomically(m_filePath, text, 0600);
}

QString HelperCodeSeal::sealRelativePath()
{
    return u"_CodeSignature/CodeDigest"_s;
}

QString HelperCodeSeal::helperIdentifier()
{
    return u"com.corvaluneapp.Corvalune.engine"_s;
}

std::optional<QString> HelperCodeSeal::fileDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        return std::nullopt;
    }
    return QString::fromLatin1(hash.result().toHex());
}

QByteArray HelperCodeSeal::makeSeal(
    const QString& bundlePath, const QString& identifier, const QStringList& relativePaths)
{
    QByteArray out = "identifier " + identifier.toUtf8() + '\n';
    for (const QString& relative : relativePaths) {
        const auto digest = fileDigest(QDir(bundlePath).filePath(relative));
        // An unreadable file gets an empty digest, leaving two spaces in a row; `verify` then
        // finds a space at position 0 and refuses the seal.
        out += "sha256 " + digest.value_or(QString()).toLatin1() + ' ' + relative.toUtf8() + '\n';
    }
    return out;
}

// Nothing returned means the seal holds; a text is the reason it does not. The first failure ends
// the check.
std::optional<QString> HelperCodeSeal::verify(const QString& bundlePath, const QString& identifier,
    const QString& executableRelativePath, SealDigestCache* cache)
{
    const QDir bundle(bundlePath);
    QFile sealFile(bundle.filePath(sealRelativePath()));
    if (!sealFile.open(QIODevice::ReadOnly)) {
        return u"code object is not signed at all"_s;
    }
    const QList<QByteArray> lines = sealFile.readAll().split('\n');
    std::optional<QString> sealedIdentifier;
    bool executableSealed = false;
    bool anySealed = false;
    for (const QByteArray& rawLine : lines) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (line.startsWith("identifier ")) {
            sealedIdentifier = QString::fromUtf8(line.mid(11)).trimmed();
            continue;
        }
        if (!line.startsWith("sha256 ")) {
            // An unknown line fails the whole seal instead of being skipped.
            return u"invalid or unsupported format for signature"_s;
        }
        const QByteArray rest = line.mid(7);
        // Splitting at the first space keeps paths that contain spaces whole.
        const qsizetype space = rest.indexOf(' ');
        if (space <= 0) {
            return u"invalid or unsupported format for signature"_s;
        }
        const QString digest = QString::fromLatin1(rest.left(space)).toLower();
        // Cleaning comes before the check so that inner steps count: "a/../../x" becomes "../x"
        // and is refused, while "a/../b" becomes "b".
        const QString relative = QDir::cleanPath(QString::fromUtf8(rest.mid(space + 1)));
        if (relative.startsWith(u'/') || relative == u".."_s || relative.startsWith(u"../"_s)) {
            return u"invalid or unsupported format for signature"_s;
        }
        const QString sealed = bundle.filePath(relative);
        const auto actual = cache != nullptr ? cache->digest(sealed) : fileDigest(sealed);
        if (!actual || *actual != digest) {
            return u"a sealed resource is missing or invalid"_s;
        }
        anySealed = true;
        // Both sides are cleaned, so "./bin/tool" matches "bin/tool".
        if (relative == QDir::cleanPath(executableRelativePath)) {
            executableSealed = true;
        }
    }
    // Tested after the loop because the identifier line may stand anywhere; if there are several,
    // the last one counts.
    if (!sealedIdentifier || *sealedIdentifier != identifier) {
        return u"the code does not satisfy its designated requirement"_s;
    }
    if (!anySealed || !executableSealed) {
        return u"the main executable is not sealed"_s;
    }
    if (cache != nullptr) {
        cache->save();
    }
    return std::nullopt;
}

} // namespace cvl
