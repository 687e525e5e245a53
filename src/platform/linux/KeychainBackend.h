#pragma once

#include <QByteArray>
#include <QString>

namespace cvl {

// What a secret store answered. `itemNotFound` is an answer, not a failure: a read finds nothing,
// a removal finds nothing left to remove.
enum class KeychainStatus { success, itemNotFound, failure };

struct KeychainResult {
    KeychainStatus status = KeychainStatus::failure;
    // The stored bytes of a successful read; empty otherwise.
    QByteArray data;
    // For failures: the store's own code and message (the message may be empty).
    int errorCode = 0;
    QString errorMessage;

    static KeychainResult success(QByteArray data = {}) { return { KeychainStatus::success, std::move(data), 0, {} }; }
    static KeychainResult notFound() { return { KeychainStatus::itemNotFound, {}, 0, {} }; }
    static KeychainResult failed(int code, QString message)
    {
        return { KeychainStatus::failure, {}, code, std::move(message) };
    }

    bool operator==(const KeychainResult&) const = default;
};

// The seam between the keychain store and the platform's secret store: generic password items
// addressed by a service name and an account name. Implementations are called from any thread
// and must answer in bounded time; they never keep a copy of a secret outside the secret store.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;

    // success with the item's bytes, itemNotFound, or failure.
    virtual KeychainResult read(const QString& service, const QString& account) = 0;
    // Replaces the item's secret, creating the item when there is none: success or failure.
    virtual KeychainResult write(const QString& service, const QString& account, const QByteArray& data) = 0;
    // success when an item was removed, itemNotFound when there was none, or failure.
    virtual KeychainResult remove(const QString& service, const QString& account) = 0;
};

} // namespace cvl
