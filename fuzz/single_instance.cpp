// The message a later launch hands to the running app. Read side: whatever arrives, what is
// taken stays within the caps, and writing it again gives a message that reads back the same.
// Write side: links read from the input's lines (as a launch gets them) make a message within the
// caps that the running app takes, and come out as given, all of them when they fit.

#include "FuzzSupport.h"
#include "platform/linux/SingleInstanceGuard.h"

#include <cstdint>

using cvl::SingleInstanceGuard;
using cvl::fuzz::check;

namespace {

// Links compared as they are sent: QUrl's own equality tells a raw "#" in a fragment from "%23".
QList<QByteArray> encoded(const QList<QUrl>& urls)
{
    QList<QByteArray> out;
    for (const QUrl& url : urls) {
        out.append(url.toEncoded());
    }
    return out;
}

void readSide(const QByteArray& message)
{
    const auto urls = SingleInstanceGuard::decodeMessage(message);
    if (!urls) {
        return;
    }
    check(message.size() <= SingleInstanceGuard::kMaxMessageBytes);
    check(urls->size() <= SingleInstanceGuard::kMaxURLs);
    for (const QUrl& url : *urls) {
        check(url.isValid() && !url.isRelative());
    }
    // Written again the links may take more bytes (raw bytes come back percent-encoded), but they
    // read back as the same links.
    const QByteArray again = SingleInstanceGuard::encodeMessage(*urls);
    if (again.size() <= SingleInstanceGuard::kMaxMessageBytes) {
        check(encoded(SingleInstanceGuard::decodeMessage(again).value_or(QList<QUrl>())) == encoded(*urls));
    }
}

void writeSide(const QByteArray& input)
{
    QList<QUrl> given;
    QList<QByteArray> takeable;
    for (const QByteArray& line : input.split('\n')) {
        const QUrl url(QString::fromUtf8(line));
        given.append(url);
        const QByteArray sent = url.toEncoded();
        if (url.isValid() && !url.isRelative() && !sent.isEmpty() && !sent.contains('\r')) {
            takeable.append(sent);
        }
    }
    const QByteArray message = SingleInstanceGuard::encodeMessage(given);
    check(message.size() <= SingleInstanceGuard::kMaxMessageBytes);
    const auto decoded = SingleInstanceGuard::decodeMessage(message);
    check(decoded.has_value());
    // What arrives is what was given, in order, less what the caps left out; all of it when it fits.
    const QList<QByteArray> arrived = encoded(*decoded);
    qsizetype at = 0;
    for (const QByteArray& link : arrived) {
        while (at < takeable.size() && takeable.at(at) != link) {
            ++at;
        }
        check(at < takeable.size());
        ++at;
    }
    qsizetype bytes = 0;
    for (const QByteArray& link : takeable) {
        bytes += link.size() + 1;
    }
    if (takeable.size() <= SingleInstanceGuard::kMaxURLs && bytes + 32 <= SingleInstanceGuard::kMaxMessageBytes) {
        check(arrived == takeable);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    readSide(input);
    writeSide(input);
    return 0;
}
