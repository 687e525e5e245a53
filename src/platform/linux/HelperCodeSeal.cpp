#include "platform/linux/HelperCodeSeal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>

namespace cvl {

using namespace Qt::StringLiterals;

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
        out += "sha256 " + digest.value_or(QString()).toLatin1() + ' ' + relative.toUtf8() + '\n';
    }
    return out;
}

std::optional<QString> HelperCodeSeal::verify(
    const QString& bundlePath, const QString& identifier, const QString& executableRelativePath)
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
            return u"invalid or unsupported format for signature"_s;
        }
        const QByteArray rest = line.mid(7);
        const qsizetype space = rest.indexOf(' ');
        if (space <= 0) {
            return u"invalid or unsupported format for signature"_s;
        }
        const QString digest = QString::fromLatin1(rest.left(space)).toLower();
        const QString relative = QDir::cleanPath(QString::fromUtf8(rest.mid(space + 1)));
        if (relative.startsWith(u'/') || relative == u".."_s || relative.startsWith(u"../"_s)) {
            return u"invalid or unsupported format for signature"_s;
        }
        const auto actual = fileDigest(bundle.filePath(relative));
        if (!actual || *actual != digest) {
            return u"a sealed resource is missing or invalid"_s;
        }
        anySealed = true;
        if (relative == QDir::cleanPath(executableRelativePath)) {
            executableSealed = true;
        }
    }
    if (!sealedIdentifier || *sealedIdentifier != identifier) {
        return u"the code does not satisfy its designated requirement"_s;
    }
    if (!anySealed || !executableSealed) {
        return u"the main executable is not sealed"_s;
    }
    return std::nullopt;
}

} // namespace cvl
