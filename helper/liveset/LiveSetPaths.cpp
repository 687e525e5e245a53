/*
 * Turns a path into the hex text of its UTF-16LE units and back. Writing takes any string as it
 * is, while reading filters in stages (digits, whole units, characters, absolute form) and returns
 * an empty string at the first that fails.
 */
#include "helper/liveset/LiveSetPaths.h"

#include <QByteArray>

#include <algorithm>

namespace cvl::helper {

QString live10PathData(const QString& path)
{
    QByteArray utf16;
    // The null is encoded like any other unit: "C:" becomes 43003A000000.
    for (const QChar c : path + QChar(0)) {
        utf16.append(static_cast<char>(c.unicode() & 0xff));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    return QString::fromLatin1(utf16.toHex().toUpper());
}

QString live10PathFromData(const QString& data)
{
    // No path is longer than Windows' 32767 UTF-16 units; anything longer is not one.
    constexpr qsizetype longestPath = 32767;
    QByteArray hex;
    hex.reserve(std::min<qsizetype>(data.size(), (longestPath + 1) * 4));
    for (const QChar c : data) {
        if (c.isSpace()) {
            continue;
        }
        const bool digit = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        // Four digits make a unit, so the cap is 32768 units with the null, or 131072 digits;
        // longer data is dropped before it is decoded.
        if (!digit || hex.size() >= (longestPath + 1) * 4) {
            return {};
        }
        hex.append(static_cast<char>(c.unicode()));
    }
    if (hex.isEmpty() || hex.size() % 4 != 0) {
        return {};
    }
    const QByteArray bytes = QByteArray::fromHex(hex);
    QString path;
    path.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        // Low byte first: 43 00 is 0x0043, "C". The unsigned casts keep bytes from 0x80 up from
        // sign-extending into the other half.
        const char16_t unit = static_cast<char16_t>(
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (unit == 0) {
            break;
        }
        path.append(QChar(unit));
    }
    // A path has no control characters and no half of a surrogate pair.
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return {};
        }
        if (c.isHighSurrogate() && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return {};
        }
    }
    // Done before the checks below, so that they need to know only one separator.
    path.replace(u'\\', u'/');
    const bool posix = path.startsWith(u'/');
    // "C:/x.wav" passes and "C:x.wav" does not, being relative to the drive's current directory.
    const bool drive = path.size() >= 3 && path.at(0).isLetter() && path.at(0).unicode() < 0x80
        && path.at(1) == u':' && path.at(2) == u'/';
    return posix || drive ? path : QString();
}

} // namespace cvl::helper
