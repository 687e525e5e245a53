#pragma once

// An analytics client that keeps what it is handed instead of sending it: the events in order, and
// the identities and resets counted. Nothing is set up and nothing leaves the process.

#include "analytics/AnalyticsClient.h"

#include <QList>
#include <QPair>

namespace cvl {

class RecordingAnalyticsClient final : public AnalyticsClient {
public:
    void setup(const Configuration&) override { }
    void capture(const QString& event, const QVariantMap& properties) override
    {
        events.append({ event, properties });
    }
    void identify(const QString& distinctId, const QVariantMap&) override { identities.append(distinctId); }
    void reset() override { ++resets; }

    QList<QPair<QString, QVariantMap>> events;
    QStringList identities;
    int resets = 0;
};

} // namespace cvl
