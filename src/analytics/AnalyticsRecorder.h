#pragma once

// Where a part of the product records its events: the analytics client they go to, and the user
// defaults whose switch allows them. The rules are Analytics' own (every event redacted, the user
// identified by a one-way hash only). The composition root hands a recorder over the process's
// client and its defaults to the parts that record; a test hands one over a recording client.
//
// A small value: copies share the client and the defaults, which must outlive them. Any thread.

#include "analytics/AnalyticsEvent.h"
#include "analytics/AnalyticsValue.h"

class AnalyticsClient;

namespace cvl {
class UserDefaults;
}

class AnalyticsRecorder {
public:
    AnalyticsRecorder(AnalyticsClient& client, const cvl::UserDefaults& defaults)
        : m_client(&client)
        , m_defaults(&defaults)
    {
    }

    // As Analytics::capture: the event, redacted, to the client when the defaults allow analytics.
    void capture(AnalyticsEvent event, const AnalyticsProperties& properties = {}) const;

    [[nodiscard]] AnalyticsClient& client() const { return *m_client; }
    [[nodiscard]] const cvl::UserDefaults& defaults() const { return *m_defaults; }

private:
    AnalyticsClient* m_client;
    const cvl::UserDefaults* m_defaults;
};
