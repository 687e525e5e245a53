#pragma once

// The seam to the product-analytics service. An AnalyticsRecorder talks to a client through the
// four operations below; the client itself owns transport, batching and the stored identity.
//
// Contract every implementation keeps: capture and identify are ignored until setup succeeded;
// all operations are safe from any thread and never block on the network or report a failure.

#include <QString>
#include <QVariantMap>

class AnalyticsClient {
public:
    struct Configuration {
        QString apiKey;
        // The service's base address; empty means the built-in default.
        QString host;

        bool operator==(const Configuration&) const = default;
    };

    AnalyticsClient() = default;
    AnalyticsClient(const AnalyticsClient&) = delete;
    AnalyticsClient& operator=(const AnalyticsClient&) = delete;
    virtual ~AnalyticsClient();

    // Takes effect once; later calls are ignored.
    virtual void setup(const Configuration& configuration) = 0;
    // `properties` hold plain values only: QString, qint64, double, bool.
    virtual void capture(const QString& event, const QVariantMap& properties) = 0;
    virtual void identify(const QString& distinctId, const QVariantMap& userProperties) = 0;
    // Forgets the identified user and the stored identity; later events are anonymous.
    virtual void reset() = 0;

    // The process's client: an AnalyticsHttpClient keeping its identity in the standard user
    // defaults, made on first use and shut down (sending what it still holds) when the Qt
    // application object goes away. Only the composition root asks for it.
    [[nodiscard]] static AnalyticsClient& shared();
};
