// A throw-away Ed25519 key pair for signing update feeds in tests.
#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace cvl::test {

class Ed25519TestKey {
public:
    Ed25519TestKey()
    {
        EVP_PKEY* key = nullptr;
        const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key) != 1) {
            throw std::runtime_error("cannot make an Ed25519 key");
        }
        m_key.reset(key);
    }

    // The public key as the bundle carries it: the 32 raw bytes, base64.
    [[nodiscard]] QString publicKeyBase64() const
    {
        QByteArray raw(32, '\0');
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
        return QString::fromLatin1(raw.toBase64());
    }

    // The signature of `document`, base64, as it is published beside the feed.
    [[nodiscard]] QByteArray signBase64(const QByteArray& document) const
    {
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get());
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
            reinterpret_cast<const unsigned char*>(document.constData()), static_cast<size_t>(document.size()));
        return signature.toBase64();
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key { nullptr, &EVP_PKEY_free };
};

// A feed with one item per (build, short version) pair.
inline QByteArray appcastWith(std::initializer_list<std::pair<const char*, const char*>> releases)
{
    QByteArray feed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:corvalune="https://corvaluneapp.com/xml/update"><channel><title>Corvalune</title>)";
    for (const auto& [build, shortVersion] : releases) {
        feed += QByteArray("<item><title>Corvalune ") + shortVersion + "</title><link>https://corvaluneapp.com/download/"
            + build + "</link><corvalune:version>" + build + "</corvalune:version><corvalune:shortVersionString>"
            + shortVersion + "</corvalune:shortVersionString></item>";
    }
    feed += "</channel></rss>";
    return feed;
}

} // namespace cvl::test
