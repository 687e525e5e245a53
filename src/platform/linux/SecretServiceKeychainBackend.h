#pragma once

#include "platform/linux/KeychainBackend.h"

#include <chrono>
#include <functional>
#include <memory>

namespace cvl {

// The keychain on Linux: generic password items in the freedesktop Secret Service (GNOME Keyring,
// KWallet's bridge, ...) through libsecret's synchronous calls. Items carry the attributes
// "service" and "account" under the schema "com.corvaluneapp.Corvalune.Password" and live in the
// default collection.
//
// Secrets only ever travel to the Secret Service. When no Secret Service can be reached the calls
// fail (and the keychain store then keeps values in memory for the run); nothing is ever written
// in plain text anywhere.
//
// Every call is bounded: the session bus is asked whether the Secret Service exists before it is
// used (so a bus without one fails at once instead of waiting for a D-Bus timeout), and each
// call, a prompt included, is cancelled when `timeout` passes. Calls are serialised. The outcome
// of a call is decided once, when it returns: a call that answered is reported as answered even
// when the watchdog fired at that moment; only a call that failed after the watchdog fired is a
// time-out.
//
// The session bus is the one DBUS_SESSION_BUS_ADDRESS names when the process first connects to
// it (libsecret offers no other); a lost session bus does not end the process.
class SecretServiceKeychainBackend final : public KeychainBackend {
public:
    static constexpr auto defaultTimeout = std::chrono::seconds(30);

    explicit SecretServiceKeychainBackend(std::chrono::milliseconds timeout = defaultTimeout);
    ~SecretServiceKeychainBackend() override;
    SecretServiceKeychainBackend(const SecretServiceKeychainBackend&) = delete;
    SecretServiceKeychainBackend& operator=(const SecretServiceKeychainBackend&) = delete;

    KeychainResult read(const QString& service, const QString& account) override;
    KeychainResult write(const QString& service, const QString& account, const QByteArray& data) override;
    KeychainResult remove(const QString& service, const QString& account) override;

    // Tests: runs on the calling thread right after each Secret Service call returns, before its
    // outcome is decided, with a function that makes the call's watchdog fire at that moment.
    using CallReturnedHook = std::function<void(const std::function<void()>& fireWatchdog)>;
    void setCallReturnedHookForTesting(CallReturnedHook hook);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace cvl
