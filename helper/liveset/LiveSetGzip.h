// The .als container: one gzip member holding the XML.
#pragma once

#include <QByteArray>

namespace cvl::helper {

// A single gzip member as zlib writes it: no file name, MTIME 0.
QByteArray liveSetGzip(const QByteArray& data);

// True when the bytes start with the gzip magic.
bool isGzip(const QByteArray& data);

// The content of a gzip stream. LiveSetError (unreadable) when the stream is damaged or cut short, or
// when it would grow past `limit` bytes.
QByteArray liveSetGunzip(const QByteArray& data, qint64 limit);

} // namespace cvl::helper
