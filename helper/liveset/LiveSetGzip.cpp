#include "helper/liveset/LiveSetGzip.h"

#include "helper/liveset/LiveSetError.h"

#include <zlib.h>

#include <limits>

namespace cvl::helper {

namespace {

constexpr int gzipWindowBits = 15 + 16;

} // namespace

QByteArray liveSetGzip(const QByteArray& data)
{
    z_stream stream {};
    // The fastest level: a set's XML is so repetitive that it still shrinks about twentyfold, and the
    // default level spent more time compressing than everything else a build does.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, gzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw LiveSetError(LiveSetError::Kind::unwritable, QStringLiteral("The compressor could not start."));
    }
    QByteArray out;
    out.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto written = static_cast<qsizetype>(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw LiveSetError(LiveSetError::Kind::unwritable, QStringLiteral("The Live set could not be compressed."));
    }
    out.resize(written);
    return out;
}

bool isGzip(const QByteArray& data)
{
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f
        && static_cast<unsigned char>(data[1]) == 0x8b;
}

QByteArray liveSetGunzip(const QByteArray& data, qint64 limit)
{
    if (data.size() > std::numeric_limits<uInt>::max()) {
        throw LiveSetError(LiveSetError::Kind::unreadable, QStringLiteral("The Live set is too large to read."));
    }
    z_stream stream {};
    if (inflateInit2(&stream, gzipWindowBits) != Z_OK) {
        throw LiveSetError(LiveSetError::Kind::unreadable, QStringLiteral("The decompressor could not start."));
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    QByteArray out;
    char buffer[64 * 1024];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof(buffer);
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, static_cast<qsizetype>(sizeof(buffer) - stream.avail_out));
        if (out.size() > limit) {
            inflateEnd(&stream);
            throw LiveSetError(LiveSetError::Kind::unreadable, QStringLiteral("The Live set is too large to read."));
        }
        if (result == Z_BUF_ERROR && stream.avail_in == 0) {
            break; // input ended before the stream did
        }
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw LiveSetError(LiveSetError::Kind::unreadable,
            QStringLiteral("The Live set is damaged: its compressed data is cut short or corrupt."));
    }
    return out;
}

} // namespace cvl::helper
