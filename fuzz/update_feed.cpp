// The update check's inputs from the network. The feed: reading fails only with AppcastError, every
// item kept has a build number and a web download page, and the update picked is newer than the
// running build and not older than any other item. The signature: a feed signed with the key
// verifies, and any change to it (or any other signature) never does. Version texts: the order is
// an order (reflexive, antisymmetric, transitive), taken on three texts cut from the input.

#include "FuzzSupport.h"
#include "platform/linux/AppcastFeed.h"
#include "platform/linux/FeedSignature.h"
#include "platform/linux/UpdateVersion.h"

#include "platform/linux/Ed25519TestKey.h"

#include <cstdint>

using namespace cvl;
using cvl::fuzz::check;

namespace {

int sign(int value)
{
    return (value > 0) - (value < 0);
}

void readFeed(const QByteArray& document)
{
    AppcastFeed feed;
    try {
        feed = AppcastFeed::parse(document);
    } catch (const AppcastError&) {
        return;
    }
    QStringList currents { QString(), QStringLiteral("1") };
    for (const AppcastItem& item : feed.items) {
        check(!item.version.isEmpty());
        check(!item.displayVersion.isEmpty());
        const QString scheme = item.downloadPage.scheme().toLower();
        check(item.downloadPage.isValid() && !item.downloadPage.host().isEmpty()
            && (scheme == QStringLiteral("https") || scheme == QStringLiteral("http")));
        currents.append(item.version);
    }
    for (const QString& current : currents) {
        const auto update = feed.newestUpdate(current);
        for (const AppcastItem& item : feed.items) {
            const bool newer = UpdateVersion::compare(item.version, current) > 0;
            check(!newer || update.has_value());
            if (newer) {
                check(UpdateVersion::compare(update->version, item.version) >= 0);
            }
        }
        if (update) {
            check(UpdateVersion::compare(update->version, current) > 0);
            check(feed.items.contains(*update));
        }
    }
}

void checkSignature(const QByteArray& document, uint8_t where)
{
    static const test::Ed25519TestKey key;
    static const QString publicKey = key.publicKeyBase64();
    const QByteArray signature = key.signBase64(document);
    check(FeedSignature::verify(document, signature, publicKey));

    QByteArray changed = document;
    if (changed.isEmpty()) {
        changed.append('\n');
    } else {
        const qsizetype at = where % changed.size();
        changed[at] = char(changed.at(at) ^ (1 << (where % 8)));
    }
    check(!FeedSignature::verify(changed, signature, publicKey));
    check(!FeedSignature::verify(document + '\n', signature, publicKey));
    check(!FeedSignature::verify(document.left(document.size() - 1), signature, publicKey) || document.isEmpty());

    // The document's own bytes as a signature: verifies only if they are that signature.
    if (FeedSignature::verify(document, document, publicKey)) {
        check(QByteArray::fromBase64(document.trimmed()) == QByteArray::fromBase64(signature));
    }
}

void checkVersionOrder(const QByteArray& input)
{
    const QList<QByteArray> parts = input.split('\0');
    const QString a = QString::fromUtf8(parts.value(0));
    const QString b = QString::fromUtf8(parts.value(1));
    const QString c = QString::fromUtf8(parts.value(2));
    check(UpdateVersion::compare(a, a) == 0);
    const int ab = sign(UpdateVersion::compare(a, b));
    const int bc = sign(UpdateVersion::compare(b, c));
    const int ac = sign(UpdateVersion::compare(a, c));
    check(ab == -sign(UpdateVersion::compare(b, a)));
    if (ab <= 0 && bc <= 0) {
        check(ac <= 0);
    }
    if (ab >= 0 && bc >= 0) {
        check(ac >= 0);
    }
    if (ab == 0) {
        check(ac == bc);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    readFeed(input);
    checkSignature(input, size == 0 ? 0 : data[0]);
    checkVersionOrder(input);
    return 0;
}
