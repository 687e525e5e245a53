// The .als container: one gzip member holding the XML.
#pragma once

#include <QByteArray>

#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace cvl::helper {

// A single gzip member as zlib writes it: no file name, MTIME 0.
QByteArray liveSetGzip(const QByteArray& data);

// One gzip member compressed as it is written, in pieces that may be made in another order than the
// one they take in the file (a set's tracks are made before the header that counts their ids). Each
// piece refers to nothing before it and ends on a byte boundary, so any order of whole pieces is
// one valid stream. Only the compressed bytes are kept.
class LiveSetGzipPieces {
public:
    LiveSetGzipPieces();
    ~LiveSetGzipPieces();
    LiveSetGzipPieces(const LiveSetGzipPieces&) = delete;
    LiveSetGzipPieces& operator=(const LiveSetGzipPieces&) = delete;

    // Ends the piece being written, if any, and starts the next; returns its number (from 0).
    int begin();
    void add(std::string_view text);
    // The gzip member of every piece, in `order`; the piece being written is ended first.
    QByteArray file(std::span<const int> order);

private:
    struct Piece;
    void end();

    struct Stream;
    std::unique_ptr<Stream> stream_;
    std::vector<Piece> pieces_;
    bool open_ = false;
};

// True when the bytes start with the gzip magic.
bool isGzip(const QByteArray& data);

// The content of a gzip stream. LiveSetError (unreadable) when the stream is damaged or cut short, or
// when it would grow past `limit` bytes.
QByteArray liveSetGunzip(const QByteArray& data, qint64 limit);

} // namespace cvl::helper
