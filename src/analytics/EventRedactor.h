#pragma once

// The privacy rules every analytics event, every QA log record and every private log value pass
// before they leave the process: an allow-list of event names, an allow-list of property keys,
// and an ordered list of text scrubbers that replace credentials, long hexadecimal strings,
// e-mail addresses and file-system paths with fixed markers.
//
// The order of the scrubbers matters: a bearer credential loses its token before any other rule
// sees it (so the authorization-header rule leaves "Bearer <redacted-token>" alone), an e-mail
// address is replaced before the path rules run, and the Linux home and mount roots are redacted
// to the end of the line before the generic path rule, which stops at the first blank unless a
// later word of the line holds a slash. Texts with lone UTF-16 surrogates are repaired (U+FFFD)
// before the rules run: the expression engine matches nothing in such a text.
//
// All lists are built once, on first use, and are immutable afterwards; everything here may be
// called from any thread.

#include "analytics/AnalyticsValue.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class EventRedactor {
public:
    EventRedactor() = delete;

    struct Scrubber {
        QRegularExpression regex;
        QString replacement;
    };

    struct Redacted {
        QString event;
        std::map<QString, AnalyticsValue> properties;
    };

    // The raw values of every AnalyticsEvent / AnalyticsProperty.
    [[nodiscard]] static const QSet<QString>& allowedEvents();
    [[nodiscard]] static const QSet<QString>& allowedProperties();
    [[nodiscard]] static const std::vector<Scrubber>& scrubbers();

    // Every scrubber in order over the whole text (lone surrogates first replaced by U+FFFD); each
    // replaces all its non-overlapping matches.
    [[nodiscard]] static QString scrub(const QString& text);

    // Nothing when the event is not allowed. Otherwise the event unchanged with only the allowed
    // properties, their texts scrubbed; numbers and booleans pass as they are.
    [[nodiscard]] static std::optional<Redacted> redact(
        const QString& event, const std::map<QString, AnalyticsValue>& properties);

    // Makes `scrub` the logger's treatment of private values, so error texts written to the log
    // keep their shape but lose tokens, addresses and paths. Called once at start-up.
    static void installLogScrubber();
};
