#pragma once

// Where a part of the product records its events: the analytics client they go to, and the user
// defaults whose switch allows them. The rules are Analytics' own (every event redacted, the user
// identified by a one-way hash only). The composition root hands a recorder over the process's
// client and its defaults to the parts that record; a test hands one over a recording client.
//
// A small value: copies share the client and the defaults, which must outlive them. A
// default-made recorder records nothing. Any thread.

#include "analytics/Analytics.h"
#include "analytics/AnalyticsEvent.h"
#include "analytics/AnalyticsValue.h"

#include <QString>

class AnalyticsClient;

namespace cvl {
class UserDefaults;
}

class AnalyticsRecorder {
public:
    AnalyticsRecorder() = default;
    AnalyticsRecorder(AnalyticsClient& client, const cvl::UserDefaults& defaults)
        : m_client(&client)
        , m_defaults(&defaults)
    {
    }

    // Sets the client up with the project key and host that `lookup` gives (the built-in host
    // when it gives none); without a key nothing is set up and analytics stays off for the run.
    // Once, at start-up. The switch is not consulted here but on every event.
    void configure(const Analytics::ConfigurationLookup& lookup) const;

    // The event, redacted, to the client when the defaults allow analytics.
    void capture(AnalyticsEvent event, const AnalyticsProperties& properties = {}) const;
    // Identifies the signed-in user by "user_" + SHA-256 of "supabase:<userID>" (or of the
    // trimmed, lower-cased address when there is no user identifier), with the e-mail domain as
    // the only user property. Nothing happens when analytics is off or both texts are blank.
    void identify(const QString& userID, const QString& email) const;
    // Forgets the identified user, whatever the switch says.
    void reset() const;

private:
    AnalyticsClient* m_client = nullptr;
    const cvl::UserDefaults* m_defaults = nullptr;
};
