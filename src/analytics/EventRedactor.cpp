#include "analytics/EventRedactor.h"

#include "analytics/AnalyticsEvent.h"
#include "analytics/AnalyticsProperty.h"

#include "support/log/Logger.h"
#include "support/text/Utf16.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const auto kTokenMarker = u"<redacted-token>"_s;
const auto kPathMarker = u"<redacted-path>"_s;

std::vector<EventRedactor::Scrubber> buildScrubbers()
{
    // The documented seven rules, widened where they let a credential or part of a path through,
    // plus two credential rules. Each widening keeps what the narrower rule replaced.
    const std::array<std::pair<QString, QString>, 10> rules { {
        // "Bearer" and its token as the header writes them; in any other casing the word is often
        // prose ("missing bearer token."), so there the token must look like one: a digit, a
        // capital or a symbol in it (a dot or hyphen only inside it), or 16 characters. The token
        // alphabet is the header's whole one, with "~", "+", "/" and "=" padding, not just its
        // URL-safe part. The word stays as written: "orbearer" turned into "orBearer" would make
        // an earlier "bearer or" look like a credential that was never there.
        { u"(Bearer|(?i:bearer)(?=\\s+[A-Za-z0-9._~+/\\-]*(?:[0-9_~+/A-Z]|[.\\-][A-Za-z0-9_~+/])"
          u"|\\s+[A-Za-z0-9._~+/\\-]{16}))"
          u"\\s+[A-Za-z0-9._~+/\\-]+=*"_s,
            u"\\1 "_s + kTokenMarker },
        { u"eyJ[A-Za-z0-9_\\-]+\\.[A-Za-z0-9_\\-]+\\.[A-Za-z0-9_\\-]+"_s, kTokenMarker },
        // Upper-case digests too; a run mixing both cases is no digest and stays.
        { u"\\b(?:[a-f0-9]{32,}|[A-F0-9]{32,})\\b"_s, kTokenMarker },
        // Any other authorization scheme ("Basic", "Digest", ...): the rest of the header line.
        { u"(?i)\\b((?:proxy-)?authorization\\s*+[:=]\\s*+)(?!Bearer <redacted-token>)[^\\r\\n]+"_s,
            u"\\1"_s + kTokenMarker },
        // OAuth credentials in query strings and form bodies.
        { u"(?i)\\b(access_token|refresh_token|client_secret)=[^&\\s#]+"_s, u"\\1="_s + kTokenMarker },
        { u"[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}"_s, u"<redacted-email>"_s },
        { u"~/[^\\r\\n]+"_s, kPathMarker },
        { u"/(?:Users|Volumes|private|tmp|var|Applications)/[^\\r\\n]+"_s, kPathMarker },
        // Linux homes and mount points: to the end of the line, like the rule above, so a folder
        // name with a blank in it does not leak its tail past the generic rule below.
        { u"/(?:home|media|mnt|run/media)/[^\\r\\n]+"_s, kPathMarker },
        // Up to the next blank, and on across blanks to the last later word of the line that holds
        // a slash, so "/opt/Some Folder/file" goes whole while "/opt/x to backup" keeps its tail.
        // The possessive word list keeps the scan linear.
        { u"/[A-Za-z0-9._\\-]+(?:/[^\\s]+)+(?:(?:\\h+[^\\s/]++(?!/))*+\\h+\\S*/\\S*)*"_s, kPathMarker },
    } };

    std::vector<EventRedactor::Scrubber> out;
    out.reserve(rules.size());
    for (const auto& [pattern, replacement] : rules) {
        // \s, \h and \b follow Unicode, as user texts and paths are Unicode.
        QRegularExpression regex(pattern, QRegularExpression::UseUnicodePropertiesOption);
        if (!regex.isValid()) {
            continue;
        }
        regex.optimize();
        out.push_back({ std::move(regex), replacement });
    }
    return out;
}

QSet<QString> eventNames()
{
    QSet<QString> out;
    for (AnalyticsEvent event : allAnalyticsEvents()) {
        out.insert(rawValue(event));
    }
    return out;
}

QSet<QString> propertyNames()
{
    QSet<QString> out;
    for (AnalyticsProperty property : allAnalyticsProperties()) {
        out.insert(rawValue(property));
    }
    return out;
}

} // namespace

const QSet<QString>& EventRedactor::allowedEvents()
{
    static const QSet<QString> names = eventNames();
    return names;
}

const QSet<QString>& EventRedactor::allowedProperties()
{
    static const QSet<QString> names = propertyNames();
    return names;
}

const std::vector<EventRedactor::Scrubber>& EventRedactor::scrubbers()
{
    static const std::vector<Scrubber> list = buildScrubbers();
    return list;
}

QString EventRedactor::scrub(const QString& text)
{
    // A lone surrogate makes the expression engine refuse the whole text, so that every rule
    // would match nothing and the text would pass unredacted.
    QString out = cvl::text::replacingInvalidUtf16(text);
    for (const Scrubber& scrubber : scrubbers()) {
        // The replacements refer to captured groups only as "\\1"; markers hold no backslash.
        out.replace(scrubber.regex, scrubber.replacement);
    }
    return out;
}

std::optional<EventRedactor::Redacted> EventRedactor::redact(
    const QString& event, const std::map<QString, AnalyticsValue>& properties)
{
    if (!allowedEvents().contains(event)) {
        return std::nullopt;
    }
    Redacted out { event, {} };
    for (const auto& [key, value] : properties) {
        if (!allowedProperties().contains(key)) {
            continue;
        }
        if (const QString* text = value.string()) {
            out.properties.insert_or_assign(key, AnalyticsValue(scrub(*text)));
        } else {
            out.properties.insert_or_assign(key, value);
        }
    }
    return out;
}

void EventRedactor::installLogScrubber()
{
    cvl::Logger::setPrivateScrubber([](const QString& value) { return scrub(value); });
}
