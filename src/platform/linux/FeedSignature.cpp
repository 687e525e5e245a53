#include "platform/linux/FeedSignature.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace cvl {

namespace {

std::optional<QByteArray> strictBase64(const QByteArray& text, qsizetype expectedSize)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != expectedSize) {
        return std::nullopt;
    }
    return decoded.decoded;
}

} // namespace

bool FeedSignature::verify(const QByteArray& document, const QByteArray& signatureBase64, const QString& publicKeyBase64)
{
    const auto key = strictBase64(publicKeyBase64.toLatin1(), 32);
    const auto signature = strictBase64(signatureBase64, 64);
    if (!key || !signature) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char*>(key->constData()), static_cast<size_t>(key->size())),
        &EVP_PKEY_free);
    if (!publicKey) {
        return false;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
               static_cast<size_t>(signature->size()), reinterpret_cast<const unsigned char*>(document.constData()),
               static_cast<size_t>(document.size()))
        == 1;
}

} // namespace cvl
