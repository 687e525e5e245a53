/*
 * Turns typed analytics calls into what the client accepts, and works out the shared property
 * values. A recorder call first checks for a client and, for events and identification, the user's
 * switch. An event then passes the redactor before it reaches the client, while an identity is
 * hashed here and leaves as a digest plus at most an email domain. The recorder's configure has to
 * reach the client before events count, because clients ignore them until setup. The remaining
 * functions keep no state and derive version texts, short hashes and a coarse folder category.
 */
#include "analytics/Analytics.h"

#include "analytics/AnalyticsClient.h"
#include "analytics/AnalyticsHttpClient.h"
#include "analytics/AnalyticsRecorder.h"
#include "analytics/EventRedactor.h"

#include "support/settings/BundleInfo.h"
#include "support/settings/UserDefaults.h"
#include "support/text/Trim.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QSysInfo>

#include <array>
#include <map>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

// The first two names are read from the user defaults, the last two through the lookup passed to
// configure. Renaming a switch would leave a stored "off" unread, which turns that switch back on.
const QString Analytics::kAnalyticsEnabledKey = u"CORVALUNE_ANALYTICS_ENABLED"_s;
const QString Analytics::kCrashDiagnosticsEnabledKey = u"CORVALUNE_CRASH_DIAGNOSTICS_ENABLED"_s;
const QString Analytics::kApiKeyConfigurationKey = u"CORVALUNE_ANALYTICS_API_KEY"_s;
const QString Analytics::kHostConfigurationKey = u"CORVALUNE_ANALYTICS_HOST"_s;

namespace {

QString sha256Hex(const QString& text)
{
    return sha256HexBytes(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256)).join(QString());
}

// The part after the at sign of an address with exactly one cut into two non-empty pieces.
// Empty pieces do not count as a cut, so "@x@y" still gives "y" and "a@@b" gives "@b".
QString emailDomain(const QString& email)
{
    // The loop stops after the first cut that leaves a non-empty piece, so later at signs stay in
    // the second piece. "a@" leaves only "a", and a text without an at sign leaves itself; both
    // give an empty domain.
    const QString address = cvl::text::trimmed(email).toLower();
    QStringList pieces;
    qsizetype start = 0;
    qsizetype index = 0;
    for (; index < address.size(); ++index) {
        if (address.at(index) != u'@') {
            continue;
        }
        if (index > start) {
            pieces.append(address.mid(start, index - start));
        }
        start = index + 1;
        if (pieces.size() == 1) {
            break;
        }
    }
    if (start < address.size()) {
        pieces.append(address.mid(start));
    }
    return pieces.size() == 2 ? pieces.at(1) : QString();
}

// Works on the text alone: dot segments go, but symbolic links are not resolved and the path need
// not exist. A relative path is taken from the process's current directory.
QString standardizedPath(const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

// The slash is added before the prefix test so that a sibling whose name merely begins like the
// root does not match.
bool isAtOrBelow(const QString& path, const QString& root)
{
    return path == root || path.startsWith(root + u'/');
}

// Up to three leading decimal numbers of a version text, joined by full stops and padded with 0.
std::optional<QString> threePartVersion(const QString& text)
{
    static const QRegularExpression leading(u"^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"_s);
    const QRegularExpressionMatch match = leading.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QStringList parts;
    for (int group = 1; group <= 3; ++group) {
        const QString digits = match.captured(group);
        // A missing group is captured as empty text and fails to convert, as does a number too
        // large for 64 bits; both become 0. Converting also drops leading zeros, so "24.04" gives
        // "24.4.0".
        bool ok = false;
        const qulonglong number = digits.toULongLong(&ok);
        parts.append(ok ? QString::number(number) : u"0"_s);
    }
    return parts.join(u'.');
}

bool isEnabled(const cvl::UserDefaults& defaults, const QString& key)
{
    return defaults.boolValue(key).value_or(true);
}

// The event as the client takes it: redacted, its values plain; none when the redactor drops it.
std::optional<std::pair<QString, QVariantMap>> clientEvent(AnalyticsEvent event, const AnalyticsProperties& properties)
{
    // The redactor works on names as texts, so the typed keys are converted first. Should two keys
    // share a name, the later value wins.
    std::map<QString, AnalyticsValue> raw;
    for (const auto& [property, value] : properties) {
        raw.insert_or_assign(rawValue(property), value);
    }
    const std::optional<EventRedactor::Redacted> redacted = EventRedactor::redact(rawValue(event), raw);
    if (!redacted) {
        return std::nullopt;
    }
    QVariantMap plain;
    for (const auto& [key, value] : redacted->properties) {
        plain.insert(key, value.toVariant());
    }
    return std::pair { redacted->event, plain };
}

} // namespace

// Does no hashing itself: it only spells out the bytes it is given, so a byte of 10 becomes "0a".
// A SHA-256 digest gives 32 pieces, which sha256Hex joins into 64 characters.
QStringList sha256HexBytes(const QByteArray& digest)
{
    QStringList out;
    out.reserve(digest.size());
    for (const char byte : digest) {
        out.append(QString::fromLatin1(QByteArray(1, byte).toHex()));
    }
    return out;
}

void AnalyticsRecorder::configure(const Analytics::ConfigurationLookup& lookup) const
{
    const QString key = lookup ? lookup(Analytics::kApiKeyConfigurationKey) : QString();
    QString host = lookup ? lookup(Analytics::kHostConfigurationKey) : QString();
    if (host.isEmpty()) {
        host = AnalyticsHttpClient::defaultHost();
    }
    // Without a key the client is left without setup, so it goes on ignoring events. An empty host
    // is no obstacle, since the default has already replaced it.
    if (key.isEmpty() || m_client == nullptr) {
        return;
    }
    m_client->setup({ key, host });
}

void AnalyticsRecorder::capture(AnalyticsEvent event, const AnalyticsProperties& properties) const
{
    // The switch is read again on each call, so a change by the user applies from the next event
    // without a restart.
    if (m_client == nullptr || !Analytics::isAnalyticsEnabled(*m_defaults)) {
        return;
    }
    if (const auto sent = clientEvent(event, properties)) {
        m_client->capture(sent->first, sent->second);
    }
}

void AnalyticsRecorder::identify(const QString& userID, const QString& email) const
{
    if (m_client == nullptr || !Analytics::isAnalyticsEnabled(*m_defaults)) {
        return;
    }
    // The user ID wins over the email when both are present. Its case is kept, while the email is
    // lower-cased so that different spellings of one address give the same hash.
    const QString user = cvl::text::trimmed(userID);
    const QString address = cvl::text::trimmed(email).toLower();
    QString distinctId;
    if (!user.isEmpty()) {
        // The prefix goes into the hash, keeping IDs made from user IDs apart from those made from
        // emails. Changing it would give each such user a new identity.
        distinctId = u"user_"_s + sha256Hex(u"supabase:"_s + user);
    } else if (!address.isEmpty()) {
        distinctId = u"user_"_s + sha256Hex(address);
    }
    if (distinctId.isEmpty()) {
        return;
    }
    QVariantMap userProperties;
    // The domain is sent as readable text, and also when the ID came from the user ID. Without a
    // usable domain the property is left out, not sent empty.
    if (const QString domain = emailDomain(email); !domain.isEmpty()) {
        userProperties.insert(u"email_domain"_s, domain);
    }
    m_client->identify(distinctId, userProperties);
}

// Does not look at the switch, so a user who has turned analytics off can still have the stored
// identity removed.
void AnalyticsRecorder::reset() const
{
    if (m_client != nullptr) {
        m_client->reset();
    }
}

bool Analytics::isAnalyticsEnabled(const cvl::UserDefaults& defaults)
{
    return isEnabled(defaults, kAnalyticsEnabledKey);
}

bool Analytics::isCrashDiagnosticsEnabled(const cvl::UserDefaults& defaults)
{
    return isEnabled(defaults, kCrashDiagnosticsEnabledKey);
}

QString Analytics::hashedIdentifier(const QString& text)
{
    const QString trimmed = cvl::text::trimmed(text);
    if (trimmed.isEmpty()) {
        return {};
    }
    // Keeps 64 of the digest's 256 bits. Case is not folded, so "Song" and "song" give different
    // identifiers.
    return sha256Hex(trimmed).left(16);
}

QString Analytics::appVersionString()
{
    const QString version = cvl::BundleInfo::shortVersion();
    const QString build = cvl::BundleInfo::buildNumber();
    if (!version.isEmpty() && !build.isEmpty()) {
        return version + u" ("_s + build + u')';
    }
    if (!version.isEmpty()) {
        return version;
    }
    return build;
}

QString Analytics::appBuildNumber()
{
    const QString build = cvl::BundleInfo::buildNumber();
    return build.isEmpty() ? u"unknown"_s : build;
}

QString Analytics::osVersionString()
{
    // A release text that does not begin with a digit, such as "unknown", gives no version and
    // falls through to the kernel's. There a text like "6.8.0-45-generic" gives "6.8.0".
    if (auto release = threePartVersion(QSysInfo::productVersion())) {
        return *release;
    }
    return threePartVersion(QSysInfo::kernelVersion()).value_or(u"0.0.0"_s);
}

OutputLocationType Analytics::outputLocationType(const QString& path, const QString& home)
{
    const QString trimmed = cvl::text::trimmed(path);
    if (trimmed.isEmpty()) {
        return OutputLocationType::unknown;
    }
    const QString standardized = standardizedPath(trimmed);
    // The home folders are tested before the mount roots, so with a home of "/mnt/u" the path
    // "/mnt/u/Desktop/x" counts as desktop and not as an external volume.
    if (isAtOrBelow(standardized, standardizedPath(home + u"/Desktop"_s))) {
        return OutputLocationType::desktop;
    }
    if (isAtOrBelow(standardized, standardizedPath(home + u"/Documents"_s))) {
        return OutputLocationType::documents;
    }
    // Where removable and network volumes appear: macOS's /Volumes and the Linux mount roots.
    static const std::array<QString, 4> externalRoots { u"/Volumes"_s, u"/media"_s, u"/run/media"_s, u"/mnt"_s };
    for (const QString& root : externalRoots) {
        if (isAtOrBelow(standardized, root)) {
            return OutputLocationType::externalVolume;
        }
    }
    return OutputLocationType::unknown;
}
