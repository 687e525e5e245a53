#pragma once

#include <QByteArray>
#include <QString>

namespace cvl {

// The update feed's signature: Ed25519 over the feed's exact bytes, published base64-encoded
// beside the feed (the feed's address with ".sig" added to its path). The public key is the
// bundle's update-signing key: the 32 raw key bytes, base64-encoded.
class FeedSignature {
public:
    FeedSignature() = delete;

    // True only when the key and the signature are well-formed and the signature matches.
    [[nodiscard]] static bool verify(
        const QByteArray& document, const QByteArray& signatureBase64, const QString& publicKeyBase64);
};

} // namespace cvl
