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

// What a text must hold for a rule to match: a cheap scan before the expression runs. Each test
// is a necessary condition of its rule's pattern, so a rule it skips could not have matched, and
// most log lines skip nearly every rule.
using Pretest = bool (*)(const QString&);

bool hasHexRun(const QString& text)
{
    int run = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        run = hex ? run + 1 : 0;
        if (run >= 32) {
            return true;
        }
    }
    return false;
}

const std::array<Pretest, 11> kPretests { {
    [](const QString& t) { return t.contains(u"bearer"_s, Qt::CaseInsensitive); },
    [](const QString& t) { return t.contains(u"eyJ"_s); },
    hasHexRun,
    [](const QString& t) { return t.contains(u"authorization"_s, Qt::CaseInsensitive); },
    [](const QString& t) {
        return t.contains(u"auth"_s, Qt::CaseInsensitive) && (t.contains(u'"') || t.contains(u'\''));
    },
    [](const QString& t) { return t.contains(u'@'); },
    [](const QString& t) { return t.contains(u"~/"_s); },
    [](const QString& t) {
        return t.contains(u'/')
            && (t.contains(u"/Users/"_s) || t.contains(u"/Volumes/"_s) || t.contains(u"/private/"_s)
                || t.contains(u"/tmp/"_s) || t.contains(u"/var/"_s) || t.contains(u"/Applications/"_s));
    },
    [](const QString& t) {
        return t.contains(u'/') && (t.contains(u"/home/"_s) || t.contains(u"/media/"_s) || t.contains(u"/mnt/"_s));
    },
    [](const QString& t) { return t.contains(u'/'); },
    [](const QString& t) {
        return t.contains(u'=')
            && (t.contains(u"_token"_s, Qt::CaseInsensitive) || t.contains(u"client_secret"_s, Qt::CaseInsensitive));
    },
} };

struct Rule {
    const EventRedactor::Scrubber* scrubber;
    Pretest pretest;
};

std::vector<EventRedactor::Scrubber> buildScrubbers(std::vector<Pretest>* pretests = nullptr)
{
    // The documented seven rules, widened where they let a credential or part of a path through,
    // plus three credential rules. Each widening keeps what the narrower rule replaced.
    const std::array<std::pair<QString, QString>, 11> rules { {
        // "Bearer" and its token as the header writes them; in any other casing the word is often
        // prose ("missing bearer token."), so there the token must look like one: a digit, a
        // capital or a symbol in it (a dot or hyphen only inside it), or 16 characters. The token
        // alphabet is the header's whole one, with "~", "+", "/" and "=" padding, not just its
        // URL-safe part. The word stays as written: "orbearer" turned into "orBearer" would make
        // an earlier "bearer or" look like a credential that was never there. What follows an "="
        // inside the token is still the token ("Bearer access_token=..."), and a path that a later
        // rule takes to the end of its line is left to that rule, which would otherwise see only
        // the path's tail. Nor is the scheme word written twice ("Bearer Bearer abc"), or the name of
        // an authorization header on the next line, a token: it is left to begin the credential its
        // own rule takes, which would else be left whole.
        { u"(Bearer|(?i:bearer)(?=\\s+[A-Za-z0-9._~+/\\-]*(?:[0-9_~+/A-Z]|[.\\-][A-Za-z0-9_~+/])"
          u"|\\s+[A-Za-z0-9._~+/\\-]{16}))"
          u"\\s+(?!~/[^\\r\\n]|/(?:Users|Volumes|private|tmp|var|Applications|home|media|mnt|run/media)/[^\\r\\n]"
          u"|(?i:bearer)\\s|(?i:(?:proxy-)?authorization)\\s*+[:=])"
          u"[A-Za-z0-9._~+/\\-]+(?:=+[A-Za-z0-9._~+/\\-]+)*=*"_s,
            u"\\1 "_s + kTokenMarker },
        { u"eyJ[A-Za-z0-9_\\-]+\\.[A-Za-z0-9_\\-]+\\.[A-Za-z0-9_\\-]+"_s, kTokenMarker },
        // Upper-case digests too; a run mixing both cases is no digest and stays.
        { u"\\b(?:[a-f0-9]{32,}|[A-F0-9]{32,})\\b"_s, kTokenMarker },
        // Any other authorization scheme ("Basic", "Digest", ...): the rest of the header line.
        { u"(?i)\\b((?:proxy-)?authorization\\s*+[:=]\\s*+)(?!Bearer <redacted-token>)[^\\r\\n]+"_s,
            u"\\1"_s + kTokenMarker },
        // The same credential as a quoted field: a Python dict ({'Authorization': 'Basic ...'}), a
        // JSON member ("auth": "Basic ..."), a keyword argument (auth='Basic ...'), quotes escaped or
        // not. The scheme and credential go, up to the closing quote; the key and quotes stay.
        { u"(?i)((\\\\*[\"']|)\\b(?:proxy-)?auth(?:orization)?\\2\\s*+[:=]\\s*+(\\\\*[\"']))"
          u"(?!Bearer <redacted-token>\\3)[A-Za-z][A-Za-z0-9._~+/\\-]*\\h++(?:(?!\\3)(?:\\\\[^\\r\\n]|[^\\r\\n]))+"_s,
            u"\\1"_s + kTokenMarker },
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
        // OAuth credentials in query strings and form bodies. After the path rules: a value runs to
        // the next blank, so, taken first, it would end inside a path glued to it
        // ("client_secret=s)/home/anna/My Sets/a.als") and leave the path's tail where no path rule
        // sees it any more; taken last, it swallows the path's marker with the rest of the value.
        { u"(?i)\\b(access_token|refresh_token|client_secret)=[^&\\s#]+"_s, u"\\1="_s + kTokenMarker },
    } };

    std::vector<EventRedactor::Scrubber> out;
    out.reserve(rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const auto& [pattern, replacement] = rules[i];
        // \s, \h and \b follow Unicode, as user texts and paths are Unicode.
        QRegularExpression regex(pattern, QRegularExpression::UseUnicodePropertiesOption);
        if (!regex.isValid()) {
            continue;
        }
        regex.optimize();
        out.push_back({ std::move(regex), replacement });
        if (pretests != nullptr) {
            pretests->push_back(kPretests[i]);
        }
    }
    return out;
}

// The scrubbers, each with the pre-test of its rule.
const std::vector<Rule>& rules()
{
    static const std::vector<Rule> list = [] {
        static std::vector<Pretest> pretests;
        static const std::vector<EventRedactor::Scrubber> scrubbers = buildScrubbers(&pretests);
        std::vector<Rule> out;
        for (std::size_t i = 0; i < scrubbers.size(); ++i) {
            out.push_back({ &scrubbers[i], pretests[i] });
        }
        return out;
    }();
    return list;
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
    // Each test looks at the text as the earlier rules left it, as the expression would.
    for (const Rule& rule : rules()) {
        if (!rule.pretest(out)) {
            continue;
        }
        // The replacements refer to captured groups only as "\\1"; markers hold no backslash.
        out.replace(rule.scrubber->regex, rule.scrubber->replacement);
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
