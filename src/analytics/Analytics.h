#pragma once

// What product analytics holds the same for every sender: the user's switches, the configuration
// names, the one-way hash identifiers go by, and the property values several senders share.
// Events, identification and reset go through an AnalyticsRecorder the composition root hands in.
//
// Stateless, so every function may be called from any thread. Nothing here reports a failure.

#include "analytics/AnalyticsEvent.h"
#include "analytics/AnalyticsValue.h"
#include "analytics/OutputLocationType.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace cvl {
class UserDefaults;
}

class Analytics {
public:
    Analytics() = delete;

    // A setting by name, as the application's configuration lookup answers it (environment, user
    // defaults, release configuration; trimmed; empty when set nowhere).
    using ConfigurationLookup = std::function<QString(const QString& key)>;

    // Switches in the user defaults; missing, or holding anything but a boolean, means on.
    static const QString kAnalyticsEnabledKey; // "CORVALUNE_ANALYTICS_ENABLED"
    static const QString kCrashDiagnosticsEnabledKey; // "CORVALUNE_CRASH_DIAGNOSTICS_ENABLED"
    // Configuration names.
    static const QString kApiKeyConfigurationKey; // "CORVALUNE_ANALYTICS_API_KEY"
    static const QString kHostConfigurationKey; // "CORVALUNE_ANALYTICS_HOST"

    [[nodiscard]] static bool isAnalyticsEnabled(const cvl::UserDefaults& defaults);
    [[nodiscard]] static bool isCrashDiagnosticsEnabled(const cvl::UserDefaults& defaults);

    // "" for a blank text; otherwise the first 16 lower-case hexadecimal characters of the
    // SHA-256 of the trimmed text.
    [[nodiscard]] static QString hashedIdentifier(const QString& text);

    // "1.2.0 (45)"; the short version alone without a build number; the bare build number (maybe
    // empty) without a short version.
    [[nodiscard]] static QString appVersionString();
    // The build number; "unknown" when the bundle has none.
    [[nodiscard]] static QString appBuildNumber();
    // The operating system's release as "major.minor.patch" (the distribution's release number,
    // else the kernel's), missing parts as 0.
    [[nodiscard]] static QString osVersionString();

    // "desktop" / "documents" for the home folder's Desktop and Documents and everything below
    // them; "external_volume" for /Volumes, /media, /run/media and /mnt and everything below;
    // otherwise (and for a blank path) "unknown". Paths compare as texts after dot segments are
    // removed, so "Desktop2" beside "Desktop" is not under it.
    [[nodiscard]] static OutputLocationType outputLocationType(const QString& path, const QString& home);
};

// One two-character lower-case hexadecimal text per byte of `digest`, in byte order.
[[nodiscard]] QStringList sha256HexBytes(const QByteArray& digest);
