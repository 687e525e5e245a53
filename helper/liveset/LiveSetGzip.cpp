/*
 * Compresses and decompresses the gzip member a Live set is stored in, either in one go or in
 * pieces. The piecewise writer keeps one raw deflate stream and resets it for each piece: text
 * goes in through add(), end() flushes the open piece, and file() joins the chosen pieces between
 * a header and a trailer it builds itself. Each piece carries the CRC and length of its own
 * uncompressed text, so file() can work out the trailer without seeing that text again. Zlib
 * failures are thrown as LiveSetError, unwritable when compressing and unreadable when
 * decompressing.
 */
#include "helper/liveset/LiveSetGzip.h"

#include "helper/liveset/LiveSetError.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace cvl::helper {

namespace {

// 15 is the largest deflate window (32 KiB); adding 16 tells zlib to write or expect the gzip
// wrapper instead of its own.
constexpr int gzipWindowBits = 15 + 16;

} // namespace

struct LiveSetGzipPieces::Piece {
    QByteArray compressed;
    // CRC and byte count are of the uncompressed text, as the gzip trailer needs them, not of
    // `compressed`.
    uLong crc = 0;
    qint64 size = 0;
};

// Wrapped in a struct of its own so that the header can hold the stream without including zlib.h.
struct LiveSetGzipPieces::Stream {
    z_stream z {};
};

LiveSetGzipPieces::LiveSetGzipPieces()
    : stream_(std::make_unique<Stream>())
{
    // Raw deflate (no header of its own) at the fastest level, as liveSetGzip.
    if (deflateInit2(&stream_->z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw LiveSetError(LiveSetError::Kind::unwritable, QStringLiteral("The compressor could not start."));
    }
}

LiveSetGzipPieces::~LiveSetGzipPieces() { deflateEnd(&stream_->z); }

int LiveSetGzipPieces::begin()
{
    // Must come before the reset, which would drop whatever the open piece still has pending
    // inside zlib.
    end();
    // A fresh window: the piece must not refer to bytes that may end up after it.
    deflateReset(&stream_->z);
    pieces_.emplace_back();
    pieces_.back().crc = crc32(0, nullptr, 0);
    open_ = true;
    return static_cast<int>(pieces_.size()) - 1;
}

void LiveSetGzipPieces::add(std::string_view text)
{
    // Text added with no piece open, at the start or after file(), opens one, whose number the
    // caller is not told.
    if (!open_) {
        begin();
    }
    Piece& piece = pieces_.back();
    z_stream& z = stream_->z;
    while (!text.empty()) {
        // zlib counts in 32 bits.
        const auto chunk = static_cast<uInt>(std::min<size_t>(text.size(), 1U << 30));
        piece.crc = crc32(piece.crc, reinterpret_cast<const Bytef*>(text.data()), chunk);
        piece.size += chunk;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = chunk;
        // Runs until the input is taken, not until all output is out: zlib may hold some back,
        // which the next call or the flush in end() collects.
        while (z.avail_in > 0) {
            char buffer[16 * 1024];
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof(buffer);
            if (deflate(&z, Z_NO_FLUSH) == Z_STREAM_ERROR) {
                throw LiveSetError(LiveSetError::Kind::unwritable, QStringLiteral("The Live set could not be compressed."));
            }
            // avail_out is what deflate left unused, so the difference is what it produced,
            // possibly nothing.
            piece.compressed.append(buffer, static_cast<qsizetype>(sizeof(buffer) - z.avail_out));
        }
        text.remove_prefix(chunk);
    }
}

void LiveSetGzipPieces::end()
{
    if (!open_) {
        return;
    }
    open_ = false;
    // A sync flush ends the piece on a byte boundary with a block that is not the last.
    z_stream& z = stream_->z;
    z.next_in = nullptr;
    z.avail_in = 0;
    // A completely filled buffer may mean more output is waiting, so the flush is repeated until a
    // call leaves room to spare.
    do {
        char buffer[16 * 1024];
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof(buffer);
        if (deflate(&z, Z_SYNC_FLUSH) == Z_STREAM_ERROR) {
            throw LiveSetError(LiveSetError::Kind::unwritable, QStringLiteral("The Live set could not be compressed."));
        }
        pieces_.back().compressed.append(buffer, static_cast<qsizetype>(sizeof(buffer) - z.avail_out));
    } while (z.avail_out == 0);
}

// Pieces left out of `order` are left out of the file, and a number that was never handed out
// makes at() throw std::out_of_range. The pieces stay stored, so another order can be asked for
// later.
QByteArray LiveSetGzipPieces::file(std::span<const int> order)
{
    end();
    // The header zlib writes at its fastest level: no name, no time, XFL 4, made on Unix.
    static const char header[] = { '\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 4, 3 };
    // An empty last block with fixed codes ends the stream after the last piece's sync flush.
    static const char lastBlock[] = { 3, 0 };
    // The 8 is the trailer: four bytes of CRC and four of length. With no pieces the result is a
    // valid empty member of 10 + 2 + 8 = 20 bytes.
    qsizetype total = sizeof(header) + sizeof(lastBlock) + 8;
    for (const int index : order) {
        total += pieces_.at(static_cast<size_t>(index)).compressed.size();
    }
    QByteArray out;
    out.reserve(total);
    out.append(header, sizeof(header));
    uLong crc = crc32(0, nullptr, 0);
    qint64 size = 0;
    for (const int index : order) {
        const Piece& piece = pieces_.at(static_cast<size_t>(index));
        out.append(piece.compressed);
        // Gives the CRC of the joined text from the two CRCs and the length of the second part, so
        // pieces must be combined in the order they are appended.
        crc = crc32_combine(crc, piece.crc, static_cast<z_off_t>(piece.size));
        size += piece.size;
    }
    out.append(lastBlock, sizeof(lastBlock));
    char trailer[8];
    // Both numbers go out lowest byte first, whatever the machine's byte order: a size of
    // 0x01020304 becomes 04 03 02 01. The size is kept modulo 2^32, as gzip defines it.
    for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<char>((crc >> (8 * i)) & 0xff);
        trailer[4 + i] = static_cast<char>((static_cast<quint64>(size) >> (8 * i)) & 0xff);
    }
    out.append(trailer, sizeof(trailer));
    return out;
}

QByteArray liveSetGzip(const QByteArray& data)
{
    z_stream stream {};
    // The fastest level: a set's XML is so repetitive that it still shrinks about twentyfold, and the
    // default level spent more time compressing than everything else a build does.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, gzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw LiveSetError(LiveSetError::Kind::unwritable, QStringLiteral("The compressor could not start."));
    }
    QByteArray out;
    // deflateBound() gives the worst case for this input, so the single Z_FINISH call below has
    // room to finish the stream.
    out.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // Read before deflateEnd(), and used to trim the buffer from its worst-case size to what was
    // really written.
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
    // zlib's avail_in is a 32-bit count, so a larger input could not be handed over in one call.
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
        // Checked after each 64 KiB buffer, so memory overshoots `limit` by one buffer at most
        // before a small file that expands hugely is refused. Exactly `limit` bytes still pass.
        if (out.size() > limit) {
            inflateEnd(&stream);
            throw LiveSetError(LiveSetError::Kind::unreadable, QStringLiteral("The Live set is too large to read."));
        }
        if (result == Z_BUF_ERROR && stream.avail_in == 0) {
            break; // input ended before the stream did
        }
    }
    inflateEnd(&stream);
    // Only Z_STREAM_END means the whole member was read and its CRC and length matched; a cut file
    // ends the loop with Z_BUF_ERROR and a corrupt one with Z_DATA_ERROR.
    if (result != Z_STREAM_END) {
        throw LiveSetError(LiveSetError::Kind::unreadable,
            QStringLiteral("The Live set is damaged: its compressed data is cut short or corrupt."));
    }
    return out;
}

} // namespace cvl::helper
