/*
 * Asks the kernel whether this process may use a path and, if so, answers with a fresh random
 * token. No token is recorded here, and the answer holds only for the moment of the call.
 */
#include "platform/linux/FolderAccessTokenIssuer.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <array>

#include <unistd.h>

namespace cvl {

QString FolderAccessTokenIssuer::readAccess()
{
    return QStringLiteral("read");
}

QString FolderAccessTokenIssuer::readWriteAccess()
{
    return QStringLiteral("read-write");
}

std::optional<QString> FolderAccessTokenIssuer::issueFile(const QString& access, const QString& path)
{
    int mode = 0;
    if (access == readAccess()) {
        mode = R_OK;
    } else if (access == readWriteAccess()) {
        mode = R_OK | W_OK;
    } else {
        return std::nullopt;
    }
    const QByteArray nativePath = path.toUtf8();
    // A path with an inner NUL would be checked for a shorter path than the one asked for.
    if (nativePath.isEmpty() || nativePath.contains('\0') || ::access(nativePath.constData(), mode) != 0) {
        return std::nullopt;
    }
    std::array<quint32, 8> random {};
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    // Eight 32-bit words are 32 bytes, which become 64 hex digits.
    const QByteArray bytes(reinterpret_cast<const char*>(random.data()), sizeof(random));
    return QString::fromLatin1(bytes.toHex());
}

} // namespace cvl
