/*
 * Turns a path into a byte record that can be stored and later checked against whatever is then at
 * that path, and counts the open access scopes of each path. createBookmark writes the canonical
 * path and the item's identity from identityOf; resolveBookmark reads the same fields back in the
 * same order, takes the identity afresh and compares the two. Both report failure by throwing
 * BookmarkError, while startAccessing answers false. The scope counts are shared between callers
 * and touched only under m_mutex.
 */
#include "platform/linux/LinuxBookmarkBackend.h"

#include "support/log/Logger.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl {

namespace {

constexpr quint32 kMagic = 0x43564c42; // "CVLB"
// resolveBookmark accepts this number alone, so changing the fields or their order means raising
// it, and records already stored are then refused.
constexpr quint16 kVersion = 1;

const Logger& bookmarkLog()
{
    static const Logger log(u"Bookmarks"_s);
    return log;
}

// "/music/demo" gives "demo"; a path ending in a slash has an empty last part, so the whole path
// is shown instead.
QString itemName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = slash < 0 ? path : path.mid(slash + 1);
    return name.isEmpty() ? path : name;
}

[[noreturn]] void throwOpenError(const QString& path, int error)
{
    // ENOTDIR means that a parent in the path is a plain file, so the item cannot exist either.
    if (error == ENOENT || error == ENOTDIR) {
        throw BookmarkError(u"The file \u201C%1\u201D couldn\u2019t be opened because there is no such file."_s
                                .arg(itemName(path)));
    }
    throw BookmarkError(u"The file \u201C%1\u201D couldn\u2019t be opened: %2."_s.arg(itemName(path), qt_error_string(error)));
}

// Device and inode name an item only while it exists: a folder deleted and made again may get the
// same inode number. The birth time, where the file system keeps one, tells those apart.
struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 birthSeconds = 0;
    quint32 birthNanoseconds = 0;
    bool hasBirthTime = false;

    [[nodiscard]] bool sameItem(const Identity& other) const
    {
        if (device != other.device || inode != other.inode) {
            return false;
        }
        // Birth times decide only when both sides have one; otherwise equal device and inode
        // numbers are enough.
        if (hasBirthTime && other.hasBirthTime) {
            return birthSeconds == other.birthSeconds && birthNanoseconds == other.birthNanoseconds;
        }
        return true;
    }
};

// The identity of the item at `path`, following symbolic links; throws when there is none.
Identity identityOf(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // A NUL inside the name would end the C string early, and statx would look at another path.
    if (native.isEmpty() || native.contains('\0')) {
        throwOpenError(path, ENOENT);
    }
    struct statx info {};
    if (::statx(AT_FDCWD, native.constData(), 0, STATX_INO | STATX_BTIME, &info) != 0) {
        throwOpenError(path, errno);
    }
    Identity identity;
    // Major number in the high half, minor in the low: device 8:1 becomes 0x800000001.
    identity.device = (static_cast<quint64>(info.stx_dev_major) << 32) | info.stx_dev_minor;
    identity.inode = info.stx_ino;
    // Asking for the birth time does not ensure it; the mask says whether it was filled in.
    if ((info.stx_mask & STATX_BTIME) != 0) {
        identity.hasBirthTime = true;
        identity.birthSeconds = info.stx_btime.tv_sec;
        identity.birthNanoseconds = info.stx_btime.tv_nsec;
    }
    return identity;
}

std::atomic<BookmarkBackend*> g_sharedOverride { nullptr };

} // namespace

BookmarkBackend& BookmarkBackend::shared()
{
    if (BookmarkBackend* override = g_sharedOverride.load()) {
        return *override;
    }
    static LinuxBookmarkBackend backend;
    return backend;
}

// The pointer is not owned: it must stay valid while set, and null brings the built-in backend
// back.
void BookmarkBackend::setShared(BookmarkBackend* backend)
{
    g_sharedOverride.store(backend);
}

QByteArray LinuxBookmarkBackend::createBookmark(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0')) {
        throwOpenError(path, ENOENT);
    }
    char resolved[PATH_MAX];
    // Links are resolved here, so the record names the target, and pointing the link elsewhere
    // later does not affect it.
    if (::realpath(native.constData(), resolved) == nullptr) {
        throwOpenError(path, errno);
    }
    const QString canonical = QFile::decodeName(resolved);
    const Identity identity = identityOf(canonical);

    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // A fixed stream version keeps the encoding the same under newer Qt releases; the reader must
    // set the same one.
    out.setVersion(QDataStream::Qt_6_4);
    out << kMagic << kVersion << canonical << identity.device << identity.inode << identity.hasBirthTime
        << identity.birthSeconds << identity.birthNanoseconds;
    return data;
}

BookmarkResolution LinuxBookmarkBackend::resolveBookmark(const QByteArray& data)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint16 version = 0;
    QString path;
    Identity recorded;
    in >> magic >> version >> path >> recorded.device >> recorded.inode >> recorded.hasBirthTime
        >> recorded.birthSeconds >> recorded.birthNanoseconds;
    // Short data shows in the stream status, surplus bytes in atEnd; both are refused.
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion || !in.atEnd() || path.isEmpty()) {
        throw BookmarkError(u"The bookmark data isn\u2019t in the correct format."_s);
    }
    const Identity now = identityOf(path);
    return { path, !now.sameItem(recorded) };
}

bool LinuxBookmarkBackend::startAccessing(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0') || ::access(native.constData(), R_OK) != 0) {
        return false;
    }
    QMutexLocker lock(&m_mutex);
    ++m_active[path];
    return true;
}

void LinuxBookmarkBackend::stopAccessing(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_active.find(path);
    if (it == m_active.end()) {
        // Released before logging, so that other threads do not wait on the logger.
        lock.unlock();
        bookmarkLog().fault(u"[bookmarks] stopAccessing without a matching start"_s);
        return;
    }
    // Entries at zero are removed, so a stored count is at least 1. After two starts, two stops go
    // 2, 1, erased, and a third is logged.
    if (--it.value() == 0) {
        m_active.erase(it);
    }
}

int LinuxBookmarkBackend::activeAccessCount(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    return m_active.value(path, 0);
}

int LinuxBookmarkBackend::totalActiveAccessCount() const
{
    QMutexLocker lock(&m_mutex);
    int total = 0;
    for (const int count : m_active) {
        total += count;
    }
    return total;
}

} // namespace cvl
