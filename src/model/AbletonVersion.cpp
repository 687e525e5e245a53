/*
 * Converts a Live version to and from its text forms and recognises installed Live bundles by
 * name. One constant table pairs versions with their numbers and serves the raw-value, label,
 * free-text and JSON functions; a second pairs them with bundle name prefixes. pickApplication
 * passes each URL through applicationCandidate, narrows the survivors to the preferred version,
 * then sorts them so that the best comes first. Nothing here changes shared state, so the
 * functions can be called in any order.
 */
#include "model/AbletonVersion.h"

#include "support/json/RawValueTable.h"
#include "support/text/NaturalOrder.h"
#include "support/text/Trim.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr cvl::json::RawValueTable<AbletonVersion, 3> rawValues { {
    { AbletonVersion::v10, u"10" },
    { AbletonVersion::v11, u"11" },
    { AbletonVersion::v12, u"12" },
} };

// Searched highest first, so that a name could only ever fit the newest version it names.
constexpr cvl::json::RawValueTable<AbletonVersion, 3> applicationPrefixes { {
    { AbletonVersion::v12, u"Ableton Live 12" },
    { AbletonVersion::v11, u"Ableton Live 11" },
    { AbletonVersion::v10, u"Ableton Live 10" },
} };

// The last component of the URL's path; a bundle URL may end with a slash since it is a folder.
QString lastPathComponent(const QUrl& url)
{
    // Decoding turns "%20" into a space, without which "Ableton%20Live%2012.app" would match no
    // prefix. The loop stops at one character, so a path of "/" stays whole and yields an empty
    // component below.
    QString path = url.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

const std::array<AbletonVersion, 3>& allAbletonVersions()
{
    static const std::array<AbletonVersion, 3> versions { AbletonVersion::v10, AbletonVersion::v11,
        AbletonVersion::v12 };
    return versions;
}

QString rawValue(AbletonVersion version)
{
    return cvl::json::rawValueIn(rawValues, version);
}

std::optional<AbletonVersion> abletonVersionFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(rawValues, raw);
}

QString label(AbletonVersion version)
{
    return u"Live "_s + rawValue(version);
}

std::optional<AbletonVersion> abletonVersionFromVersionText(QStringView text)
{
    // " Live_11 " becomes "live_11" here and matches the second comparison in the loop; "11"
    // matches the first.
    const QString normalized = cvl::text::trimmed(text).toLower();
    for (const auto& [version, raw] : rawValues) {
        if (normalized == raw || normalized == u"live_"_s + raw.toString()) {
            return version;
        }
    }
    return std::nullopt;
}

std::optional<AbletonApplicationCandidate> applicationCandidate(const QUrl& url)
{
    const QString component = lastPathComponent(url);
    // A leading dot marks a hidden name, not an extension.
    const qsizetype dot = component.lastIndexOf(u'.');
    // -1 means no dot and 0 means a name such as ".app", so past this point at least one character
    // stands before the extension.
    if (dot <= 0) {
        return std::nullopt;
    }
    if (component.mid(dot + 1).toLower() != u"app"_s) {
        return std::nullopt;
    }
    // A view into component, which must stay alive and unchanged while name and rest are in use.
    // Unlike the extension, the prefix is compared with its case.
    const QStringView name = QStringView(component).left(dot);
    for (const auto& [version, prefix] : applicationPrefixes) {
        if (!name.startsWith(prefix)) {
            continue;
        }
        const QStringView rest = name.mid(prefix.size());
        if (rest.isEmpty() || rest.front() == u' ') {
            return AbletonApplicationCandidate { version, url };
        }
    }
    return std::nullopt;
}

std::optional<AbletonApplicationCandidate> pickApplication(
    const QList<QUrl>& urls, std::optional<AbletonVersion> preferred)
{
    std::vector<AbletonApplicationCandidate> candidates;
    for (const QUrl& url : urls) {
        if (auto candidate = applicationCandidate(url)) {
            candidates.push_back(std::move(*candidate));
        }
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    if (preferred) {
        std::vector<AbletonApplicationCandidate> ofPreferred;
        std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(ofPreferred),
            [&](const AbletonApplicationCandidate& c) { return c.version == *preferred; });
        if (!ofPreferred.empty()) {
            candidates = std::move(ofPreferred);
        }
    }
    // Comparing versions with > relies on the enum being declared lowest first. The sort has to be
    // stable, since bundles with equal versions and names in different folders keep their list
    // order.
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const AbletonApplicationCandidate& a, const AbletonApplicationCandidate& b) {
            if (a.version != b.version) {
                return a.version > b.version;
            }
            return cvl::text::naturalLess(lastPathComponent(a.url), lastPathComponent(b.url));
        });
    return candidates.front();
}

AbletonVersion cvl::json::Decode<AbletonVersion>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(rawValues, v, u"AbletonVersion");
}
