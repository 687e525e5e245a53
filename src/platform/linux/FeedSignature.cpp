#include "platform/linux/FeedSignature.h"

#include <QLibrary>

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <memory>
#include <optional>

namespace cvl {

using namespace Qt::StringLiterals;

namespace {

std::optional<QByteArray> strictBase64(const QByteArray& text, qsizetype expectedSize)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != expectedSize) {
        return std::nullopt;
    }
    return decoded.decoded;
}

// OpenSSL's libcrypto is loaded the first time a feed is checked, not with the program: only a
// build with update checks checks a feed, and nothing else in the app uses it. The same library
// the program would have been linked with (its major version, by the system's loader).
struct Crypto {
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) freeKey = nullptr;
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;

    [[nodiscard]] bool complete() const
    {
        return newRawPublicKey && freeKey && newContext && freeContext && verifyInit && verify;
    }
};

const Crypto& crypto()
{
    static const Crypto loaded = [] {
        Crypto functions;
        QLibrary library(u"crypto"_s, OPENSSL_VERSION_MAJOR);
        if (!library.load()) {
            return functions;
        }
        // Kept loaded for the rest of the run: QLibrary does not unload on destruction.
        auto resolve = [&library]<typename Function>(Function& function, const char* name) {
            function = reinterpret_cast<Function>(library.resolve(name));
        };
        resolve(functions.newRawPublicKey, "EVP_PKEY_new_raw_public_key");
        resolve(functions.freeKey, "EVP_PKEY_free");
        resolve(functions.newContext, "EVP_MD_CTX_new");
        resolve(functions.freeContext, "EVP_MD_CTX_free");
        resolve(functions.verifyInit, "EVP_DigestVerifyInit");
        resolve(functions.verify, "EVP_DigestVerify");
        return functions;
    }();
    return loaded;
}

} // namespace

bool FeedSignature::verify(const QByteArray& document, const QByteArray& signatureBase64, const QString& publicKeyBase64)
{
    const auto key = strictBase64(publicKeyBase64.toLatin1(), 32);
    const auto signature = strictBase64(signatureBase64, 64);
    if (!key || !signature) {
        return false;
    }
    // Without the library nothing can be verified, and an unverified feed is refused.
    const Crypto& openssl = crypto();
    if (!openssl.complete()) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        openssl.newRawPublicKey(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->constData()),
            static_cast<size_t>(key->size())),
        openssl.freeKey);
    if (!publicKey) {
        return false;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(openssl.newContext(), openssl.freeContext);
    if (!context || openssl.verifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) {
        return false;
    }
    return openssl.verify(context.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
               static_cast<size_t>(signature->size()), reinterpret_cast<const unsigned char*>(document.constData()),
               static_cast<size_t>(document.size()))
        == 1;
}

} // namespace cvl
