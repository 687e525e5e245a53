#include "platform/linux/SecretServiceKeychainBackend.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace cvl {

namespace {

constexpr const char* secretServiceName = "org.freedesktop.secrets";

// Codes of failures that happen before the Secret Service answers (GError codes otherwise).
constexpr int unavailableCode = -1;
constexpr int timedOutCode = -2;

const SecretSchema* passwordSchema()
{
    static const SecretSchema schema = {
        "com.corvaluneapp.Corvalune.Password",
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
    };
    return &schema;
}

// Cancels a call that has not finished when its time is up. Sync libsecret calls run their own
// main loop, so the cancellation has to come from another thread.
class CallDeadline {
public:
    explicit CallDeadline(std::chrono::milliseconds timeout)
        : m_cancellable(g_cancellable_new())
    {
        m_watchdog = std::thread([this, timeout] {
            std::unique_lock lock(m_mutex);
            if (!m_finished.wait_for(lock, timeout, [this] { return m_done; })) {
                expireLocked();
            }
        });
    }

    ~CallDeadline()
    {
        (void)settle();
        m_watchdog.join();
        g_object_unref(m_cancellable);
    }

    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    [[nodiscard]] GCancellable* cancellable() const { return m_cancellable; }

    [[nodiscard]] bool timedOut()
    {
        std::lock_guard lock(m_mutex);
        return m_timedOut;
    }

    // Ends the race with the watchdog once: after this it can no longer fire. True when it fired
    // first (the call may still have done its work: the cancellation can come too late).
    bool settle()
    {
        bool fired = false;
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
            fired = m_timedOut;
        }
        m_finished.notify_all();
        return fired;
    }

    // What the watchdog does when the time is up, at once (tests).
    void expireNow()
    {
        std::lock_guard lock(m_mutex);
        expireLocked();
    }

private:
    void expireLocked()
    {
        if (!m_done && !m_timedOut) {
            m_timedOut = true;
            g_cancellable_cancel(m_cancellable);
        }
    }

    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    bool m_timedOut = false;
    std::thread m_watchdog;
};

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error) {
            g_error_free(error);
        }
    }
    GError** out() { return &error; }
};

struct AttributesHolder {
    GHashTable* table;
    AttributesHolder(const QByteArray& service, const QByteArray& account)
        : table(secret_attributes_build(
            passwordSchema(), "service", service.constData(), "account", account.constData(), nullptr))
    {
    }
    ~AttributesHolder() { g_hash_table_unref(table); }
    AttributesHolder(const AttributesHolder&) = delete;
    AttributesHolder& operator=(const AttributesHolder&) = delete;
};

} // namespace

struct SecretServiceKeychainBackend::Impl {
    std::chrono::milliseconds timeout;
    CallReturnedHook callReturnedHook;
    std::mutex mutex;
    GDBusConnection* connection = nullptr;
    SecretService* service = nullptr;

    ~Impl()
    {
        if (service) {
            g_object_unref(service);
        }
        if (connection) {
            g_object_unref(connection);
        }
    }

    [[nodiscard]] int timeoutMs() const { return static_cast<int>(timeout.count()); }

    // The Secret Service call has returned: the watchdog may not change its outcome any more.
    // Returns whether the watchdog had fired by then.
    bool settle(CallDeadline& deadline) const
    {
        if (callReturnedHook) {
            callReturnedHook([&deadline] { deadline.expireNow(); });
        }
        return deadline.settle();
    }

    KeychainResult failure(CallDeadline& deadline, const GError* error) const
    {
        return failure(deadline.timedOut(), error);
    }

    KeychainResult failure(bool timedOut, const GError* error) const
    {
        if (timedOut) {
            return KeychainResult::failed(timedOutCode,
                QStringLiteral("The Secret Service did not answer within %1 ms.")
                    .arg(QString::number(timeout.count())));
        }
        if (!error) {
            return KeychainResult::failed(unavailableCode, {});
        }
        return KeychainResult::failed(error->code, QString::fromUtf8(error->message));
    }

    bool serviceNameKnown(CallDeadline& deadline, const char* method, GError** error) const
    {
        GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", method,
            std::string_view(method) == "NameHasOwner" ? g_variant_new("(s)", secretServiceName) : nullptr, nullptr,
            G_DBUS_CALL_FLAGS_NONE, timeoutMs(), deadline.cancellable(), error);
        if (!reply) {
            return false;
        }
        bool known = false;
        if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) {
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            known = owned;
        } else if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(as)"))) {
            GVariantIter* names = nullptr;
            g_variant_get(reply, "(as)", &names);
            const gchar* name = nullptr;
            while (g_variant_iter_loop(names, "&s", &name)) {
                if (std::string_view(name) == secretServiceName) {
                    known = true;
                }
            }
            g_variant_iter_free(names);
        }
        g_variant_unref(reply);
        return known;
    }

    // Opens the bus and the Secret Service once; on failure leaves a result in `failed`.
    bool ensureService(CallDeadline& deadline, KeychainResult& failed)
    {
        if (service) {
            return true;
        }
        ErrorHolder error;
        if (!connection) {
            connection = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), error.out());
            if (!connection) {
                failed = failure(deadline, error.error);
                return false;
            }
            // The shared session connection would otherwise end the whole process when the bus
            // goes away; losing the keychain must only block storage.
            g_dbus_connection_set_exit_on_close(connection, FALSE);
        }
        // Asking the bus first keeps a session without a Secret Service from waiting on a call
        // that nobody will ever answer.
        const bool present = serviceNameKnown(deadline, "NameHasOwner", error.out())
            || (!error.error && serviceNameKnown(deadline, "ListActivatableNames", error.out()));
        if (!present) {
            if (error.error || deadline.timedOut()) {
                failed = failure(deadline, error.error);
            } else {
                failed = KeychainResult::failed(
                    unavailableCode, QStringLiteral("No Secret Service is available on the session bus."));
            }
            return false;
        }
        SecretService* opened = secret_service_open_sync(
            SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, deadline.cancellable(), error.out());
        if (!opened) {
            failed = failure(deadline, error.error);
            return false;
        }
        g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(opened), timeoutMs());
        service = opened;
        return true;
    }
};

SecretServiceKeychainBackend::SecretServiceKeychainBackend(std::chrono::milliseconds timeout)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->timeout = timeout;
}

SecretServiceKeychainBackend::~SecretServiceKeychainBackend() = default;

void SecretServiceKeychainBackend::setCallReturnedHookForTesting(CallReturnedHook hook)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->callReturnedHook = std::move(hook);
}

KeychainResult SecretServiceKeychainBackend::read(const QString& service, const QString& account)
{
    std::lock_guard lock(m_impl->mutex);
    CallDeadline deadline(m_impl->timeout);
    KeychainResult failed;
    if (!m_impl->ensureService(deadline, failed)) {
        return failed;
    }
    AttributesHolder attributes(service.toUtf8(), account.toUtf8());
    ErrorHolder error;
    SecretValue* value = secret_service_lookup_sync(
        m_impl->service, passwordSchema(), attributes.table, deadline.cancellable(), error.out());
    // A call that answered wins over a watchdog that fired as it returned; only a call that
    // failed reports the time-out.
    const bool timedOut = m_impl->settle(deadline);
    if (error.error) {
        if (value) {
            secret_value_unref(value);
        }
        return m_impl->failure(timedOut, error.error);
    }
    if (!value) {
        return KeychainResult::notFound();
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QByteArray data(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return KeychainResult::success(std::move(data));
}

KeychainResult SecretServiceKeychainBackend::write(
    const QString& service, const QString& account, const QByteArray& data)
{
    std::lock_guard lock(m_impl->mutex);
    CallDeadline deadline(m_impl->timeout);
    KeychainResult failed;
    if (!m_impl->ensureService(deadline, failed)) {
        return failed;
    }
    const QByteArray serviceBytes = service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    AttributesHolder attributes(serviceBytes, accountBytes);
    // The Secret Service wants a label; it names the item in keyring managers.
    const QByteArray label = accountBytes + " (" + serviceBytes + ")";
    SecretValue* value = secret_value_new(data.constData(), data.size(), "text/plain");
    ErrorHolder error;
    // Storing with the same attributes replaces the existing item's secret.
    const gboolean stored = secret_service_store_sync(m_impl->service, passwordSchema(), attributes.table,
        SECRET_COLLECTION_DEFAULT, label.constData(), value, deadline.cancellable(), error.out());
    secret_value_unref(value);
    // A write the Secret Service accepted is a success even when the watchdog fired meanwhile:
    // reporting it as a time-out would block storage for the run over a secret that is stored.
    const bool timedOut = m_impl->settle(deadline);
    if (!stored || error.error) {
        return m_impl->failure(timedOut, error.error);
    }
    return KeychainResult::success();
}

KeychainResult SecretServiceKeychainBackend::remove(const QString& service, const QString& account)
{
    std::lock_guard lock(m_impl->mutex);
    CallDeadline deadline(m_impl->timeout);
    KeychainResult failed;
    if (!m_impl->ensureService(deadline, failed)) {
        return failed;
    }
    AttributesHolder attributes(service.toUtf8(), account.toUtf8());
    ErrorHolder error;
    const gboolean removed = secret_service_clear_sync(
        m_impl->service, passwordSchema(), attributes.table, deadline.cancellable(), error.out());
    const bool timedOut = m_impl->settle(deadline);
    if (error.error) {
        return m_impl->failure(timedOut, error.error);
    }
    return removed ? KeychainResult::success() : KeychainResult::notFound();
}

} // namespace cvl
