#pragma once

// The product-analytics client: events and identifications are queued, stamped with the current
// identity, and posted in batches as JSON to "<host>/batch" on a thread of the client's own, so
// no caller ever waits on the network. A batch the service does not accept (unreachable host,
// error status, time-out) is dropped without a retry or a report: analytics never gets in the
// way of the application.
//
// The project key travels only over HTTPS. A plain "http" host is accepted only when it is the
// loopback interface (local testing); any other host is refused and the client stays unset.
//
// Body of one post:
//   {"api_key": "<key>",
//    "batch": [{"type": "capture", "event": "app_opened", "distinct_id": "...",
//               "properties": {...}, "timestamp": "2025-01-31T09:15:02.250Z", "uuid": "..."},
//              {"type": "identify", "distinct_id": "user_...", "anonymous_id": "...",
//               "properties": {"email_domain": "..."}, "timestamp": "...", "uuid": "..."}]}
//
// The identity (an anonymous identifier, and the identified one after `identify`) is kept in a
// user-defaults store when one is given, so a restart goes on with the same identity until
// `reset`.

#include "analytics/AnalyticsClient.h"

#include <QThread>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <optional>

namespace cvl {
class UserDefaults;
}

class AnalyticsHttpClientWorker;

class AnalyticsHttpClient final : public AnalyticsClient {
public:
    struct Options {
        // Queued events are sent at least this often...
        std::chrono::milliseconds flushInterval { std::chrono::seconds(10) };
        // ...and at once when this many are waiting.
        int flushAt = 20;
        std::chrono::milliseconds requestTimeout { std::chrono::seconds(15) };
        // How long destruction waits for the last batches to be delivered.
        std::chrono::milliseconds shutdownWait { std::chrono::seconds(2) };
        // Where the identity is kept between runs; nullptr keeps it in memory only.
        cvl::UserDefaults* identityStore = nullptr;
    };

    // User-defaults keys of the stored identity.
    static const QString kDistinctIdKey;
    static const QString kAnonymousIdKey;

    explicit AnalyticsHttpClient(Options options);
    // Sends what is still queued (waiting at most `shutdownWait`) and stops the thread.
    ~AnalyticsHttpClient() override;

    void setup(const Configuration& configuration) override;
    void capture(const QString& event, const QVariantMap& properties) override;
    void identify(const QString& distinctId, const QVariantMap& userProperties) override;
    void reset() override;

    // Sends everything queued now instead of at the next interval.
    void flush();
    [[nodiscard]] bool isSetUp() const { return m_setUp.load(); }

    // Used when the configured host is empty.
    [[nodiscard]] static QString defaultHost();
    // Where batches for `host` go, or nothing when the host is unusable: not an absolute URL, not
    // https, or http to anything but the loopback interface.
    [[nodiscard]] static std::optional<QUrl> batchEndpoint(const QString& host);

private:
    const Options m_options;
    QThread m_thread;
    AnalyticsHttpClientWorker* m_worker = nullptr;
    std::atomic<bool> m_setUp { false };
    std::atomic<bool> m_setupAttempted { false };
};
